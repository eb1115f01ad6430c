#pragma once
// The statements that make the catalogue's tables and indexes on an engine: the only place they
// are written, for a new database (db::createTables) and for the upgrade steps that add tables
// or indexes alike.

#include "data/database.h"

#include <QString>
#include <QStringList>

namespace data::catalogue {

// CREATE TABLE of the table, its key clause, where the engine needs one its hidden row number,
// for a tracked table its hidden row version, then its derived columns; with `ifNotExists`, a table already there is left as it is.
QString createTable(const schema::Table &table, const Dialect &dialect, bool ifNotExists = false);
// ALTER TABLE that gives a tracked table of an earlier version its hidden row version, every row
// at the first version.
QString addVersionColumn(const schema::Table &table);
// ALTER TABLE that gives a table of an earlier version a column of the catalogue that a later
// version added (schema::Column::since), null in every row there.
QString addColumn(const schema::Table &table, const schema::Column &column, const Dialect &dialect);
// ALTER TABLE that gives a table of an earlier version one of its derived columns (schema::Derived),
// every row with empty text in it until its values are computed.
QString addDerivedColumn(const schema::Table &table, const schema::Derived &derived, const Dialect &dialect);
// CREATE INDEX of one of the table's indexes.
QString createIndex(const schema::Table &table, const schema::Index &index, bool ifNotExists = false);
// On the server, what makes every committed change of the table's rows notify the listening
// programs on the channel db::kChangeChannel with the table's name (data::ChangeWatcher); nothing
// on the embedded engine, whose own change counter tells. Replaces what is there.
QStringList changeNotices(const schema::Table &table, const Dialect &dialect);
// For a table whose rows are part of another's (schema::Table::partOf), the trigger that deletes
// them with their row, in the same statement; nothing for other tables. Replaces what is there
// (on the embedded engine, keeps it).
QStringList deletedWithOwner(const schema::Table &table, const Dialect &dialect);
// The names of the triggers that changeNotices() and deletedWithOwner() make for the table (on the
// server each runs a function of the same name): what tells them from triggers of anyone else's.
QStringList triggerNames(const schema::Table &table, const Dialect &dialect);
// The table's text indexes (schema::TextIndex) for rows that are there already: what holds and
// keeps them, and their entries of every row.
QStringList createTextIndexes(const schema::Table &table, const Dialect &dialect);
// For a bulk load: what stops the engine from keeping the table's text indexes row by row, and
// what makes that again and enters every row, once over all of them.
struct TextIndexKeeping {
    QStringList stop, resume;
};
TextIndexKeeping textIndexKeeping(const schema::Table &table, const Dialect &dialect);
// The table, its indexes, its text indexes, its change notices and the deletion with the row it is part of.
QStringList createTableAndIndexes(const schema::Table &table, const Dialect &dialect, bool ifNotExists = false);

} // namespace data::catalogue
