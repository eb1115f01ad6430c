#pragma once
// The command line of agencydb: the one table of its commands (what each takes, its usage lines,
// the function that runs it), and the one parser every command's arguments go through. The
// usage that --help and "help 命令" print comes from the table alone, and the README's block of
// command lines follows it (a test compares them).
//
// An argument that begins with "-" (and is not a negative number) is an option: it is checked
// against the command's options and never taken for a file name or for an option's value. After
// "--" every argument is a plain one, for a file whose name begins with "-". "--help" or "-h"
// anywhere before that asks for the command's usage.
//
// Every plain argument and option value is checked against what it is declared to be (a whole
// number in a range, a date, one of some words, a text that is not empty), so a command's body
// gets only values it takes and a mistyped one is refused before anything is opened.

#include <QList>
#include <QString>
#include <QStringList>

#include <limits>

namespace agencydb {

// What a plain argument or an option's value must be.
struct ValueSpec {
    enum Kind { Text, Number, Date, Choice };
    QString label; // as the usage names it ("中介编号"); empty for an option that takes no value
    Kind kind = Text;
    qint64 least = 1; // Number: the range it must be in
    qint64 most = std::numeric_limits<qint64>::max();
    QStringList choices; // Choice: the words it may be
    QString noun;        // what a message calls it when that is not the label ("数据类型")
};

struct OptionSpec {
    QString name; // "--nature"
    ValueSpec value;
    bool required = false; // the command does nothing without it
};

struct CommandSpec {
    QString name;            // "stats"
    int (*run)(const QStringList &arguments) = nullptr; // its body (commands.h); none for help and --version
    QStringList words;       // fixed words after the name: {"rebuild"}
    QList<ValueSpec> arguments; // the plain arguments
    int required = 0;        // how many of them must be given
    QList<OptionSpec> options;
    QString synopsis;        // the usage lines without the leading "agencydb "
    QString description;     // what it does, one or more lines
    bool moreArguments = false; // the last plain argument may be given many times
};

// Every command, in the order of the usage text, --version last.
const QList<CommandSpec> &commands();
const CommandSpec *findCommand(const QString &name);

// The usage of one command, or of all of them (nullptr), as printed.
QString usageText(const CommandSpec *command = nullptr);
QString versionText();

struct Parsed {
    enum Kind { Run, Help, Version, Error };
    Kind kind = Error;
    // Run: the command; Help: the one asked about, or nullptr for all; Error: the command whose
    // arguments are wrong, or nullptr.
    const CommandSpec *command = nullptr;
    // Run: the arguments in one order whatever order they were given in: the program, the
    // command's name and words, its plain arguments, then the options given in the order the
    // command lists them, each followed by its value; a number in its plain decimal form.
    QStringList arguments;
    QString error; // Error: what is wrong, one line (empty when nothing was given at all)
};

// `arguments` as the program got them, the program's own name first.
Parsed parse(const QStringList &arguments);

} // namespace agencydb
