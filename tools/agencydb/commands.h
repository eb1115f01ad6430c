#pragma once
// The commands of agencydb, one function each, grouped in files by what they work on
// (cmd_setup.cpp, cmd_backup.cpp, cmd_exchange.cpp, cmd_photos.cpp, cmd_deals.cpp,
// cmd_reports.cpp, cmd_search.cpp, cmd_history.cpp), and what they share. The table of commands in
// commandline.cpp names the function of each. A command gets its arguments as the parser
// checked and ordered them (Parsed::arguments) and returns the exit code: 0 done, 1 failed,
// 2 a command line whose options do not go together. A DataError it throws is told by main().

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace agencydb {

int initCommand(const QStringList &args);
int demoCommand(const QStringList &args);
int checkCommand(const QStringList &args);
int upgradeCommand(const QStringList &args);
int passwordCommand(const QStringList &args);
int backupCommand(const QStringList &args);
int restoreCommand(const QStringList &args);
int exportCommand(const QStringList &args);
int importCommand(const QStringList &args);
int photosCommand(const QStringList &args);
int statsCommand(const QStringList &args);
int dealCommand(const QStringList &args);
int reportCommand(const QStringList &args);
int matchCommand(const QStringList &args);
int searchCommand(const QStringList &args);
int historyCommand(const QStringList &args);

// The command's output, and its messages and progress.
QTextStream &out();
QTextStream &err();

// A command line that the parser let through but whose options do not go together: what is wrong
// and the command's usage, exit code 2, as for any other mistyped command line.
int refused(const QString &command, const QString &why);

// Refuses a database the engine's integrity check finds damaged, quoting the first findings.
void requireSound(const QString &connection);

// A one-line field: tabs and line breaks inside it become spaces.
QString field(QString text);

} // namespace agencydb
