// The command history: a row's changes, the rows deleted, one brought back, old entries removed.

#include "commands.h"

#include "common/textforms.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/history.h"
#include "deals/dealcancel.h"
#include "ui/historydialog.h"

#include <QMap>

namespace agencydb {

namespace {

int historyUsage(const QString &why)
{
    return refused(QStringLiteral("history"), why);
}

// The tables whose rows the history shows and brings back, by the names the command line uses.
struct HistoryKind {
    QString word;   // "--kind" value: "deal"
    QString option; // the option that shows one row's history: "--deal"
    QString table;  // "bargain"
    QString noun;   // "成交"
};

const QList<HistoryKind> &historyKinds()
{
    static const QList<HistoryKind> kinds = {
        {QStringLiteral("listing"), QStringLiteral("--listing"), QStringLiteral("house"), QStringLiteral("房源")},
        {QStringLiteral("deal"), QStringLiteral("--deal"), QStringLiteral("bargain"), QStringLiteral("成交记录")},
        {QStringLiteral("customer"), QStringLiteral("--customer"), QStringLiteral("customer"), QStringLiteral("客户")},
        {QStringLiteral("knowledge"), QStringLiteral("--knowledge"), QStringLiteral("cs"), QStringLiteral("购房常识")},
        {QStringLiteral("policy"), QStringLiteral("--policy"), QStringLiteral("zc"), QStringLiteral("政策法规")},
    };
    return kinds;
}

} // namespace

int historyCommand(const QStringList &args)
{
    // As the parser orders them: each option given, in the command's order, with its value.
    QMap<QString, QString> given;
    QStringList order;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString option = args[i];
        order << option;
        given.insert(option, option == QLatin1String("--deleted") ? QString() : args.value(++i));
    }
    QStringList actions = order;
    actions.removeAll(QStringLiteral("--kind"));
    if (actions.isEmpty())
        return historyUsage(QStringLiteral("缺少选项：--listing、--deal、--customer、--knowledge、--policy、--deleted、--restore 或 --prune-before"));
    if (actions.size() > 1)
        return historyUsage(QStringLiteral("%1 和 %2 只能给出一个").arg(actions[0], actions[1]));
    const QString action = actions.first();
    if (given.contains(QStringLiteral("--kind")) && action != QLatin1String("--deleted") && action != QLatin1String("--restore"))
        return historyUsage(QStringLiteral("--kind 只和 --deleted 或 --restore 一起用"));
    // The kind --kind names (one of the parser's choices) or the one-row option stands for; listing unless given.
    const HistoryKind *kind = &historyKinds().first();
    for (const HistoryKind &k : historyKinds())
        if (k.word == given.value(QStringLiteral("--kind")) || k.option == action)
            kind = &k;

    const QString connection = QString::fromLatin1(data::TDataModule2::connectionName);
    const data::db::Connection db = data::db::connect(connection);
    const QString value = given.value(action);
    if (action == QLatin1String("--deleted")) {
        const QList<data::history::Entry> entries = data::history::deletedRows(db, kind->table);
        for (const data::history::Entry &e : entries)
            out() << e.key << '\t' << data::history::shownTimeWithSeconds(e.time) << '\t' << field(e.role) << '\t'
                  << field(data::history::shownDesk(e.desk)) << '\t' << e.kind << '\t' << field(ui::removedRowSummary(e)) << '\n';
        out() << Qt::flush;
        err() << QStringLiteral("有 %1 条被删除的%2").arg(entries.size()).arg(kind->noun) << "\n" << Qt::flush;
        return 0;
    }
    if (action == QLatin1String("--restore")) {
        const qint64 n = value.toLongLong(); // positive, as the parser checked it
        if (kind->table == QLatin1String("bargain"))
            deals::restoreDeal(connection, n);
        else
            data::history::restoreRow(connection, kind->table, n);
        out() << QStringLiteral("已恢复%1 %2").arg(kind->noun).arg(n)
              << (kind->table == QLatin1String("bargain") ? QStringLiteral("（连同它的合同和统计）") : QString()) << "\n" << Qt::flush;
        return 0;
    }
    if (action == QLatin1String("--prune-before")) {
        const QDate day = common::text::toDate(value).value_or(QDate()); // a date, as the parser checked it
        const qint64 gone = data::history::pruneBefore(connection, day);
        out() << QStringLiteral("已删去 %1 以前的修改记录 %2 条").arg(common::text::fromDate(day)).arg(gone) << "\n" << Qt::flush;
        return 0;
    }
    // One row's history, one line per changed field, in the words of the history window.
    const qint64 n = value.toLongLong();
    const QList<data::history::Entry> entries = data::history::entriesOf(db, kind->table, QString::number(n));
    for (const data::history::Entry &e : entries) {
        const QString head = data::history::shownTimeWithSeconds(e.time) + QLatin1Char('\t') + field(e.role) + QLatin1Char('\t')
                             + field(data::history::shownDesk(e.desk)) + QLatin1Char('\t') + e.kind;
        const QList<ui::FieldChange> fields = ui::fieldChanges(e);
        if (fields.isEmpty())
            out() << head << "\t\t\t\n";
        for (const ui::FieldChange &f : fields)
            out() << head << '\t' << field(f.field) << '\t' << field(f.before) << '\t' << field(f.after) << '\n';
    }
    out() << Qt::flush;
    err() << QStringLiteral("%1 %2 有 %3 条修改记录").arg(kind->noun).arg(n).arg(entries.size()) << "\n" << Qt::flush;
    return 0;
}

} // namespace agencydb
