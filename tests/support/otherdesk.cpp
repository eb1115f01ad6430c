// otherdesk: another desk on the test's database (AGENCYDB), changing or deleting a row through
// the data layer as a second copy of the program would, with its own connection and process.
//   otherdesk change 表 编号 列 新值 [列 新值 ...]   the row's columns to those texts, posted
//   otherdesk delete 表 编号                          the row deleted
// The history names it as the administrator at this desk. Exit code 0 when stored, 1 with the
// message on standard error when the data layer refused, 2 for a command line it does not take.

#include "data/dataset.h"
#include "data/history.h"

#include <QCoreApplication>
#include <QTextStream>
#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("otherdesk"));
    const QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    const bool change = args.value(0) == QLatin1String("change") && args.size() >= 5 && args.size() % 2 == 1;
    const bool remove = args.value(0) == QLatin1String("delete") && args.size() == 3;
    if (!change && !remove) {
        err << "usage: otherdesk change TABLE KEY COLUMN VALUE [COLUMN VALUE ...] | delete TABLE KEY\n";
        return 2;
    }
    data::history::setRole(data::history::kAdministrator);
    try {
        std::unique_ptr<data::DataSet> table(data::DataSet::table(QStringLiteral("otherdesk"), args[1]));
        table->open();
        if (!table->findKey(args[2])) {
            err << "no row " << args[2] << " in " << args[1] << "\n";
            return 1;
        }
        if (remove) {
            table->remove();
        } else {
            table->edit();
            for (int i = 3; i + 1 < args.size(); i += 2)
                table->setText(args[i], args[i + 1]);
            table->post();
        }
    } catch (const common::DataError &e) {
        err << e.message() << "\n";
        return 1;
    }
    return 0;
}
