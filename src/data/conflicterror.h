#pragma once
// ConflictError: a row that another program changed or deleted since this one loaded it, refused
// by a data set's post or remove instead of being written over.

#include "common/dataerror.h"

#include <QString>
#include <QVariant>
#include <QVector>

namespace data {

class ConflictError : public common::DataError {
public:
    // Who made the change that came between, as the history names it (empty when it does not).
    struct Change {
        QString role;
        QString desk;
        QString time; // ISO text with seconds, as the history keeps it
    };

    // `removing`: the refused write was a deletion; `theirsVersion`: the version of the row as the
    // other program stored it (0 when unknown or deleted).
    ConflictError(const QString &table, const QString &key, bool deleted, Change change, QVector<QVariant> theirs,
                  QVector<QVariant> yours, bool removing = false, qint64 theirsVersion = 0);

    const QString &table() const { return m_table; }
    const QString &key() const { return m_key; }
    bool deleted() const { return m_deleted; }
    bool removing() const { return m_removing; }
    const Change &change() const { return m_change; }
    // The row as the other program stored it (empty when it was deleted), and the values this one
    // meant to store, one for each column of the table.
    const QVector<QVariant> &theirs() const { return m_theirs; }
    const QVector<QVariant> &yours() const { return m_yours; }
    // The version theirs() was read at: a write at that version goes over exactly what it shows.
    qint64 theirsVersion() const { return m_theirsVersion; }

    // The refusal for a row found deleted before it was written: who deleted it as the history says.
    static ConflictError deletedRow(const QString &connection, const QString &table, const QString &key);

    // What a row of the table is called for the operator: "房源", "成交记录", "客户", "文章".
    static QString rowNoun(const QString &table);
    // Who and when, as the sentence tells it: "（系统管理员，desk-b（中介管理系统），2026/12/25 14:03）",
    // the parts the history knows; empty when it knows none.
    static QString byWhom(const Change &change);
    // The sentence: "房源 303 已被另一工作站修改（系统管理员，desk-b（中介管理系统），2026/12/25 14:03），
    // 没有保存你的修改。", the desk in the history's words.
    static QString sentence(const QString &table, const QString &key, bool deleted, const Change &change, bool removing);

private:
    QString m_table;
    QString m_key;
    bool m_deleted;
    bool m_removing;
    Change m_change;
    QVector<QVariant> m_theirs;
    QVector<QVariant> m_yours;
    qint64 m_theirsVersion = 0;
};

} // namespace data
