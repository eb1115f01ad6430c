#pragma once
// EditedRecord: the record a form's boxes were filled from, kept while the operator types into
// them. It remembers the record's key, version and values as loaded, tells by its note when
// another desk has since changed or deleted the record, and gives the values as loaded to the
// comparison of a refused save (conflict.h).

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

class QLabel;
class QWidget;

namespace data {
class DataSet;
}

namespace ui {

class EditedRecord : public QObject {
    Q_OBJECT
public:
    enum class Stored { Same, Changed, Deleted };

    // `note`: the label that tells the operator (hidden while there is nothing to tell).
    explicit EditedRecord(QLabel *note, QObject *parent = nullptr);
    // The red, word-wrapped note a form places beside its boxes (objectName "changedNote").
    static QLabel *createNote(QWidget *parent);

    // The current row of a table cursor becomes the record loaded; an empty or closed table, or a
    // row without its key yet, forgets it.
    void load(const data::DataSet &table);
    void forget();
    bool isLoaded() const { return m_key > 0; }
    qint64 key() const { return m_key; }
    qint64 version() const { return m_version; }
    // One value for each column of the table, as loaded.
    const QVector<QVariant> &values() const { return m_values; }

    // Reads the record as the database holds it now and says so in the note: changed (any value
    // differs from what was loaded) or deleted at another desk, the boxes holding what the
    // operator has in them. Nothing loaded: Same, the note hidden.
    Stored check();
    void hideNote();
    QLabel *note() const { return m_note; }

    // Whether the table holds a row of that key now.
    static bool isStored(const QString &connection, const QString &table, qint64 key);
    // The values of two rows of `table` that read alike in column `index` (as the boxes show them).
    static bool sameValue(const QString &table, int index, const QVariant &a, const QVariant &b);

private:
    QLabel *m_note;
    QString m_connection;
    QString m_table;
    qint64 m_key = 0;
    qint64 m_version = 0;
    QVector<QVariant> m_values;
};

} // namespace ui
