/*
 * Gives the command bodies their output and error streams and the common ways to refuse a command
 * line, stop at a damaged database and flatten a field to one line.
 */
#include "commands.h"

#include "commandline.h"

#include "data/database.h"
#include "data/setup.h"

#include <cstdio>

namespace agencydb {

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

int refused(const QString &command, const QString &why)
{
    // With an unknown command name findCommand() returns nullptr, and the usage of all commands is
    // printed.
    err() << why << "\n" << usageText(findCommand(command)) << Qt::flush;
    return 2;
}

void requireSound(const QString &connection)
{
    const QStringList problems = data::db::integrityProblems(data::db::connect(connection));
    if (problems.isEmpty())
        return;
    // At most five findings are quoted; any beyond them show only as the closing ellipsis line.
    QStringList shown = problems.mid(0, 5);
    if (problems.size() > 5)
        shown << QStringLiteral("……");
    throw data::DatabaseError(data::Fault::Damaged,
                              QStringLiteral("数据库“%1”已损坏（引擎的完整性检查发现了问题）：请用最近的数据备份恢复数据库。\n%2")
                                  .arg(data::Alias::fromEnvironment().describe(), shown.join(QLatin1Char('\n'))));
}

QString field(QString text)
{
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace agencydb
