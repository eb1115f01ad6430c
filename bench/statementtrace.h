#pragma once
// The statements the data layer sends on a connection, as the benchmarks hand them to the engine's
// own tool (the sqlite3 shell, psql) to run the same: the data layer's statement trace, each
// statement with its values written in.

#include <QString>
#include <QtGlobal>
#include <QStringList>

namespace bench {

class StatementTrace {
public:
    // For the open connection of that name; it traces nothing until record() names a list.
    explicit StatementTrace(const QString &connection);
    // Ends the trace, unless the connection was closed meanwhile.
    ~StatementTrace();
    Q_DISABLE_COPY(StatementTrace)

    // The statements from now on into `into`, e.g. a step's while it runs; none: the trace ends,
    // so that what runs next is timed without it.
    void record(QStringList *into);
    // The engine's version: the SQLite library's, or the server's ("3.40.1", "15.5").
    const QString &libVersion() const { return m_libVersion; }

private:
    QString m_connection;
    QString m_libVersion = QStringLiteral("?");
    QStringList *m_into = nullptr;
};

} // namespace bench
