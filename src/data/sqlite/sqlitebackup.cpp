// The embedded engine's backup files: a copy of the database file made by the engine's own backup
// (SqliteSession::backupTo), read back on a connection of its own, and restored by copying the
// rows of its tables into tables made anew from the catalogue, or, when its schema is the very one
// this program makes, by copying its pages whole.

#include "data/sqlite/sqlitesession.h"

#include "common/dataerror.h"
#include "data/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

using common::DataError;

namespace data::db {

namespace {

// The name under which a restore attaches the backup file to the database's connection.
const QString kAttached = QStringLiteral("agency_backup");

// What the file holds, as the engine's own catalogue of it (sqlite_master) says, its own tables and
// indexes (sqlite_sequence, sqlite_autoindex_...) left out: the tables with their columns as
// declared, and every other thing by its kind.
version::Layout layoutOfFile(const Connection &copy)
{
    version::Layout layout;
    Rows master = execute(copy, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"), {});
    while (master.next()) {
        const QString type = master.value(0).toString(), name = master.value(1).toString();
        if (type != QLatin1String("table")) {
            layout.objects.append({type, name});
            continue;
        }
        if (master.value(2).toString().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive)) {
            layout.objects.append({QStringLiteral("virtual table"), name});
            continue;
        }
        QStringList columns, types;
        // Every column, the hidden and generated ones too: a generated column is computed by an
        // expression of the file's, which no column of the program is.
        Rows info = execute(copy, QStringLiteral("SELECT name, type, hidden FROM pragma_table_xinfo(?)"), {name});
        while (info.next()) {
            columns << info.value(0).toString();
            types << info.value(1).toString() + (info.value(2).toInt() != 0 ? QStringLiteral(" GENERATED") : QString());
        }
        layout.columns.insert(name, columns);
        layout.types.insert(name, types);
    }
    layout.version = version::recorded(copy);
    return layout;
}

// Every entry of the engine's catalogue of a database (sqlite_master): its tables, indexes,
// triggers and views and the engine's own, each as its kind, name, table and statement, byte for
// byte whatever their types, in one order. Two databases with the same entries have the same
// schema to the letter: the same columns, defaults, constraints, index columns and trigger bodies.
QStringList schemaEntries(SqliteSession &session)
{
    QStringList entries;
    for (const char *column : {"type", "name", "tbl_name", "sql"})
        entries << QStringLiteral("typeof(%1) || ':' || hex(%1)").arg(QLatin1String(column));
    QStringList found = session.column(QStringLiteral("SELECT %1 FROM sqlite_master").arg(entries.join(QStringLiteral(" || ' ' || "))).toUtf8().constData());
    found.sort();
    return found;
}

// The schema of a database of this program at its latest version, as init makes it and as a
// restore by rows leaves it: made once, by the same statements, in a database in memory.
const QStringList &ownSchema()
{
    static const QStringList schema = [] {
        const std::shared_ptr<SqliteSession> scratch = SqliteSession::openInMemory(QStringLiteral("agency-own-schema"));
        Connection db(scratch);
        createTables(db);
        return schemaEntries(*scratch);
    }();
    return schema;
}

class SqliteBackup final : public EngineBackup {
public:
    BackupFileKind fileKind() const override
    {
        return {QStringLiteral("sqlite3"), QStringLiteral("数据库备份文件(*.sqlite3 *.db)")};
    }

    BackupContents read(const QString &file, const QString &subject) const override
    {
        // The server's backup is sound in itself: say what it is rather than call it damaged.
        QByteArray head;
        if (QFile f(file); f.open(QIODevice::ReadOnly))
            head = f.read(16);
        if (head.startsWith("PGDMP"))
            throw DataError(QStringLiteral("%1是服务器数据库（PostgreSQL）的备份，不能恢复到 SQLite 数据库文件：请用本数据库的备份。").arg(subject));
        // The copy is read on a connection of its own, which is never one of the names callers use.
        Connection copy;
        std::shared_ptr<SqliteSession> session;
        try {
            session = SqliteSession::openToRead(QStringLiteral("agency-backup-check"), QFileInfo(file).absoluteFilePath());
            copy = Connection(session);
        } catch (const DatabaseError &e) {
            throw DatabaseError(e.fault(), QStringLiteral("无法打开%1：%2").arg(subject, e.message()));
        }
        // The quick check reads every page once, as the copy wrote it; comparing every index with
        // its table, which costs many times the copy, is left to agencydb check. A restore makes
        // the indexes anew from the rows anyway.
        const QStringList problems = session->quickProblems();
        if (!problems.isEmpty())
            throw DatabaseError(Fault::Damaged, QStringLiteral("%1已损坏：%2").arg(subject, problems.first()));
        BackupContents contents;
        contents.layout = layoutOfFile(copy);
        version::requireOnlyOwn(contents.layout, Dialect(Engine::SQLite), subject);
        contents.rows = tableRows(copy);
        return contents;
    }

