/*
 * Holds a copy of one database row and compares it with the row stored now. load fills the copy
 * from a cursor's current row; check reads the row again by its key, compares column by column and
 * words the note; forget drops the copy. The three share m_key, where 0 means nothing is loaded.
 * check leaves the copy as it was, so a difference is reported again until load or forget runs.
 */
#include "ui/editedrecord.h"

#include "data/conflicterror.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/schema.h"

#include <QLabel>
#include <memory>

namespace ui {

EditedRecord::EditedRecord(QLabel *note, QObject *parent) : QObject(parent), m_note(note)
{
    hideNote();
}

QLabel *EditedRecord::createNote(QWidget *parent)
{
    auto *note = new QLabel(parent);
    note->setObjectName(QStringLiteral("changedNote"));
    note->setStyleSheet(QStringLiteral("color: #b23a48;"));
    note->setWordWrap(true);
    // Its place stays when it is hidden: the boxes beside it do not move as it comes and goes.
    QSizePolicy policy = note->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    note->setSizePolicy(policy);
    note->hide();
    return note;
}

// Forgets first, so each early return below leaves nothing loaded rather than the record before.
// The values are kept by position and check pairs them with the schema's columns by index, so the
// cursor must deliver its columns in schema order.
void EditedRecord::load(const data::DataSet &table)
{
    forget();
    const data::schema::Table *schema = table.tableSchema();
    if (!schema || !table.isOpen() || table.position() < 0 || schema->key.isEmpty())
        return;
    const qint64 key = table.integer(schema->key);
    if (key <= 0)
        return;
    m_connection = table.connectionName();
    m_table = schema->name;
    m_key = key;
    m_version = table.rowVersion();
    m_values.reserve(table.columnCount());
    for (int i = 0; i < table.columnCount(); ++i)
        m_values << table.value(i);
}

void EditedRecord::forget()
{
    m_key = 0;
    m_version = 0;
    m_values.clear();
    hideNote();
}

// A record made without a label is allowed; here and in check the note is then skipped.
void EditedRecord::hideNote()
{
    if (m_note) {
        m_note->clear();
        m_note->hide();
    }
}

// Compares display texts, so two values that differ only in what the boxes do not show count as
// the same. With an unknown table or an index outside its columns the raw values are compared.
bool EditedRecord::sameValue(const QString &table, int index, const QVariant &a, const QVariant &b)
{
    const data::schema::Table *schema = data::schema::findTable(table);
    if (!schema || index < 0 || index >= schema->columns.size())
        return a == b;
    const data::schema::Column &c = schema->columns[index];
    return data::DataSet::displayText(c, a) == data::DataSet::displayText(c, b);
}

namespace {

// The row of that key as the database holds it now, through a query of its own (no cursor over
// the whole table); an empty result when it is gone.
std::unique_ptr<data::DataSet> rowNow(const QString &connection, const data::schema::Table &table, qint64 key)
{
    QStringList columns;
    for (const data::schema::Column &c : table.columns)
        columns << data::db::quoteIdentifier(c.name);
    std::unique_ptr<data::DataSet> now(data::DataSet::query(
        connection, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :key")
                        .arg(columns.join(QStringLiteral(", ")), data::db::quoteIdentifier(table.name), data::db::quoteIdentifier(table.key))));
    now->bindInteger(QStringLiteral("key"), key);
    now->open();
    return now;
}

} // namespace

// The key is tested before the query, so a row not yet numbered (key 0) costs no database access.
bool EditedRecord::isStored(const QString &connection, const QString &table, qint64 key)
{
    const data::schema::Table *schema = data::schema::findTable(table);
    return schema && key > 0 && !rowNow(connection, *schema, key)->isEmpty();
}

EditedRecord::Stored EditedRecord::check()
{
    if (!isLoaded()) {
        hideNote();
        return Stored::Same;
    }
    const data::schema::Table *schema = data::schema::findTable(m_table);
    const std::unique_ptr<data::DataSet> now = rowNow(m_connection, *schema, m_key);
    Stored stored = Stored::Same;
    if (now->isEmpty()) {
        stored = Stored::Deleted;
    } else {
        // Stops at the first difference, since one is enough for Changed.
        for (int i = 0; i < schema->columns.size() && stored == Stored::Same; ++i)
            if (!sameValue(m_table, i, m_values.value(i), now->value(i)))
                stored = Stored::Changed;
    }
    const QString noun = data::ConflictError::rowNoun(m_table);
    QString text;
    if (stored == Stored::Changed)
        text = QStringLiteral("注意：%1 %2 刚在另一工作站上修改过，框中仍是你的内容。").arg(noun).arg(m_key);
    else if (stored == Stored::Deleted)
        text = QStringLiteral("注意：%1 %2 已在另一工作站上删除，按“添加”可把框中的内容存为新%1。").arg(noun).arg(m_key);
    if (m_note) {
        m_note->setText(text);
        // For Same the text is empty, which also takes away the note of an earlier check.
        m_note->setVisible(!text.isEmpty());
    }
    return stored;
}

} // namespace ui
