// agencydb: the administrator's command for the database the alias AGENCYDB names. Its commands,
// their arguments and their usage lines are the table in commandline.cpp (`agencydb --help` prints
// it); every command's arguments go through the one parser there, which checks each value, so a
// mistyped line is refused before the database is opened. The commands themselves are in the
// cmd_*.cpp files (commands.h); the long ones show their progress on the terminal
// (terminalprogress.h). Here the program is set up and the command line dispatched.

#include "commandline.h"
#include "commands.h"

#include "common/dataerror.h"
#include "data/database.h"
#include "data/history.h"
#include "ui/translations.h"

#include <QGuiApplication>
#include <utility>

using agencydb::err;
using agencydb::out;

int main(int argc, char *argv[])
{
    // The reports lay out text with the installed fonts, which takes a GUI application; the
    // command shows no window, so it needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a desktop session Qt notes that it has no runtime directory; that is no news here.
    static const QtMessageHandler qtDefault = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.startsWith(QLatin1String("QStandardPaths:")))
            qtDefault(type, context, message);
    });
    // The command line is this command's alone: Qt would take "-reverse", "-style X" and the like
    // for its own options and drop them unseen, so it gets the program's name only.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    ui::loadQtTranslations(); // the engine driver's own texts in Chinese
    const agencydb::Parsed parsed = agencydb::parse(arguments);
    switch (parsed.kind) {
    case agencydb::Parsed::Help:
        out() << agencydb::usageText(parsed.command) << Qt::flush;
        return 0;
    case agencydb::Parsed::Version:
        out() << agencydb::versionText() << Qt::flush;
        return 0;
    case agencydb::Parsed::Error:
        if (!parsed.error.isEmpty())
            err() << parsed.error << "\n";
        err() << agencydb::usageText(parsed.command) << Qt::flush;
        return 2;
    case agencydb::Parsed::Run:
        break;
    }
    const QStringList &args = parsed.arguments; // checked, in the order the commands read them
    data::history::setRole(data::history::kCommand); // what this command stores is recorded as its own
    // Another program holding the database: say so once, after a moment, instead of seeming to hang.
    static bool told = false;
    data::db::setWaitObserver([](int) {
        if (!std::exchange(told, true))
            err() << "数据库正被另一个程序使用，正在等它用完（最多 10 秒）……\n" << Qt::flush;
        return true;
    });
    try {
        if (!parsed.command->run)
            return agencydb::refused(parsed.command->name, QStringLiteral("这个命令还不能用：%1").arg(parsed.command->name));
        return parsed.command->run(args);
    } catch (const common::DataError &e) {
        err() << e.message() << "\n" << Qt::flush;
        return 1;
    }
}