    QString databaseFile(const Alias &alias) const override { return alias.path; }

    QStringList holdersBeforeOpening(const Alias &alias) const override { return SqliteSession::otherHolders(alias.path); }

    void restore(const QString &connectionName, Connection &db, const QString &file, const BackupContents &contents) const override
    {
        static_cast<SqliteSession &>(sessionOf(db)).restoreFrom(connectionName, file, contents);
    }
};

} // namespace

namespace {

// Copies the pages of `source` (in a read transaction) whole into `target`, in one transaction of
// the target's: the target is the source's or, when the copy fails, unchanged.
void copyPages(sqlite3 *target, sqlite3 *source, const QString &what)
{
    sqlite3_backup *copy = sqlite3_backup_init(target, "main", source, "main");
    const int rc = copy ? sqlite3_backup_step(copy, -1) : sqlite3_errcode(target);
    if (copy)
        sqlite3_backup_finish(copy); // rolls back what a failed step wrote
    if (rc != SQLITE_DONE)
        db::fail(sqliteError(target), what);
}

} // namespace

// The backup's schema is compared with this program's in the read transaction that the copy
// reads: the file may change after its check, the pages copied are those whose schema was seen.
// Its rows, their keys' sequences and its version come as they are, which is what the row copy
// would make of them; nothing else can: the schema is the only place a database file keeps code.
bool SqliteSession::restorePagesFrom(const QString &connectionName, const QString &file, const BackupContents &contents)
{
    if (contents.layout.version != version::latest())
        return false; // an older version's tables are the catalogue's of then, made by the row copy
    std::shared_ptr<SqliteSession> source;
    try {
        source = openToRead(QStringLiteral("agency-backup-pages"), QFileInfo(file).absoluteFilePath());
    } catch (const DatabaseError &) {
        return false; // the row copy says why it does not open
    }
    source->column("BEGIN");
    struct EndRead {
        sqlite3 *handle;
        ~EndRead() { sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr); }
    } endRead{source->handle()};
    // The database's journal takes pages of its own size only.
    if (schemaEntries(*source) != ownSchema() || version::recorded(Connection(source)) != contents.layout.version
        || source->column("PRAGMA page_size") != column("PRAGMA page_size"))
        return false;
    // Still the file that was checked: one changed since holds other rows.
    const QMap<QString, qint64> rows = tableRows(Connection(source));
    for (auto it = contents.rows.cbegin(); it != contents.rows.cend(); ++it)
        if (rows.value(it.key(), -1) != it.value())
            failRestoredRows(it.key(), rows.value(it.key(), 0), it.value());

