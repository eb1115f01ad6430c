#pragma once
// The version of the database's tables: recorded in the database, checked when a connection opens,
// and brought forward by `agencydb upgrade` through a list of steps.

#include "data/database.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>

namespace data::version {

// The table that holds the version, one row.
inline const QString kTable = QStringLiteral("schema_version");

// One step from the version before it to `to`: what it changes, said for the operator, and the
// change itself, run inside the upgrade's transaction. A step with nothing to do on an engine
// leaves `apply` doing nothing there and says so in `needed`, so that engine's databases of the
// version before need no upgrade.
struct Step {
    int to = 0;
    QString what;
    std::function<void(db::Connection &db, const Dialect &dialect)> apply;
    std::function<bool(const Dialect &dialect)> needed = [](const Dialect &) { return true; };
    QStringList adds = {}; // the catalogue's tables that the step makes: a database before it has none of them
};

// The steps of this program, in order; version 1 is where they start.
const QList<Step> &steps();
// The version of the tables `agencydb init` makes: the last step's, or 1.
int latest(const QList<Step> &steps = version::steps());

// The version recorded in the database. A database of the system's tables without the record was
// made before versions were recorded, with the tables of version 1: it reads as 1.
int recorded(const db::Connection &db);
// Writes the version (the table is made when missing).
void record(db::Connection &db, int version);
// Whether the database needs steps that do something on its engine.
bool needsUpgrade(const db::Connection &db, const QList<Step> &steps = version::steps());

struct Upgrade {
    int from = 0;
    int to = 0;
    QStringList done; // what each step run changed
};
// (rows done, rows in all) of a step that goes through many rows; a total of 0 is not known.
using Progress = std::function<void(qint64 done, qint64 total)>;

// Brings the database of that connection (opened with db::connectForCreate) to the last version
// of `steps` in one transaction: every step runs or none does. DataError when its version is
// newer than the steps know, or when a step fails (nothing is changed then).
// `progress` hears how far a step of many rows is.
Upgrade upgrade(const QString &connectionName, const QList<Step> &steps = version::steps(), const Progress &progress = {});

// The sentence for a database newer than this program knows.
QString newerMessage(const QString &where, int found, int known);

// What tells this program's database from another's: its tables with their columns, and the
// version it records.
struct Layout {
    QMap<QString, QStringList> columns; // table name -> its column names
    int version = 1;                    // as recorded() reads it
    // What a backup file holds beside its tables' columns, as its engine lists it (a backup's
    // check fills these; layoutOf() leaves them empty).
    QMap<QString, QStringList> types; // table name -> its columns' declared types, where the engine keeps them
    struct Object {
        QString kind; // "index", "trigger", "function", "view", or the engine's own word for it
        QString name;
    };
    QList<Object> objects; // every index, trigger, view, function ... but the engine's own
};
// The layout of the database of a connection.
Layout layoutOf(const db::Connection &db);
// The catalogue's tables that a database of that version has.
QList<const schema::Table *> tablesOf(int version, const QList<Step> &steps = version::steps());
// Refuses (DatabaseError) a layout that is not this program's database at a version it reads: the
// operator accounts of every version, a version no later than the steps know, and every table of
// that version with every column of the catalogue. `subject` names it in the message
// ("数据库“…”", "备份文件“…”").
void requireOwn(const Layout &layout, const QString &subject, const QList<Step> &steps = version::steps());
// Refuses (DatabaseError, Fault::OtherSchema) a backup's layout that holds anything this program
// does not make, once requireOwn() has taken it: a table, column, view, trigger, function or
// other object beyond the catalogue's, or a column of another type than the catalogue's. A restore brings in the rows of the program's tables and
// nothing else; a file with more in it is not the program's backup, and what more it holds
// (code that would run at the desks) is named in the message.
void requireOnlyOwn(const Layout &layout, const Dialect &dialect, const QString &subject, const QList<Step> &steps = version::steps());

} // namespace data::version
