// A statement prepared once on the embedded engine and run many times: storing rows at the
// engine's own speed.

#include "data/sqlite/sqlitesession.h"

#include "common/dataerror.h"

#include <QStringEncoder>

#include <cstring>

using common::DataError;

namespace data::db {

namespace {

// Takes a statement from the session's kept ones or prepares it, and gives it back when destroyed.
// Callers bind the parameters, call exec, then read the row count or the new id before the
// connection runs another statement, since both come from the connection and not from this object.
// The session holds the address of the statement pointer: closing the connection finalizes the
// statement and nulls the pointer, so methods look at it before use.
class SqliteStatement final : public PreparedStatement {
public:
    SqliteStatement(std::shared_ptr<SqliteSession> session, const QString &sql)
        : m_session(std::move(session)), m_sql(sql.toUtf8())
    {
        m_stmt = m_session->takeKept(m_sql);
        if (!m_stmt
            && sqlite3_prepare_v3(m_session->handle(), m_sql.constData(), int(m_sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt,
                                  nullptr)
                   != SQLITE_OK) {
            // A constructor that throws gets no destructor call, so everything is let go here,
            // before the session has been given the pointer's address.
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            m_session->fail();
        }
        m_session->holdStatement(&m_stmt);
    }
    ~SqliteStatement() override
    {
        // The address is withdrawn first, otherwise a later close would write through a pointer
        // into a destroyed object.
        m_session->releaseStatement(&m_stmt);
        if (m_stmt) // else finalized when the connection closed
            m_session->keep(std::move(m_sql), m_stmt);
    }

    void bind(int index, schema::Type type, const QVariant &value) override;
    void bind(int index, schema::Type type, const RowBlock &rows, int row, int column) override;
    QVariant exec() override;
    qint64 rowsAffected() const override { return m_session->isOpen() ? sqlite3_changes64(m_session->handle()) : 0; }
    QVariant lastInsertId() const override
    {
        return m_session->isOpen() ? QVariant(qint64(sqlite3_last_insert_rowid(m_session->handle()))) : QVariant();
    }

private:
    void check(int rc) const
    {
        if (!m_stmt)
            m_session->require(); // finalized when the connection closed
        if (rc != SQLITE_OK)
            m_session->fail();
    }

    std::shared_ptr<SqliteSession> m_session;
    QByteArray m_sql;
    sqlite3_stmt *m_stmt = nullptr;
    // The UTF-8 of each text parameter, bound without a copy: a slot's bytes stay until the slot
    // is bound again, which is after the step that reads them.
    std::vector<QByteArray> m_texts;
};

void SqliteStatement::bind(int index, schema::Type type, const QVariant &value)
{
    using schema::Type;
    if (!m_stmt)
        m_session->require();
    // Callers count parameters from 0, SQLite from 1.
    const int at = index + 1;
    if (!value.isValid() || value.isNull())
        return check(sqlite3_bind_null(m_stmt, at));
    switch (type) {
    case Type::AutoInc:
    case Type::Integer:
    case Type::SmallInt: return check(sqlite3_bind_int64(m_stmt, at, value.toLongLong()));
    case Type::Boolean: return check(sqlite3_bind_int64(m_stmt, at, value.toBool()));
    case Type::Float: return check(sqlite3_bind_double(m_stmt, at, value.toDouble()));
    case Type::Date: {
        // Ten characters with no terminator, hence the explicit length. SQLite copies them at once
        // because the array is gone on return; a date that isoDateTo refuses is stored as NULL.
        char iso[10];
        return check(isoDateTo(value.toDate(), iso) ? sqlite3_bind_text(m_stmt, at, iso, 10, SQLITE_TRANSIENT)
                                                    : sqlite3_bind_null(m_stmt, at));
    }
    case Type::Text:
    case Type::Memo: {
        // Growing moves the byte arrays but not their heap buffers, so texts already bound in
        // lower slots keep valid pointers.
        if (m_texts.size() <= size_t(index))
            m_texts.resize(index + 1);
        QByteArray &utf8 = m_texts[index];
        // A QString is read in place; only a value of another type is converted, into a local that
        // outlives the encoding.
        const QString copy = value.typeId() == QMetaType::QString ? QString() : value.toString();
        const QString &text = value.typeId() == QMetaType::QString ? *static_cast<const QString *>(value.constData()) : copy;
        if (text.contains(QChar(0)))
            throw DataError(nulTextRefused());
        // One UTF-16 unit needs at most three bytes of UTF-8. For "é中", two units reserve six
        // bytes, the encoder writes 2 + 3, and the length bound is 5.
        utf8.resize(text.size() * 3);
        QStringEncoder encoder(QStringConverter::Utf8);
        char *end = encoder.appendToBuffer(utf8.data(), text);
        return check(sqlite3_bind_text(m_stmt, at, utf8.constData(), int(end - utf8.constData()), SQLITE_STATIC));
    }
    case Type::Blob: {
        const QByteArray bytes = value.toByteArray();
        return check(sqlite3_bind_blob(m_stmt, at, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
    }
    }
}

void SqliteStatement::bind(int index, schema::Type type, const RowBlock &rows, int row, int column)
{
    using Kind = RowBlock::Kind;
    if (!m_stmt)
        m_session->require();
    const int at = index + 1;
    const RowBlock::Cell &c = rows.cell(row, column);
    switch (c.kind) {
    case Kind::Null: return check(sqlite3_bind_null(m_stmt, at));
    case Kind::Integer:
    case Kind::Boolean: return check(sqlite3_bind_int64(m_stmt, at, c.integer));
    case Kind::Float: return check(sqlite3_bind_double(m_stmt, at, c.number));
    case Kind::Date: {
        char iso[10];
        return check(isoDateTo(QDate::fromJulianDay(c.integer), iso) ? sqlite3_bind_text(m_stmt, at, iso, 10, SQLITE_TRANSIENT)
                                                                       : sqlite3_bind_null(m_stmt, at));
    }
    case Kind::Text: {
        const QByteArrayView text = rows.text(c);
        if (std::memchr(text.data(), 0, size_t(text.size())))
            throw DataError(nulTextRefused());
        // Bound without a copy, straight from the block's storage: the block must stay alive and
        // unchanged until exec has run.
        return check(sqlite3_bind_text(m_stmt, at, text.data(), int(text.size()), SQLITE_STATIC));
    }
    // Goes through the QVariant overload, where the column's type decides the binding.
    case Kind::Other: return bind(index, type, rows.value(c)); // a value the cells hold converted
    }
}

QVariant SqliteStatement::exec()
{
    m_session->require();
    if (!m_stmt)
        throw DatabaseError(Fault::Other, QStringLiteral("数据库连接已经关闭，刚才的操作没有完成。"));
    QVariant first;
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        first = readSqliteId(m_stmt);
        // Further rows are stepped over so that the statement runs to its end and a late failure
        // is still noticed.
        while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
        }
    }
    if (rc != SQLITE_DONE) {
        // The error is read before the reset, which would report it again or clear it.
        const EngineError error = sqliteError(m_session->handle());
        sqlite3_reset(m_stmt);
        fail(error);
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset. The reset
    // keeps the old bindings, so a parameter not bound again holds its last value.
    sqlite3_reset(m_stmt);
    return first;
}

} // namespace

std::unique_ptr<PreparedStatement> SqliteSession::prepare(const QString &sql)
{
    require();
    // The statement shares ownership of the session, which therefore outlives it.
    return std::make_unique<SqliteStatement>(std::static_pointer_cast<SqliteSession>(shared_from_this()), sql);
}

} // namespace data::db