    const QString what = QStringLiteral("数据恢复失败，数据库没有改动");
    if (column("SELECT COUNT(*) FROM sqlite_master") != QStringList{QStringLiteral("0")}) {
        // A database in use: the copy goes through its write-ahead journal, as every change of
        // it does, and the journal's pages into the file at once, leaving the journal empty.
        copyPages(m_handle, source->handle(), what);
        column("PRAGMA journal_mode=WAL"); // as it was: the engine keeps the mode through a copy, whatever the backup's
        sqlite3_wal_checkpoint_v2(m_handle, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        return true;
    }
    // A new database, with nothing to lose and no program using it: the pages go straight into
    // the file through a rollback journal of its own, which holds nothing for an empty file,
    // rather than through the write-ahead journal and again into the file. The connection is
    // opened again afterwards, in its journal mode.
    const QByteArray path = sqlite3_db_filename(m_handle, "main");
    disconnect(connectionName);
    sqlite3 *target = nullptr;
    struct Close {
        sqlite3 *&handle;
        ~Close() { sqlite3_close_v2(handle); }
    } closeTarget{target};
    if (sqlite3_open_v2(path.constData(), &target, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_exec(target, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        db::fail(sqliteError(target), what);
    sqlite3_busy_handler(target, busyWait, nullptr);
    copyPages(target, source->handle(), what);
    if (sqlite3_exec(target, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        db::fail(sqliteError(target), what);
    sqlite3_close_v2(target);
    target = nullptr;
    connectForCreate(connectionName);
    return true;
}

void SqliteSession::restoreFrom(const QString &connectionName, const QString &file, const BackupContents &contents)
{
    require();
    m_kept.clear(); // the statements prepared on the old tables
    if (restorePagesFrom(connectionName, file, contents))
        return;
    Connection db = connection();
    // The file is attached read-only, outside the transaction (the engine attaches no file inside
    // one), and detached once the transaction has ended, whichever way.
    const QString uri = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro");
    try {
        execute(QStringLiteral("ATTACH DATABASE ? AS %1").arg(kAttached), {uri});
    } catch (const DatabaseError &e) {
        throw DatabaseError(e.fault(), QStringLiteral("无法打开备份文件“%1”：%2").arg(QDir::toNativeSeparators(file), e.message()));
    }
    struct Detach {
        sqlite3 *handle;
        ~Detach() { sqlite3_exec(handle, "DETACH DATABASE agency_backup", nullptr, nullptr, nullptr); }
    } detach{m_handle};

    // Many rows are stored: the engine keeps more of the database in memory meanwhile.
    setBulkLoad(true);
    struct EndBulkLoad {
        SqliteSession &session;
        ~EndBulkLoad() { session.setBulkLoad(false); }
    } endBulkLoad{*this};
    Transaction tx(connectionName);
    // The database is the backup's once restored: whatever it held goes, views and triggers too,
    // a virtual table before the tables the engine keeps it in.
    Rows present = execute(QStringLiteral("SELECT type, name FROM main.sqlite_master WHERE type IN ('view', 'trigger', 'table') "
                                          "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY type = 'table', sql NOT LIKE 'CREATE VIRTUAL%'"),
                           {});
    while (present.next()) {
        // A name of the database's own, of any spelling, is always quoted here: one that looks
        // quoted already is quoted again.
        const QString name = QLatin1Char('"') + present.value(1).toString().replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        run(db, QStringLiteral("DROP %1 IF EXISTS main.%2").arg(present.value(0).toString().toUpper(), name));
    }

    const QString from = kAttached + QLatin1Char('.');
    const Rows backupSequences = execute(QStringLiteral("SELECT COUNT(*) FROM %1sqlite_master WHERE name = 'sqlite_sequence'").arg(from), {});
    const bool sequences = [r = backupSequences]() mutable { return r.next() && r.value(0).toInt() > 0; }();
    const QList<const schema::Table *> made = makeRestoredTables(db, contents, true);
    for (const schema::Table *t : made) {
        // The program's columns that the backup has, hidden ones included: the others take their
        // defaults (an older version's tables lack some, which the upgrade fills). A table alike
        // column for column is copied whole, which the engine does record by record, its index
        // entries too, without decoding a value or sorting an index (its transfer optimization).
        const QStringList held = contents.layout.columns.value(t->name), own = columns(t->name);
        QStringList names;
        for (const QString &c : own)
            if (held.contains(c, Qt::CaseInsensitive))
                names << quoteIdentifier(c);
        const QString list = names.join(QStringLiteral(", "));
        const QString table = quoteIdentifier(t->name);
        Rows copied = execute(held == own ? QStringLiteral("INSERT INTO main.%1 SELECT * FROM %2%1").arg(table, from)
                                          : QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM %3%1").arg(table, list, from),
                              {});
        if (copied.affected() != contents.rows.value(t->name))
            failRestoredRows(t->name, copied.affected(), contents.rows.value(t->name));
        // Keys go on after the backup's highest ever given, as they would have gone on there.
        if (sequences && !t->key.isEmpty() && t->column(t->key)->type == schema::Type::AutoInc) {
            execute(QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name = ?"), {t->name});
            execute(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) SELECT ?, MAX(COALESCE((SELECT MAX(seq) FROM %1sqlite_sequence WHERE name = ?), 0), "
                                   "COALESCE((SELECT MAX(%2) FROM main.%3), 0))")
                        .arg(from, quoteIdentifier(t->key), quoteIdentifier(t->name)),
                    {t->name, t->name});
        }
    }
    finishRestoredTables(db, made, contents, true);
    tx.commit();
}

const EngineBackup &sqliteBackup()
{
    static const SqliteBackup backup;
    return backup;
}

} // namespace data::db
