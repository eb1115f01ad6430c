/*
 * Runs a match from the command line, printing the listings that suit a customer or the customers
 * that suit a listing. The arguments are checked before the database is used; then the wish or the
 * listing's facts are read, turned into a query, run into one data set and printed. Rows go to out
 * while summaries and errors go to err, so redirected output holds nothing but tab-separated rows.
 * The result is 0 even when nothing matches, 1 for an unknown number or a DataError, and 2 for a
 * wrong command line.
 */
#include "customers/matchcommand.h"

#include "common/dataerror.h"
#include "customers/matching.h"
#include "data/dataset.h"
#include "ui/datagrid.h"

#include <QTextStream>
#include <memory>

namespace customers {

using namespace Qt::Literals::StringLiterals;

namespace {

// A command line the command does not take: what is wrong, exit code 2 (the caller adds the usage).
int usage(QTextStream &err, const QString &why)
{
    err << why << u'\n' << Qt::flush;
    return 2;
}

struct Printed {
    int rows = 0;
    int dealt = 0; // rows marked kDealt
};

// Every row of the open query, the columns the grids show, one line each, each value as the grid
// shows it (a layout in words, flags as 是/否).
Printed print(const data::DataSet &matches, QTextStream &out)
{
    // Positions are kept rather than names because the row callback receives its values by
    // position.
    QList<int> shown;
    for (int i = 0; i < matches.columnCount(); ++i)
        if (matches.column(i).name != u"共享" && matches.column(i).name != u"差价")
            shown << i;
    // Negative when the query has no such column; the test in the callback then keeps the dealt
    // count at 0.
    const int dealt = matches.columnIndex(kDealColumn);
    Printed printed;
    matches.forEachRow([&](const QVector<QVariant> &values) {
        QStringList line;
        // Tabs and line feeds inside a value become spaces, since either would break the one-line,
        // tab-separated form.
        for (int i : shown)
            line << ui::shownText(matches.column(i), data::DataSet::displayText(matches.column(i), values.value(i)))
                        .replace(u'\t', u' ')
                        .replace(u'\n', u' ');
        out << line.join(u'\t') << u'\n';
        ++printed.rows;
        printed.dealt += dealt >= 0 && values.value(dealt).toString() == kDealt;
        return true;
    });
    out << Qt::flush;
    return printed;
}

} // namespace

int runMatchCommand(const QString &connection, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const bool shared = arguments.contains(u"--shared"_s);
    const bool byCustomer = arguments.contains(u"--customer"_s), byListing = arguments.contains(u"--listing"_s);
    // Equal flags mean both options or neither, and byCustomer alone then tells which message
    // fits.
    if (byCustomer == byListing)
        return usage(err, byCustomer ? u"--customer 与 --listing 只能给出一个"_s : u"缺少选项：--customer 或 --listing"_s);
    if (shared && !byCustomer)
        return usage(err, u"--shared 只能与 --customer 一起使用"_s);
    // The count catches leftovers: "--customer 12 --shared" has the three allowed, while
    // "--customer 12 13" has three where two are allowed.
    if (arguments.size() != 2 + int(shared))
        return usage(err, u"参数不对：%1"_s.arg(arguments.join(u' ')));
    const QString what = arguments[0];
    bool ok = false;
    const qint64 number = arguments[1].toLongLong(&ok);
    if (!ok || number <= 0)
        return usage(err, u"编号应为正整数：%1"_s.arg(arguments[1]));
    try {
        // The unique_ptr frees the data set on the early returns and when an exception leaves the
        // block.
        std::unique_ptr<data::DataSet> matches(data::DataSet::query(connection));
        if (what == u"--customer") {
            const std::optional<Wish> wish = customerWish(connection, number);
            if (!wish) {
                err << u"没有编号为 %1 的客户\n"_s.arg(number) << Qt::flush;
                return 1;
            }
            runMatch(matches.get(), listingsFor(*wish, shared));
            const Printed printed = print(*matches, out);
            QString summary = u"%1 套房源符合客户 %2 的需求"_s.arg(printed.rows).arg(number);
            if (printed.dealt > 0)
                summary += u"，其中 %1 套已成交，列在最后"_s.arg(printed.dealt);
            err << summary << u'\n' << Qt::flush;
        } else {
            const std::optional<ListingFacts> facts = listingFacts(connection, number);
            if (!facts) {
                err << u"没有中介编号为 %1 的房源\n"_s.arg(number) << Qt::flush;
                return 1;
            }
            runMatch(matches.get(), customersFor(*facts));
            const int n = print(*matches, out).rows;
            err << u"房源 %1 符合 %2 位有效客户的需求\n"_s.arg(number).arg(n) << Qt::flush;
        }
    } catch (const common::DataError &e) {
        err << e.message() << u'\n' << Qt::flush;
        return 1;
    }
    return 0;
}

} // namespace customers
