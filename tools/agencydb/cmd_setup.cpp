// The commands that make and keep the database: init, demo, check, upgrade and password.

#include "commands.h"
#include "demodata.h"
#include "terminalprogress.h"

#include "data/database.h"
#include "data/datamodule.h"
#include "data/setup.h"
#include "data/version.h"

#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace agencydb {

namespace {

// Reads a line from the terminal without echoing it.
bool readSecret(const QString &prompt, QString &result)
{
    err() << prompt << Qt::flush;
    termios old{};
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool ok = bool(std::getline(std::cin, line));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        err() << "\n" << Qt::flush;
    }
    result = QString::fromLocal8Bit(line.c_str());
    return ok;
}

// The first (or a new) password of a role: from the environment, or asked twice on the terminal.
bool firstPassword(const char *variable, const QString &role, QString &result, const QString &what = QStringLiteral("密码"))
{
    if (qEnvironmentVariableIsSet(variable)) {
        result = qEnvironmentVariable(variable);
        return true;
    }
    for (int tries = 0; tries < 3; ++tries) {
        QString first, second;
        if (!readSecret(QStringLiteral("“%1”的%2：").arg(role, what), first)
            || !readSecret(QStringLiteral("再输入一次："), second))
            return false;
        if (first == second) {
            result = first;
            return true;
        }
        err() << "两次输入的密码不一样，请重新输入。\n" << Qt::flush;
    }
    return false;
}

} // namespace

int initCommand(const QStringList &args)
{
    const QString group = args.value(3); // "init [--group 组名]", as the parser checked it
    const data::Alias alias = data::Alias::fromEnvironment();
    // Refuse before asking for passwords; initialize() refuses again, for a race.
    try {
        data::db::connect(QStringLiteral("agencydb-check"));
        data::db::disconnect(QStringLiteral("agencydb-check"));
        err() << QStringLiteral("数据库“%1”中已经有数据表，没有做任何改动。").arg(alias.describe()) << "\n" << Qt::flush;
        return 1;
    } catch (const data::DatabaseError &e) {
        if (e.fault() != data::Fault::Missing && e.fault() != data::Fault::NoTables) {
            err() << e.message() << "\n" << Qt::flush;
            return 1;
        }
    }
    QString admin, user;
    if (!firstPassword("AGENCYDB_ADMIN_PASSWORD", QStringLiteral("系统管理员"), admin)
        || !firstPassword("AGENCYDB_USER_PASSWORD", QStringLiteral("普通用户"), user)) {
        err() << "没有得到密码，数据库没有建立。\n" << Qt::flush;
        return 1;
    }
    data::setup::initialize(admin, user, group);
    out() << "数据库已建立：" << alias.describe() << "\n" << Qt::flush;
    return 0;
}

int demoCommand(const QStringList &args)
{
    const int n = args.size() > 2 ? args[2].toInt() : 200; // the parser checked the range
    TerminalProgress progress(QStringLiteral("正在加入演示房源"));
    const demodata::DemoCounts c = demodata::addDemoData(n, demodata::kDemoSeed, progress.counter(QStringLiteral("条")));
    progress.finish();
    out() << QStringLiteral("已加入演示数据：房源 %1 条，成交 %2 笔，文章 %3 篇，统计 %4 行\n")
                 .arg(c.listings).arg(c.deals).arg(c.articles).arg(c.statistics)
          << Qt::flush;
    return 0;
}

int checkCommand(const QStringList &)
{
    const data::Alias alias = data::Alias::fromEnvironment();
    requireSound(QStringLiteral("agencydb-check"));
    data::db::disconnect(QStringLiteral("agencydb-check"));
    out() << "数据库可用，引擎的完整性检查没有发现问题：" << alias.describe() << "\n" << Qt::flush;
    return 0;
}

int upgradeCommand(const QStringList &)
{
    const QString conn = QStringLiteral("agencydb-upgrade");
    // Only a database that exists and holds this program's tables is brought forward: a missing
    // one is not made, and upgrade() refuses another program's.
    try {
        data::db::connect(conn);
    } catch (const data::DatabaseError &e) {
        if (e.fault() != data::Fault::OlderSchema && e.fault() != data::Fault::Incomplete && e.fault() != data::Fault::OtherSchema)
            throw;
        data::db::connectForCreate(conn);
    }
    data::version::Upgrade done;
    try {
        // A step that goes through every listing (their pinyin forms) shows how far it is.
        TerminalProgress progress(QStringLiteral("正在升级数据库"));
        const auto counter = progress.counter(QStringLiteral("条房源"));
        done = data::version::upgrade(conn, data::version::steps(), [&counter](qint64 rows, qint64 total) {
            if (counter)
                counter(rows, total);
        });
        progress.finish();
    } catch (...) {
        data::db::disconnect(conn);
        throw;
    }
    data::db::disconnect(conn);
    const QString where = data::Alias::fromEnvironment().describe();
    if (done.from == done.to && done.done.isEmpty()) {
        out() << QStringLiteral("数据库“%1”的数据表已是第 %2 版，不需要升级。\n").arg(where).arg(done.to) << Qt::flush;
        return 0;
    }
    out() << QStringLiteral("数据库“%1”已从第 %2 版升级到第 %3 版").arg(where).arg(done.from).arg(done.to);
    if (!done.done.isEmpty())
        out() << QStringLiteral("：") << done.done.join(QStringLiteral("；"));
    out() << QStringLiteral("。\n") << Qt::flush;
    return 0;
}

int passwordCommand(const QStringList &args)
{
    const bool admin = args[2] == QLatin1String("admin"); // or "user", as the parser checked it
    const QString role = admin ? QStringLiteral("系统管理员") : QStringLiteral("普通用户");
    // The database is looked at before the password is asked for.
    data::db::connect(QString::fromLatin1(data::TDataModule2::connectionName));
    QString password;
    if (!firstPassword(admin ? "AGENCYDB_ADMIN_PASSWORD" : "AGENCYDB_USER_PASSWORD", role, password, QStringLiteral("新密码"))) {
        err() << QStringLiteral("没有得到新密码，“%1”的密码没有改变。").arg(role) << "\n" << Qt::flush;
        return 1;
    }
    data::setup::setPassword(QString::fromLatin1(data::TDataModule2::connectionName), role, password);
    out() << QStringLiteral("已为“%1”设定新密码：%2").arg(role, data::Alias::fromEnvironment().describe()) << "\n" << Qt::flush;
    return 0;
}

} // namespace agencydb
