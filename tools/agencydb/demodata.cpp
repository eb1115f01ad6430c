/*
 * Fills the agency's database with made-up listings, a few deals with contracts, articles and
 * yearly statistics, all in one transaction. The listings go in first, in batches, because the
 * deals are then copied from sale listings read back through the house data set. Deals, articles
 * and statistics look at what their tables already hold before adding anything. The random choices
 * come from a single generator, so adding or removing one draw changes the values drawn after it.
 * The commit is the last step, and an exception on the way leaves the function before it.
 */
#include "agencydb/demodata.h"

#include "data/appender.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/rowblock.h"

#include <QDate>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace demodata {

using data::DataSet;
using data::RowBlock;
using data::TableAppender;
using data::Transaction;
namespace db = data::db;
namespace schema = data::schema;

namespace {

// The transaction, the data sets and the appenders below all work on the connection of this name,
// which is what puts their writes in the same transaction.
const QString kConn = QStringLiteral("agencydb-demo");

struct Disconnect {
    ~Disconnect() { db::disconnect(kConn); }
};

// Each element is equally likely, so a list repeats an entry to make it more frequent. The list
// must not be empty, as the range would then end below its start; the reference returned points
// into the list.
template <typename T>
const T &pick(std::mt19937 &rng, const QList<T> &items)
{
    return items[std::uniform_int_distribution<int>(0, int(items.size()) - 1)(rng)];
}

// Both ends are included, and lo must not be greater than hi.
int between(std::mt19937 &rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

} // namespace

DemoCounts addDemoData(int listings, unsigned seed, const std::function<bool(qint64, qint64)> &progress)
{
    // Declared before the transaction and the data sets, so it is destroyed after them: the
    // connection is closed last, whether the function returns or throws.
    Disconnect guard;
    db::connect(kConn);
    std::mt19937 rng(seed);
    DemoCounts counts;
    Transaction tx(kConn);

    const QStringList districts = {QStringLiteral("城东区"), QStringLiteral("城西区"), QStringLiteral("城南区"),
                                   QStringLiteral("城北区"), QStringLiteral("高新区"), QStringLiteral("开发区")};
    const QStringList places = {QStringLiteral("阳光新村"), QStringLiteral("翠苑小区"), QStringLiteral("文化路"),
                                QStringLiteral("建设大街"), QStringLiteral("锦绣花园"), QStringLiteral("滨江花苑"),
                                QStringLiteral("人民路"), QStringLiteral("和平里"), QStringLiteral("金桥小区"),
                                QStringLiteral("湖畔雅居")};
    // Three entries of five are the same, so about 60% of the listings are residential.
    const QStringList uses = {QStringLiteral("居住用房"), QStringLiteral("居住用房"), QStringLiteral("居住用房"),
                              QStringLiteral("办公用房"), QStringLiteral("营业用房")};
    const QStringList kinds = {QStringLiteral("新房"), QStringLiteral("二手房")};
    const QStringList faces = {QStringLiteral("南"), QStringLiteral("南"), QStringLiteral("东"), QStringLiteral("西"),
                               QStringLiteral("北")};
    const QStringList sizes = {QStringLiteral("大套"), QStringLiteral("中套"), QStringLiteral("小套")};
    const QStringList surnames = {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"),
                                  QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("黄")};
    const QStringList given = {QStringLiteral("先生"), QStringLiteral("女士"), QStringLiteral("建国"), QStringLiteral("秀英"),
                               QStringLiteral("志强"), QStringLiteral("丽华")};
    // The empty entry leaves about one listing in seven without a remark.
    const QStringList remarks = {QStringLiteral("交通便利，近地铁站"), QStringLiteral("南北通透，采光好"),
                                 QStringLiteral("学区房，近重点小学"), QStringLiteral("精装修，拎包入住"),
                                 QStringLiteral("小区环境优美，物业管理好"), QStringLiteral("业主急售，价格可谈"), QString()};
    // Half of the listings get "1" and a quarter each "0" and "2". Those with "0" are written
    // without address and contact fields below.
    const QStringList natures = {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2")};
    // Names of columns that are all filled in the same way, as yes-or-no values.
    const QStringList booleans = {QStringLiteral("水"), QStringLiteral("电"), QStringLiteral("煤气"), QStringLiteral("闭路电视"),
                                  QStringLiteral("封阳台"), QStringLiteral("车库"), QStringLiteral("电话"), QStringLiteral("热水器"),
                                  QStringLiteral("空调"), QStringLiteral("彩电"), QStringLiteral("冰箱"), QStringLiteral("洗衣机"),
                                  QStringLiteral("家具"), QStringLiteral("推荐中介")};

    std::unique_ptr<DataSet> house(DataSet::table(kConn, QStringLiteral("house")));
    TableAppender houseRows(kConn, QStringLiteral("house"));
    const data::BulkLoad bulk(kConn);
    house->open();
    // The listings go to the table a thousand at a time (on the server in one COPY each), their
    // values converted as setText and setValue convert them.
    constexpr int kBatchRows = 1000;
    // The block has as many columns as the house table, so the column indexes of the data set can
    // be used for it directly.
    RowBlock batch(house->columnCount());
    auto at = [&](const QString &name) { return house->columnIndex(name); };
    // The column's own type decides the conversion, which lets the loop hand over text for every
    // column that has no typed setter call of its own, the year of building included.
    auto setText = [&](int column, const QString &text) {
        const schema::Column &c = house->column(column);
        batch.setValue(column, c.type, DataSet::convert(c, text));
    };
    // The positions are looked up once here, so the loop over the listings does not search for
    // column names in every row.
    const int district = at(QStringLiteral("地区")), place = at(QStringLiteral("地点")), location = at(QStringLiteral("位置")),
              contact = at(QStringLiteral("联系人")), phone = at(QStringLiteral("联系电话")), pager = at(QStringLiteral("BP机")),
              email = at(QStringLiteral("email")), provider = at(QStringLiteral("提供者帐号")),
              builtArea = at(QStringLiteral("建筑面积")), usableArea = at(QStringLiteral("使用面积")),
              storey = at(QStringLiteral("层次")), storeys = at(QStringLiteral("楼高")), trade = at(QStringLiteral("交易类型")),
              use = at(QStringLiteral("房屋用途")), kind = at(QStringLiteral("房屋类型")), tenure = at(QStringLiteral("房屋性质")),
              remark = at(QStringLiteral("备注说明")), facing = at(QStringLiteral("朝向")), roomCount = at(QStringLiteral("房型室")),
              hallCount = at(QStringLiteral("房型厅")), bathCount = at(QStringLiteral("房型卫")), layout = at(QStringLiteral("房型")),
              price = at(QStringLiteral("销售价")), rent = at(QStringLiteral("月租金")), details = at(QStringLiteral("详情")),
              registered = at(QStringLiteral("登记日期")), size = at(QStringLiteral("套型")), built = at(QStringLiteral("建筑年份")),
              natureColumn = at(QStringLiteral("数据性质"));
    QVector<int> flags;
    for (const QString &b : booleans)
        flags << at(b);
    // Taken once, so that the dates and the current year of the statistics agree even if midnight
    // passes during a long run.
    const QDate today = QDate::currentDate();
    for (int i = 0; i < listings; ++i) {
        // Draws 0 to 5 out of 0 to 9 make a sale, about 60%; the others are rentals. The choice
        // later decides whether a price or a rent is filled in.
        const bool sale = between(rng, 0, 9) < 6;
        const QString nature = pick(rng, natures);
        const int rooms = between(rng, 1, 4), halls = between(rng, 1, 2), baths = between(rng, 1, 2);
        // Drawn in tenths of a square metre: 400 to 2000 gives 40.0 to 200.0 with one decimal.
        const double area = between(rng, 400, 2000) / 10.0;
        // Drawn before the storey, which uses it as its upper limit so that no listing lies above
        // the top of its building.
        const int height = between(rng, 2, 7);
        batch.addRow();
        // For nature "0" the district, place, location, contact details and provider stay unset,
        // so the code that copies from such a listing must cope with blanks.
        if (nature != QLatin1String("0")) {
            setText(district, pick(rng, districts));
            setText(place, pick(rng, places));
            setText(location, QStringLiteral("%1号楼%2单元").arg(between(rng, 1, 30)).arg(between(rng, 1, 6)));
            setText(contact, pick(rng, surnames) + pick(rng, given));
            setText(phone, QStringLiteral("0571-8%1").arg(between(rng, 1000000, 9999999)));
            // About one owner in four has a pager and, drawn separately, one in three an e-mail
            // address.
            if (between(rng, 0, 3) == 0)
                setText(pager, QStringLiteral("127-%1").arg(between(rng, 100000, 999999)));
            if (between(rng, 0, 2) == 0)
                setText(email, QStringLiteral("owner%1@example.com").arg(i + 1));
            setText(provider, QStringLiteral("A%1").arg(between(rng, 1000, 9999)));
        }
        batch.setFloat(builtArea, area);
        // The usable area is 78% of the built area, rounded to one decimal: for 85.5 the product
        // is 666.9, rounded to 667, which gives 66.7.
        batch.setFloat(usableArea, std::round(area * 7.8) / 10.0);
        batch.setInteger(storey, between(rng, 1, height));
        batch.setInteger(storeys, height);
        setText(trade, sale ? QStringLiteral("买卖") : QStringLiteral("租赁"));
        setText(use, pick(rng, uses));
        setText(kind, pick(rng, kinds));
        setText(tenure, QStringLiteral("商品房"));
        setText(remark, pick(rng, remarks));
        setText(facing, pick(rng, faces));
        batch.setInteger(roomCount, rooms);
        batch.setInteger(hallCount, halls);
        batch.setInteger(bathCount, baths);
        // Three rooms, two halls and one bathroom give "321". Each count is a single digit, so the
        // digits can be told apart again.
        setText(layout, QStringLiteral("%1%2%3").arg(rooms).arg(halls).arg(baths));
        // A sale price is in units of 10,000 yuan and a rent in yuan a month. The price draw
        // stands for hundreds of yuan per square metre: 100 square metres at 50 make 500 tenths,
        // so 50.0, or 500,000 yuan. Rents are multiples of 50 from 400 to 3000. The column of the
        // other trade type stays unset.
        if (sale)
            batch.setFloat(price, std::round(area * between(rng, 30, 90) / 10.0) / 10.0);
        else
            batch.setFloat(rent, double(between(rng, 8, 60) * 50));
        // Each feature is present with a chance of three in four, drawn separately.
        for (int flag : flags)
            batch.setBoolean(flag, between(rng, 0, 3) != 0);
        setText(details, QStringLiteral("%1室%2厅%3卫，%4装修").arg(rooms).arg(halls).arg(baths)
                             .arg(between(rng, 0, 1) ? QStringLiteral("简单") : QStringLiteral("精")));
        // Registration dates fall within the last 900 days, today included.
        batch.setDate(registered, today.addDays(-between(rng, 0, 900)));
        setText(size, pick(rng, sizes));
        setText(built, QString::number(between(rng, 1985, 2004)));
        setText(natureColumn, nature);
        // The block is emptied after each hand-over; without that, the next append would send the
        // same rows again.
        if (batch.rows() == kBatchRows) {
            houseRows.append(batch);
            batch.clear();
            if (progress)
                progress(i + 1, listings);
        }
    }
    // Hands over what the loop left: 500 rows out of 2500 listings, and none when the count is a
    // multiple of 1000.
    houseRows.append(batch);
    // The rows went in through the appender and not through the data set, so house is told of them
    // before the loop over the deals reads it. With nothing appended there is nothing to show.
    if (const int rows = houseRows.finish())
        house->showAppended(rows, houseRows.lastId());
    if (progress)
        progress(listings, listings);
    counts.listings = listings;

    // A few sale deals, each with its contract, copied from sale listings. The deals, articles and
    // statistics come once: a database that has them already (an earlier demonstration) gets more
    // listings only.
    std::unique_ptr<DataSet> bargain(DataSet::table(kConn, QStringLiteral("bargain")));
    std::unique_ptr<DataSet> buy(DataSet::table(kConn, QStringLiteral("buy")));
    TableAppender buyRows(kConn, QStringLiteral("buy"));
    bargain->open();
    buy->open();
    // One deal for every ten listings and one more, but no more than five: 20 listings ask for 3,
    // and 40 or more for 5. If there are deals already the wish is 0 and the loop below ends at
    // once.
    const int dealsWanted = bargain->isEmpty() ? std::min(5, listings / 10 + 1) : 0;
    const QStringList buyers = {QStringLiteral("周明"), QStringLiteral("吴芳"), QStringLiteral("郑伟"), QStringLiteral("孙丽")};
    // This is a wish, not a promise: with few sale listings the loop reaches the end of the table
    // with fewer deals. It walks the whole house data set, not just the rows added by this call.
    for (house->first(); !house->eof() && counts.deals < dealsWanted; house->next()) {
        // Rentals are passed over without a draw, and a sale listing is taken with a chance of one
        // in three, which spreads the deals over the table.
        if (house->text(QStringLiteral("交易类型")) != QStringLiteral("买卖") || between(rng, 0, 2) != 0)
            continue;
        const QString number = house->text(schema::kListingKey);
        // Stored values, as the contract window writes them: a blank is empty text, not null.
        QVector<QVariant> contract(buy->columnCount(), QVariant(QStringLiteral("")));
        // Leaves the empty text in place when the source is blank, as the contact of a nature "0"
        // listing is.
        const auto fill = [&](const QString &column, const QString &text) {
            const int i = buy->columnIndex(column);
            if (!text.isEmpty())
                contract[i] = DataSet::convert(buy->column(i), text);
        };
        fill(QStringLiteral("no"), number);
        fill(QStringLiteral("1"), house->text(QStringLiteral("联系人")));
        fill(QStringLiteral("2"), pick(rng, buyers));
        fill(QStringLiteral("3"), house->text(QStringLiteral("地点")));
        fill(QStringLiteral("7"), house->text(QStringLiteral("建筑面积")));
        // The listing's price is in units of 10,000 yuan and the contract's in yuan: 50.3 becomes
        // 503000. Rounding to a whole number removes the small error of the floating-point
        // product.
        fill(QStringLiteral("14"), QString::number(qRound64(house->number(QStringLiteral("销售价")) * 10000)));
        fill(QStringLiteral("15"), QStringLiteral("一次性付款"));
        bargain->append();
        bargain->setText(schema::kListingKey, number);
        bargain->setDate(QStringLiteral("成交日期"), today.addDays(-between(rng, 0, 60)));
        // The pairs in dealCopy() say which listing column goes to which deal column, so the deal
        // keeps its own copy of those values.
        for (const schema::DealCopy &copy : schema::dealCopy())
            bargain->setValue(copy.deal->name, house->value(copy.listing->name));
        bargain->post();
        // The deal's key is read after post(), once the deal has been stored, and it ties the
        // contract to the deal. The contract therefore has to be appended second.
        contract[buy->columnIndex(schema::kDealKey)] = bargain->integer(schema::kDealKey);
        buyRows.append(contract);
        // Finished for each contract, so the appender is used again for the next deal and buy is
        // told of the new row each time.
        buy->showAppended(buyRows.finish(), buyRows.lastId());
        ++counts.deals;
    }

    // Articles in both libraries.
    const QList<std::pair<QString, QString>> knowledge = {
        {QStringLiteral("购房前要做哪些准备"), QStringLiteral("先确定预算和贷款额度，再看地段、交通和配套。\n看房时注意采光、通风和物业管理。")},
        {QStringLiteral("二手房交易流程"), QStringLiteral("一、签订买卖合同；二、办理产权过户；三、缴纳税费；四、交接房屋。")},
        {QStringLiteral("如何识别房屋产权"), QStringLiteral("查看房屋所有权证和土地使用权证，核对产权人、面积和抵押情况。")},
        {QStringLiteral("住房公积金贷款须知"), QStringLiteral("连续缴存公积金满一定期限的职工可以申请，贷款额度与缴存额相关。")},
    };
    const QList<std::pair<QString, QString>> rules = {
        {QStringLiteral("城市房地产管理法要点"), QStringLiteral("房地产转让应当签订书面合同，并向房产管理部门办理登记。")},
        {QStringLiteral("商品房销售管理办法"), QStringLiteral("商品房销售应当明码标价，不得捆绑销售或者虚假宣传。")},
        {QStringLiteral("房屋租赁登记备案规定"), QStringLiteral("房屋租赁合同订立后三十日内，双方应当到房产管理部门办理登记备案。")},
    };
    for (const auto &[table, list] : {std::pair{QStringLiteral("cs"), knowledge}, std::pair{QStringLiteral("zc"), rules}}) {
        std::unique_ptr<DataSet> articles(DataSet::table(kConn, table));
        articles->open();
        // Titles decide what is already there: an article is added only when no row of its table
        // has the same title, so a partly filled library gets just the missing ones.
        QSet<QString> present;
        const int titleColumn = articles->columnIndex(QStringLiteral("标题"));
        articles->forEachRow([&](const QVector<QVariant> &row) {
            present.insert(row.value(titleColumn).toString());
            return true;
        });
        // Counts skipped articles too, so an article's age depends on its place in the list: the
        // first is dated 30 days back and the second 60, whichever are present.
        int n = 0;
        for (const auto &[title, body] : list) {
            ++n;
            if (present.contains(title))
                continue;
            articles->append();
            articles->setText(QStringLiteral("标题"), title);
            // Line breaks are stored as a carriage return and a line feed. The text is copied
            // first because the list entry is const.
            articles->setText(QStringLiteral("内容"), QString(body).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
            articles->setDate(QStringLiteral("录入日期"), today.addDays(-30 * n));
            articles->post();
            ++counts.articles;
        }
    }

    // Statistics: a year of each table per trade type for 2002 to 2004 and this year, on a
    // database whose statistics tables are all empty. Once there are figures (an earlier
    // demonstration, deals recorded, a rebuild from them) none are made up beside them. The room
    // layouts are stored as recording a deal stores them (rooms, halls, bathrooms: "321"), so that
    // both add to the same bars.
    struct Stat {
        QString table;
        QStringList categories; // empty: months 1 to 12
        // The range from which each figure is drawn, both ends included.
        int lo, hi;
    };
    const QList<Stat> stats = {
        {QStringLiteral("count"), {}, 5, 40},
        {QStringLiteral("money1"), {}, 200, 1500},
        {QStringLiteral("area"), {}, 500, 4000},
        {QStringLiteral("model"), {QStringLiteral("111"), QStringLiteral("211"), QStringLiteral("311"), QStringLiteral("321"), QStringLiteral("322"), QStringLiteral("421")}, 2, 30},
        {QStringLiteral("floor"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")}, 1, 20},
        {QStringLiteral("place"), places.mid(0, 6), 1, 25},
    };
    // The current year is added only when it is not one of the three, so that no year is filled
    // twice.
    QList<int> years = {2002, 2003, 2004};
    if (!years.contains(today.year()))
        years << today.year();
    // One row in any of the six tables is enough to leave all of them alone, so made-up figures
    // cannot end up beside real ones in another table.
    const bool figuresExist = std::any_of(stats.begin(), stats.end(), [](const Stat &s) {
        std::unique_ptr<DataSet> t(DataSet::table(kConn, s.table));
        t->open();
        return !t->isEmpty();
    });
    // With existing figures the loop runs over an empty list and adds nothing.
    for (const Stat &s : figuresExist ? QList<Stat>() : stats) {
        std::unique_ptr<DataSet> t(DataSet::table(kConn, s.table));
        t->open();
        QSet<std::pair<QString, int>> present;
        // The first two columns are the trade type and the year, read by position; the rows
        // written below use the same positions.
        t->forEachRow([&present](const QVector<QVariant> &row) {
            present.insert({row.value(0).toString(), row.value(1).toInt()});
            return true;
        });
        for (const QString &trade : {QStringLiteral("买卖"), QStringLiteral("租赁")})
            for (int year : years) {
                if (present.contains({trade, year}))
                    continue;
                // This year's months stop at the current one, so a run in May writes months 1 to 5
                // and no figures for the future. Tables with fixed categories get all of them in
                // each year.
                const int months = year == today.year() ? today.month() : 12;
                const QStringList cats = s.categories.isEmpty()
                    ? [months] { QStringList m; for (int i = 1; i <= months; ++i) m << QString::number(i); return m; }()
                    : s.categories;
                // One row for each category. In a run in May of a year after 2004, a monthly table
                // gets 36 rows for the three fixed years and 5 for the current one, for each of
                // two trade types: 82 rows.
                for (const QString &cat : cats) {
                    t->append();
                    t->setText(0, trade);
                    t->setValue(1, year);
                    t->setText(2, cat);
                    t->setValue(3, between(rng, s.lo, s.hi));
                    t->post();
                    ++counts.statistics;
                }
            }
    }
    // Nothing is committed before this point, so listings, deals, articles and statistics are kept
    // together. The counts go to the caller only after the commit has returned.
    tx.commit();
    return counts;
}

} // namespace demodata
