// Customers and their wishes: matching both ways as plain operations over a small office, the
// store's checks, the customer panel through its controls by keyboard, the ordinary user's
// limits, the match dialog, the workspace and menu wiring, the match command, and the upgrade
// that brings the customer table to a database of the first version, on both engines.

#include "customers/customerboxes.h"
#include "customers/customerpanel.h"
#include "customers/customerstore.h"
#include "customers/matchdialog.h"
#include "customers/matching.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/version.h"
#include "shell/mainfrm.h"
#include "support/agencydb.h"
#include "support/controls.h"
#include "support/mergedialog.h"
#include "support/typing.h"
#include "support/testdb.h"
#include "support/workspace.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/keyboard.h"
#include "ui/operatorrole.h"
#include "workspace/housefrm.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <optional>

using customers::CustomerTexts;
using customers::ListingFacts;
using customers::Range;
using customers::Wish;
using data::DataSet;

// Seeds a small office of eight listings and eight customers and checks that wishes and listings
// find each other, first as plain queries, then through the customer panel, the match dialog and
// the command line. Rows are written over one connection, "seed", and read over another, so
// results come from the database and not from shared data sets. The expected numbers rest on the
// order of the two seed lists, since a row's number is its position there. The last tests take a
// database back to its first version and upgrade it, and check the refusal of a newer one.
Q_DECLARE_METATYPE(customers::Wish)
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// The connection that the matching and store checks read through. It is apart from "seed", which
// only fills the tables.
const QString kConn = QStringLiteral("house");

// --- a small office -------------------------------------------------------------------------------

struct Listing {
    const char *trade;
    const char *use;
    // An empty optional is stored as an empty text, that is, as not known. Such a listing fails
    // any wish that sets a bound on the value.
    std::optional<int> rooms;
    std::optional<double> area;
    std::optional<double> price; // 销售价 or 月租金 by the trade type
    std::optional<int> storey;
    const char *district;
    const char *place;
    // "0" and "1" are both matched as the office's own listings here; "2" marks a shared one,
    // found only when shared listings are asked for.
    const char *nature;
};

// Listings 1 to 8, in this order.
const QList<Listing> kListings = {
    {"买卖", "居住用房", 2, 80, 50, 3, "城东区", "阳光新村", "1"},
    {"买卖", "居住用房", 3, 100, 80, 6, "城西区", "翠苑小区", "1"},
    {"买卖", "居住用房", 4, 140, 120, 10, "城东区", "文化路", "0"},
    {"买卖", "居住用房", 3, 95, 70, 2, "城东区", "阳光新村", "2"}, // shared
    {"买卖", "办公用房", 3, 100, 80, 5, "城东区", "人民路", "1"},
    {"租赁", "居住用房", 2, 60, 2000, 4, "城东区", "阳光新村", "1"},
    {"买卖", "居住用房", {}, {}, {}, {}, "", "", "1"}, // nothing known but trade and use
    {"租赁", "居住用房", 3, 90, 3500, 8, "城南区", "锦绣花园", "1"},
};

// QString::number keeps six significant digits, enough for the amounts in this table. A longer
// figure would be rounded: 1234567 would become 1.23457e+06.
QString number(const std::optional<double> &v) { return v ? QString::number(*v) : QString(); }

// Appends the listings in list order, which gives them the numbers 1, 2, 3 and so on in a new
// database. Rows added in another order would change the expected numbers throughout the tests.
void addListings(const QList<Listing> &listings)
{
    std::unique_ptr<DataSet> h(DataSet::table(QStringLiteral("seed"), QStringLiteral("house")));
    h->open();
    for (const Listing &l : listings) {
        h->append();
        // Gives each Boolean column a definite value, found from the schema, so a Boolean column
        // added later needs no change here.
        for (const data::schema::Column &c : h->columns())
            if (c.type == data::schema::Type::Boolean)
                h->setBool(c.name, false);
        h->setText("交易类型", l.trade);
        h->setText("房屋用途", l.use);
        h->setText("房型室", l.rooms ? QString::number(*l.rooms) : QString());
        h->setText("建筑面积", number(l.area));
        // A listing has one price, kept in a column of its own for sales and for rentals. The cast
        // to QString makes this a comparison of text; two char pointers would compare by address.
        h->setText(QString(l.trade) == "买卖" ? "销售价" : "月租金", number(l.price));
        h->setText("层次", l.storey ? QString::number(*l.storey) : QString());
        h->setText("地区", l.district);
        h->setText("地点", l.place);
        h->setText("数据性质", l.nature);
        h->post();
    }
}

// Builds a complete set of texts that the store accepts, so a test names only what matters to it.
// An entry in wishes replaces a default with the same key.
CustomerTexts customer(const QString &name, const QString &trade, const QHash<QString, QString> &wishes = {},
                       const QString &state = "有效")
{
    CustomerTexts t{{"姓名", name}, {"电话", "0571-8888"}, {"交易类型", trade}, {"房屋用途", "居住用房"},
                    {"状态", state}, {"登记日期", "2004/3/7"}};
    for (auto it = wishes.cbegin(); it != wishes.cend(); ++it)
        t[it.key()] = it.value();
    return t;
}

// Customers 1 to 8, in this order.
QList<CustomerTexts> officeCustomers()
{
    // The wishes are chosen so that single criteria decide. 甲 finds listing 3 and the shared 4;
    // listing 2 has the rooms, area and price asked for and fails only by its district. 丙 and 辛
    // would fit some listings but are no longer active.
    return {
        customer("甲", "买卖", {{"房型室", "3"}, {"面积下限", "90"}, {"面积上限", "150"}, {"价格下限", "60"}, {"价格上限", "130"}, {"地区", "城东"}}),
        customer("乙", "买卖"), // an empty wish
        customer("丙", "买卖", {}, "已成交"),
        customer("丁", "买卖", {{"价格上限", "60"}}),
        customer("戊", "租赁", {{"价格下限", "3000"}}),
        customer("己", "买卖", {{"面积下限", "100"}}),
        customer("庚", "买卖", {{"地点", "阳光"}}),
        customer("辛", "买卖", {{"层次下限", "3"}, {"层次上限", "6"}}, "已撤销"),
    };
}

// Goes through the store's own addCustomer, so the seed rows pass the same checks as typed ones
// and get their numbers in list order.
void addCustomers(const QList<CustomerTexts> &rows)
{
    std::unique_ptr<DataSet> c(DataSet::table(QStringLiteral("seed"), QStringLiteral("customer")));
    c->open();
    for (const CustomerTexts &t : rows)
        customers::addCustomer(*c, t);
}

// A deal of the listing, as recording one stores it: the listing's number as text.
void addDeal(qint64 listing)
{
    {
        // The inner block destroys the data set before its connection is dropped below; a
        // connection should not be removed while something still uses it.
        std::unique_ptr<DataSet> b(DataSet::table(QStringLiteral("seed"), QStringLiteral("bargain")));
        b->open();
        b->append();
        for (const data::schema::Column &c : b->columns())
            if (c.type == data::schema::Type::Boolean)
                b->setBool(c.name, false);
        b->setText("中介编号", QString::number(listing));
        b->setDate("成交日期", QDate(2004, 3, 1));
        b->post();
    }
    // Closes the seeding connection, so the deal is seen by the connections and programs that read
    // the database next.
    data::db::disconnect(QStringLiteral("seed"));
}

// Returns the keys in the order of the rows, so the comparisons also check sorting. The walk
// leaves the data set past its last row; a caller that needs a current row has to move to it
// afterwards.
QList<qint64> keysOf(DataSet &matches, const QString &keyColumn)
{
    QList<qint64> keys;
    for (matches.first(); !matches.eof(); matches.next())
        keys << matches.integer(keyColumn);
    return keys;
}

QList<qint64> matchedListings(const Wish &wish, bool shared)
{
    std::unique_ptr<DataSet> q(DataSet::query(kConn));
    customers::runMatch(q.get(), customers::listingsFor(wish, shared));
    return keysOf(*q, "中介编号");
}

QList<qint64> matchedCustomers(qint64 listing, data::rights::Role role = data::rights::Role::Administrator)
{
    std::unique_ptr<DataSet> q(DataSet::query(kConn));
    customers::runMatch(q.get(), customers::customersFor(*customers::listingFacts(kConn, listing), role));
    return keysOf(*q, "编号");
}

// Only trade type and use are set. The remaining criteria stay unset, which means no restriction,
// so this is the empty wish that the tables start from.
Wish wish(const QString &trade = "买卖", const QString &use = "居住用房")
{
    Wish w;
    w.tradeType = trade;
    w.use = use;
    return w;
}

using testing::control;

using testing::focused;

// Sends Return to whatever holds the focus at that moment, as a user's key would arrive. A widget
// must have the focus, so the window has to be active first.
void enter() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }

// The workspace on the customer panel, shown and active, over the small office.
struct Workspace : testing::WorkspaceWindow {
    customers::CustomerPanel *panel = nullptr;

    // `more`: customers after the office's, from 9 on.
    explicit Workspace(const QString &role = ui::operatorRole::kAdministrator, bool withOffice = true, const QList<CustomerTexts> &more = {})
    {
        ui::operatorRole::setRole(role);
        if (withOffice) {
            addListings(kListings);
            addCustomers(officeCustomers());
        }
        if (!more.isEmpty())
            addCustomers(more);
        data::db::disconnect(QStringLiteral("seed"));
        open(workspace::Panel::Customers, {1100, 760});
        panel = qobject_cast<customers::CustomerPanel *>(form->panel(workspace::Panel::Customers));
    }
    ~Workspace()
    {
        close(); // as the operator it was opened for
        ui::operatorRole::setRole(ui::operatorRole::kAdministrator);
    }
    template <typename T>
    T *child(const QString &name) const { return control<T>(panel, name); }
    DataSet *customers() const
    {
        return control<ui::DataGrid>(panel, "customerGrid")->dataSource()->dataSet();
    }
};

} // namespace

class CustomersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void initTestCase();

    // Matching as plain operations.
    void listingsForAWish_data();
    void listingsForAWish();
    void customersForAListing_data();
    void customersForAListing();
    void placesMatchLatinLettersInEitherCase_data();
    void placesMatchLatinLettersInEitherCase();
    void bothWaysAgree();
    void matchOrderAcrossPages();

    // The store.
    void storeChecksEveryValue_data();
    void storeChecksEveryValue();
    void storeAndModify();

    // The panel.
    void keyboardEntryAddsAndMatches();
    void boxesCutTypedAndPastedTextToFit();
    void enterWalksTheTable();
    void numberBoxesTakeNoInputMethodText();
    void modifyDeleteAndLocate();
    void locateByNumberNameOrPhone_data();
    void locateByNumberNameOrPhone();
    void modifyOfCustomerChangedAtAnotherDesk();
    void modifyMergesWithAnotherDesk_data();
    void modifyMergesWithAnotherDesk();
    void typingSurvivesAnotherDesk_data();
    void typingSurvivesAnotherDesk();
    void ordinaryUserLooksAndMatches();
    void dealtListingsComeLastMarked();
    void matchDialogGoesToTheCustomer();
    void ordinaryUsersMatchDialogKeepsTheHiddenPlace();
    void toolButtonAndMenuShowThePanel();

    // The command and the versions.
    void matchCommand();
    void upgradeFromVersionOne();
    void newerDatabaseIsRefused();
};

// Runs once before the tests. Qt's push buttons outside dialogs answer to Space but not to Enter,
// so without the second call the tests that press a button with enter() would do nothing. The
// locale keeps the texts independent of the machine.
void CustomersTest::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    ui::enterPressesFocusedButton();
}

// --- matching ------------------------------------------------------------------------------------

void CustomersTest::listingsForAWish_data()
{
    // A column of this type needs the metatype declaration at the top, as does the list of
    // numbers; QFETCH finds the values by type.
    QTest::addColumn<Wish>("wish");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QList<qint64>>("expected");

    // Applies one change to an otherwise empty wish, so each row shows a single criterion at work.
    auto with = [](auto change, const QString &trade = "买卖") {
        Wish w = wish(trade);
        change(w);
        return w;
    };
    // Listing 4 is left out as shared, 5 by its use, and 6 and 8 as rentals. Listing 7, with
    // nothing known but trade and use, still fits because nothing else is asked.
    QTest::newRow("empty wish: own by number") << wish() << false << QList<qint64>{1, 2, 3, 7};
    // Shared listings come after the office's own whatever their number, so 4 stands behind 7.
    QTest::newRow("empty wish, shared last") << wish() << true << QList<qint64>{1, 2, 3, 7, 4};
    QTest::newRow("use") << wish("买卖", "办公用房") << false << QList<qint64>{5};
    QTest::newRow("rental") << wish("租赁") << false << QList<qint64>{6, 8};
    // The number of rooms is a minimum: 4 rooms fit a wish for 3. Listing 7 drops out, as an
    // unknown count does not reach it.
    QTest::newRow("rooms at least") << with([](Wish &w) { w.rooms = 3; }) << false << QList<qint64>{2, 3};
    QTest::newRow("rooms, shared") << with([](Wish &w) { w.rooms = 3; }) << true << QList<qint64>{2, 3, 4};
    QTest::newRow("area from, open top") << with([](Wish &w) { w.area.from = 95; }) << false << QList<qint64>{2, 3};
    QTest::newRow("area to, open bottom") << with([](Wish &w) { w.area.to = 95; }) << false << QList<qint64>{1};
    QTest::newRow("area both ends") << with([](Wish &w) { w.area = {90, 120}; }) << false << QList<qint64>{2};
    // Both ends belong to the range: listing 1 has exactly 80 and listing 2 exactly 100.
    QTest::newRow("area ends included") << with([](Wish &w) { w.area = {80, 100}; }) << false << QList<qint64>{1, 2};
    // Ordered by closeness to the range's middle, or to the one end given.
    QTest::newRow("price from: nearest first") << with([](Wish &w) { w.price.from = 60; }) << false << QList<qint64>{2, 3};
    QTest::newRow("price to") << with([](Wish &w) { w.price.to = 60; }) << false << QList<qint64>{1};
    // The middle of 45 to 90 is 67.5. Listing 2 at 80 is 12.5 away and listing 1 at 50 is 17.5
    // away, so 2 comes first.
    QTest::newRow("price range by middle") << with([](Wish &w) { w.price = {45, 90}; }) << false << QList<qint64>{2, 1};
    // Listing 4 at 70 is only 2.5 from the middle, the nearest of the three, and still comes last:
    // own or shared is decided before closeness.
    QTest::newRow("price range, shared after own") << with([](Wish &w) { w.price = {45, 90}; }) << true << QList<qint64>{2, 1, 4};
    QTest::newRow("rent in 元") << with([](Wish &w) { w.price = {1000, 3000}; }, "租赁") << false << QList<qint64>{6};
    QTest::newRow("rent from") << with([](Wish &w) { w.price.from = 3000; }, "租赁") << false << QList<qint64>{8};
    QTest::newRow("storey from") << with([](Wish &w) { w.storey.from = 6; }) << false << QList<qint64>{2, 3};
    QTest::newRow("storey to") << with([](Wish &w) { w.storey.to = 3; }) << false << QList<qint64>{1};
    // The text only has to occur in the district, so 城东 finds 城东区. An empty district, as in
    // listing 7, contains nothing and drops out.
    QTest::newRow("district contained") << with([](Wish &w) { w.district = "城东"; }) << false << QList<qint64>{1, 3};
    QTest::newRow("place contained, shared") << with([](Wish &w) { w.place = "阳光"; }) << true << QList<qint64>{1, 4};
    // As a pattern this would find 阳光新村. The empty result shows that the sign is looked for as a
    // letter.
    QTest::newRow("wildcards are letters") << with([](Wish &w) { w.place = "阳%"; }) << false << QList<qint64>{};
    QTest::newRow("nothing fits") << with([](Wish &w) { w.rooms = 9; }) << true << QList<qint64>{};
}

void CustomersTest::listingsForAWish()
{
    QFETCH(Wish, wish);
    QFETCH(bool, shared);
    QFETCH(QList<qint64>, expected);
    testing::TestDb db;
    addListings(kListings);
    QCOMPARE(matchedListings(wish, shared), expected);
}

void CustomersTest::customersForAListing_data()
{
    QTest::addColumn<qint64>("listing");
    QTest::addColumn<QList<qint64>>("expected");
    // 丙 (已成交) and 辛 (已撤销) are never offered.
    QTest::newRow("small flat in 阳光新村") << qint64(1) << QList<qint64>{2, 4, 7};
    // 乙 asks for nothing and 己 for at least 100 m², which this listing has exactly. 丙 and 辛 would
    // fit it as well and are missing only because of their state.
    QTest::newRow("城西区 100 m²") << qint64(2) << QList<qint64>{2, 6};
    QTest::newRow("城东区 140 m²") << qint64(3) << QList<qint64>{1, 2, 6};
    // Shared listings are offered to customers without being asked for. 己 is missing because 95 m²
    // is below the 100 wanted.
    QTest::newRow("shared listing") << qint64(4) << QList<qint64>{1, 2, 7};
    // Each customer in the office wants 居住用房, so a listing of another use finds none.
    QTest::newRow("office: no one") << qint64(5) << QList<qint64>{};
    QTest::newRow("rental below the wish") << qint64(6) << QList<qint64>{};
    // Only 乙, who sets no bounds, fits. 丁, 己 and 庚 each ask about a value that this listing lacks.
    QTest::newRow("nothing known: open wishes only") << qint64(7) << QList<qint64>{2};
    QTest::newRow("rental within") << qint64(8) << QList<qint64>{5};
}

void CustomersTest::customersForAListing()
{
    QFETCH(qint64, listing);
    QFETCH(QList<qint64>, expected);
    testing::TestDb db;
    addListings(kListings);
    addCustomers(officeCustomers());
    QCOMPARE(matchedCustomers(listing), expected);
}

// A wished place stands in a listing's with the Latin letters A to Z in either case, every other
// letter only as itself, the same on both engines and both ways.
void CustomersTest::placesMatchLatinLettersInEitherCase_data()
{
    QTest::addColumn<QString>("listingPlace");
    QTest::addColumn<QString>("wishedPlace");
    QTest::addColumn<bool>("fits");
    QTest::newRow("small letter wished") << "文化路A座" << "a座" << true;
    QTest::newRow("capital wished") << "文化路b座" << "B座" << true;
    QTest::newRow("same case") << "C栋" << "C栋" << true;
    QTest::newRow("full-width letters only as themselves") << "Ａ座" << "ａ座" << false;
    QTest::newRow("Greek letters only as themselves") << "Δ栋" << "δ栋" << false;
    QTest::newRow("an underscore is no wildcard") << "A座" << "_座" << false;
}

void CustomersTest::placesMatchLatinLettersInEitherCase()
{
    QFETCH(QString, listingPlace);
    QFETCH(QString, wishedPlace);
    QFETCH(bool, fits);
    testing::TestDb db;
    const QByteArray place = listingPlace.toUtf8();
    addListings({{"买卖", "居住用房", 2, 80, 50, 3, "城东区", place.constData(), "1"}});
    addCustomers({customer("甲", "买卖", {{"地点", wishedPlace}})});
    Wish w = wish();
    w.place = wishedPlace;
    QCOMPARE(matchedListings(w, false), fits ? QList<qint64>{1} : QList<qint64>{});
    QCOMPARE(matchedCustomers(1), fits ? QList<qint64>{1} : QList<qint64>{});
    // The ordinary user matches without the listing's place, which is kept from that role.
    QCOMPARE(matchedCustomers(1, data::rights::Role::OrdinaryUser), QList<qint64>{1});
}

// Every active customer finds exactly the listings that find that customer.
void CustomersTest::bothWaysAgree()
{
    testing::TestDb db;
    addListings(kListings);
    const QList<CustomerTexts> office = officeCustomers();
    addCustomers(office);
    for (qint64 c = 1; c <= office.size(); ++c) {
        // Only one direction looks at the state: matching from a listing leaves out inactive
        // customers, while a wish is matched whoever it belongs to. An inactive customer would
        // therefore disagree by design.
        if (office[c - 1]["状态"] != "有效")
            continue;
        // Shared listings are included because matching from a listing does not leave them out;
        // without them listing 4 would seem to disagree.
        const QList<qint64> found = matchedListings(*customers::customerWish(kConn, c), true);
        // Compares presence and absence alike, so both a listing missed and one found too often
        // fail, with the pair named.
        for (qint64 l = 1; l <= kListings.size(); ++l)
            QVERIFY2(found.contains(l) == matchedCustomers(l).contains(c), qPrintable(QString("customer %1, listing %2").arg(c).arg(l)));
    }
}

// The order holds across the pages the data layer reads: by distance from the middle of the
// price range, then by number.
void CustomersTest::matchOrderAcrossPages()
{
    testing::TestDb db;
    QList<Listing> many;
    // Prices run from 40 to 139 and start again, so each occurs 12 times, spread over the whole
    // table. That gives many equal distances that only the number can order.
    for (int i = 0; i < 1200; ++i)
        many << Listing{"买卖", "居住用房", 2, 80, double(40 + i % 100), 3, "城东区", "阳光新村", "1"};
    addListings(many);
    std::unique_ptr<DataSet> q(DataSet::query(kConn));
    Wish w = wish();
    w.price = {60, 80}; // middle 70
    customers::runMatch(q.get(), customers::listingsFor(w, false));
    // The prices 60 to 80, both included, are 21 values with 12 listings each, 252 in all.
    QCOMPARE(q->recordCount(), 21 * 12);
    // Below any real distance, so the first row passes the check whatever its number.
    double distance = -1;
    qint64 key = 0;
    for (q->first(); !q->eof(); q->next()) {
        const double d = qAbs(q->number("销售价") - 70);
        // Equal distances have to come with rising numbers, even when the prices differ. At
        // distance 1 the prices 69 and 71 take turns: 30, 32, 130, 132 and so on. A repeated row
        // fails too, as its number would not rise.
        QVERIFY(d > distance || (d == distance && q->integer("中介编号") > key));
        distance = d;
        key = q->integer("中介编号");
    }
    // The last row lies at the edge of the range, so the walk reached the end of the order.
    QCOMPARE(distance, 10.0);
}

// --- the store -------------------------------------------------------------------------------------

void CustomersTest::storeChecksEveryValue_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // a part of it
    QTest::newRow("no name") << "姓名" << "  " << "请填写姓名";
    QTest::newRow("no telephone") << "电话" << "" << "请填写电话";
    QTest::newRow("name too wide") << "姓名" << "欧阳欧阳欧阳欧阳欧" << "姓名最多 16 个字节";
    QTest::newRow("lone surrogate") << "备注" << QString("看房") + QChar(0xD83C) << "GBK";
    QTest::newRow("name too wide, four bytes a character") << "姓名" << "𠀀𠀀𠀀𠀀村" << "姓名最多 16 个字节";
    QTest::newRow("trade type") << "交易类型" << "出租" << "交易类型应为买卖、租赁之一";
    QTest::newRow("state") << "状态" << "暂停" << "状态应为有效、已成交、已撤销之一";
    QTest::newRow("no use") << "房屋用途" << "" << "请填写房屋用途";
    QTest::newRow("rooms no number") << "房型室" << "三" << "房型室应为 0 到 99 之间的整数";
    QTest::newRow("rooms too many") << "房型室" << "100" << "房型室应为 0 到 99";
    QTest::newRow("area no number") << "面积下限" << "8o" << "面积下限应为不小于 0 的数";
    QTest::newRow("negative price") << "价格上限" << "-5" << "价格上限应为不小于 0 的数";
    QTest::newRow("storey no whole number") << "层次上限" << "3.5" << "层次上限应为 -9 到 999 之间的整数";
    QTest::newRow("area ends crossed") << "面积上限" << "50" << "面积下限（90）不能大于面积上限（50）";
    QTest::newRow("bad date") << "登记日期" << "2004/2/30" << "不是有效的日期";
}

void CustomersTest::storeChecksEveryValue()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QString, message);
    testing::TestDb db;
    std::unique_ptr<DataSet> c(DataSet::table(kConn, "customer"));
    c->open();
    // The customer is valid apart from the one text replaced on the next line, so the message can
    // only come from that column. The lower area is there for the row with crossed ends.
    CustomerTexts t = customer("张三", "买卖", {{"面积下限", "90"}});
    t[column] = text;
    try {
        customers::addCustomer(*c, t);
        QFAIL("the value should be refused");
    } catch (const common::DataError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    // A refused customer must not leave a half-filled new row open: the data set is back in
    // browsing and the table is still empty.
    QCOMPARE(c->state(), DataSet::State::Browse);
    QCOMPARE(db.scalar("select count(*) from customer"), QString("0"));
}

void CustomersTest::storeAndModify()
{
    testing::TestDb db;
    std::unique_ptr<DataSet> c(DataSet::table(kConn, "customer"));
    c->open();
    // The name is given with blanks around it, which are gone in the stored text checked below.
    const qint64 n = customers::addCustomer(*c, customer(" 张三 ", "租赁", {{"价格下限", "1500.5"}, {"房型室", "2"}}));
    QCOMPARE(n, 1);
    QCOMPARE(db.scalar("select 姓名 from customer"), QString("张三"));
    QCOMPARE(db.scalar("select 价格下限 from customer"), QString("1500.5"));
    // A bound left empty is stored as null, not as 0, which would be a real limit.
    QCOMPARE(db.scalar("select 价格上限 from customer"), QString("<null>"));
    QCOMPARE(customers::customerTexts(*c)["登记日期"], QString("2004/3/7"));

    // The texts replace the whole customer. The lower price is not among them, so it becomes null
    // instead of keeping 1500.5.
    customers::modifyCustomer(*c, n, customer("张三", "租赁", {{"价格上限", "3000"}}, "已成交"));
    QCOMPARE(db.scalar("select 状态 from customer"), QString("已成交"));
    QCOMPARE(db.scalar("select 价格下限 from customer"), QString("<null>"));
    QCOMPARE(db.scalar("select 价格上限 from customer"), QString("3000"));

    customers::removeCustomer(*c, n);
    // Changing a customer who has been removed is an error, and the count that follows shows that
    // the row was not made anew.
    QVERIFY_THROWS_EXCEPTION(common::DataError, customers::modifyCustomer(*c, n, customer("张三", "租赁")));
    QCOMPARE(db.scalar("select count(*) from customer"), QString("0"));
}

// --- the panel -------------------------------------------------------------------------------------

void CustomersTest::keyboardEntryAddsAndMatches()
{
    Workspace w;
    VERIFY_SET_UP(w);
    // "新  建" empties the boxes of the customer shown and puts the cursor into the first.
    QCOMPARE(control<QLineEdit>(w.panel, "cinput7")->text(), QString("城东"));
    control<QPushButton>(w.panel, "customerNew")->setFocus();
    enter();
    QCOMPARE(focused(), QString("cinput3"));
    QCOMPARE(control<QLineEdit>(w.panel, "cinput7")->text(), QString());
    QCOMPARE(control<QLineEdit>(w.panel, "customerNumber")->text(), QString());
    control<QLineEdit>(w.panel, "cinput3")->setText("王五"); // as an input method commits it
    enter();
    QTest::keyClicks(QApplication::focusWidget(), "13900001111");
    enter();
    QCOMPARE(focused(), QString("cinput5"));
    enter(); // 买卖
    enter(); // 居住用房
    QCOMPARE(focused(), QString("cinput7"));
    enter(); // any district
    enter(); // any place
    for (const char *typed : {"3", "90", "", "60", "130", "", "8"}) {
        QTest::keyClicks(QApplication::focusWidget(), typed);
        enter();
    }
    QCOMPARE(focused(), QString("cinput16"));
    enter(); // no remarks
    enter(); // 有效
    enter(); // today
    QCOMPARE(focused(), QString("customerAdd"));
    enter();
    QVERIFY(w.messages.entries.isEmpty());
    QCOMPARE(w.db.scalar("select count(*) from customer"), QString("9"));
    QCOMPARE(w.db.scalar("select 层次上限 from customer where 编号 = 9"), QString("8"));
    QCOMPARE(w.db.scalar("select 登记日期 from customer where 编号 = 9").left(10), QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(control<QLineEdit>(w.panel, "customerNumber")->text(), QString("9"));
    QCOMPARE(focused(), QString("cinput3"));

    // On to the match button, then the shared box.
    QStringList tabbed;
    while (focused() != "customerMatch" && tabbed.size() < 40) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (tabbed.isEmpty() || tabbed.last() != focused())
            tabbed << focused();
    }
    QCOMPARE(tabbed.mid(tabbed.size() - 4), (QStringList{"customerAdd", "customerModify", "customerDelete", "customerMatch"}));
    enter();
    auto *grid = control<ui::DataGrid>(w.panel, "matchGrid");
    DataSet *matches = grid->dataSource()->dataSet();
    QCOMPARE(keysOf(*matches, "中介编号"), (QList<qint64>{2}));
    QVERIFY2(control<QLabel>(w.panel, "matchCount")->text().contains("1 套"), qPrintable(control<QLabel>(w.panel, "matchCount")->text()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focused(), QString("matchShared"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(keysOf(*matches, "中介编号"), (QList<qint64>{2, 4}));
    QVERIFY(grid->isColumnHidden(matches->columnIndex("共享")));

    // Enter on a match goes to that listing in the entry panel.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focused(), QString("matchGrid"));
    matches->moveTo(1);
    enter();
    QCOMPARE(w.module->inputtable->integer("中介编号"), 4);
    QCOMPARE(w.form->currentPanel(), workspace::Panel::Entry);
}

void CustomersTest::boxesCutTypedAndPastedTextToFit()
{
    Workspace w;
    VERIFY_SET_UP(w);
    control<QPushButton>(w.panel, "customerNew")->click();
    // 姓名 takes 16 bytes: a Chinese character that would pass them is not typed, a letter is.
    auto *name = control<QLineEdit>(w.panel, "cinput3");
    name->setFocus();
    QTest::keyClicks(name, "abc");
    for (const QChar c : QString("张三李四王五六七")) { // as an input method commits them
        QInputMethodEvent commit;
        commit.setCommitString(c);
        QApplication::sendEvent(name, &commit);
    }
    QCOMPARE(name->text(), QString("abc张三李四王五"));
    QTest::keyClicks(name, "x");
    QCOMPARE(name->text(), QString("abc张三李四王五x"));
    // Pasted text is cut to fit, never inside a character, and what was there stays.
    name->setText("王五");
    name->setCursorPosition(1);
    QApplication::clipboard()->setText("一二三四五六七八");
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(name->text(), QString("王一二三四五六五"));
    QCOMPARE(name->cursorPosition(), 7);
    // The same in the editable 房屋用途 (16 bytes).
    auto *use = control<QComboBox>(w.panel, "cinput6");
    use->setFocus();
    use->lineEdit()->selectAll();
    QApplication::clipboard()->setText("a商住两用商住两用楼");
    QTest::keyClick(use->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(use->currentText(), QString("a商住两用商住两"));
    QCOMPARE(w.messages.entries.size(), 0);
}

void CustomersTest::enterWalksTheTable()
{
    Workspace w("系统管理员", false);
    VERIFY_SET_UP(w);
    // 姓名, 电话, 交易类型, 房屋用途, 地区, 地点, 房型室, the ranges of 面积, 价格 and 层次, 备注, 状态, 登记日期.
    const QStringList order = {"cinput3",  "cinput4",  "cinput5",  "cinput6",  "cinput7",  "cinput8",
                               "cinput9",  "cinput10", "cinput11", "cinput12", "cinput13", "cinput14",
                               "cinput15", "cinput16", "cinput17", "cinput2"};
    QStringList walked;
    control<QWidget>(w.panel, order.first())->setFocus();
    for (int i = 0; i < order.size(); ++i) {
        walked << focused();
        enter();
    }
    QStringList table;
    for (const customers::CustomerBox &b : customers::customerBoxes()) {
        table << b.objectName;
        // Every box is named for assistive tools by what it holds.
        QCOMPARE(control<QWidget>(w.panel, b.objectName)->accessibleName(), b.column);
    }
    QCOMPARE(walked, order);
    QCOMPARE(table, order); // the panel is built in the order it is walked
    QCOMPARE(focused(), QString("customerAdd"));
}

// The key filters of the number boxes see key presses only: what an input method commits would
// pass them, so those boxes take none. The others take Chinese text as ever.
void CustomersTest::numberBoxesTakeNoInputMethodText()
{
    Workspace w("系统管理员", false);
    VERIFY_SET_UP(w);
    for (const char *number : {"cinput9", "cinput10", "cinput11", "cinput12", "cinput13", "cinput14", "cinput15"})
        QVERIFY2(!control<QLineEdit>(w.panel, number)->testAttribute(Qt::WA_InputMethodEnabled), number);
    for (const char *text : {"cinput3", "cinput4", "cinput7", "cinput8", "cinput16"})
        QVERIFY2(control<QLineEdit>(w.panel, text)->testAttribute(Qt::WA_InputMethodEnabled), text);
    QVERIFY(control<QComboBox>(w.panel, "cinput6")->lineEdit()->testAttribute(Qt::WA_InputMethodEnabled));
}

void CustomersTest::modifyDeleteAndLocate()
{
    Workspace w;
    VERIFY_SET_UP(w);
    DataSet *c = w.customers();
    auto *locate = control<QLineEdit>(w.panel, "customerLocate");
    locate->setFocus();
    QTest::keyClicks(locate, "4");
    enter();
    QCOMPARE(c->integer("编号"), 4);
    QCOMPARE(control<QLineEdit>(w.panel, "cinput3")->text(), QString("丁"));
    QCOMPARE(control<QLineEdit>(w.panel, "cinput13")->text(), QString("60"));
    QCOMPARE(control<QLabel>(w.panel, "priceUnit")->text(), QString("万元"));
    locate->clear();
    QTest::keyClicks(locate, "99");
    enter();
    QCOMPARE(w.messages.last(), QString("没有找到与“99”相符的客户（按客户编号、姓名或电话查找）。"));
    QCOMPARE(c->integer("编号"), 4);

    // A refused value keeps the boxes as typed and stores nothing.
    w.messages.clear();
    control<QLineEdit>(w.panel, "cinput12")->setText("90");
    control<QPushButton>(w.panel, "customerModify")->click();
    QCOMPARE(w.messages.last(), QString("价格下限（90）不能大于价格上限（60）"));
    QCOMPARE(control<QLineEdit>(w.panel, "cinput12")->text(), QString("90"));
    QCOMPARE(w.db.scalar("select 价格下限 from customer where 编号 = 4"), QString("<null>"));

    control<QLineEdit>(w.panel, "cinput12")->setText("40");
    control<QPushButton>(w.panel, "customerModify")->click();
    QCOMPARE(w.db.scalar("select 价格下限 from customer where 编号 = 4"), QString("40"));
    QCOMPARE(c->integer("编号"), 4);

    // Delete asks first; "no" keeps the customer.
    w.messages.clear();
    w.messages.answers = {false};
    control<QPushButton>(w.panel, "customerDelete")->click();
    QCOMPARE(w.messages.texts(), QStringList{"确实要删除客户 4（丁）吗？"});
    QCOMPARE(w.db.scalar("select count(*) from customer"), QString("8"));
    control<QPushButton>(w.panel, "customerDelete")->click();
    QCOMPARE(w.db.scalar("select count(*) from customer where 编号 = 4"), QString("0"));
    QCOMPARE(w.db.scalar("select count(*) from customer"), QString("7"));
}

void CustomersTest::locateByNumberNameOrPhone_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("byNameDescending"); // the grid sorted by 姓名, descending
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<qint64>>("hits"); // the customer after each Enter; none: not found

    const QString admin = ui::operatorRole::kAdministrator;
    // The number's customer first, then those whose telephone holds it, then back to the first.
    QTest::newRow("number, then its digits in telephones") << admin << false << "4" << QList<qint64>{4, 9, 12, 4};
    QTest::newRow("number of a lone hit stays") << admin << false << "10" << QList<qint64>{10, 10};
    QTest::newRow("part of a name, next and wrap") << admin << false << "张" << QList<qint64>{9, 11, 9};
    QTest::newRow("telephone digits without its separators") << admin << false << "05718765" << QList<qint64>{9, 11, 9};
    QTest::newRow("telephone digits across a space") << admin << false << "87654321" << QList<qint64>{9, 9};
    QTest::newRow("telephone as written") << admin << false << "8765-0000" << QList<qint64>{11};
    QTest::newRow("Latin letters in either case") << admin << false << "TOM" << QList<qint64>{10, 12, 10};
    QTest::newRow("in the grid's order") << admin << true << "tom" << QList<qint64>{12, 10, 12};
    QTest::newRow("nothing found") << admin << false << "王" << QList<qint64>{};
    QTest::newRow("no such number") << admin << false << "99" << QList<qint64>{};
    QTest::newRow("wildcards taken literally") << admin << false << "_" << QList<qint64>{};
    QTest::newRow("the ordinary user") << QString(ui::operatorRole::kOrdinaryUser) << false << "张" << QList<qint64>{9, 11, 9};
}

// A returning customer found from the locate box by number, by a part of the name or by the
// telephone, Enter again going on to the next; the boxes and the grid follow.
void CustomersTest::locateByNumberNameOrPhone()
{
    QFETCH(QString, role);
    QFETCH(bool, byNameDescending);
    QFETCH(QString, typed);
    QFETCH(QList<qint64>, hits);
    Workspace w(role, true,
                {customer("张伟", "买卖", {{"电话", "0571-8765 4321"}}), customer("Tom Lee", "买卖", {{"电话", "13900001111"}}),
                 customer("张小红", "租赁", {{"电话", "(0571)8765-0000"}}), customer("李tom", "买卖", {{"电话", "0574-1234"}})});
    VERIFY_SET_UP(w);
    DataSet *c = w.customers();
    auto *grid = w.child<ui::DataGrid>("customerGrid");
    if (byNameDescending) {
        QHeaderView *header = grid->horizontalHeader();
        const int column = c->columnIndex("姓名");
        const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
        QCOMPARE(c->sortColumn(), QString("姓名"));
        QVERIFY(c->sortDescending());
    }
    auto *locate = w.child<QLineEdit>("customerLocate");
    locate->setFocus();
    testing::typeText(locate, typed);
    QCOMPARE(locate->text(), typed);
    const qint64 before = c->integer("编号");
    if (hits.isEmpty()) {
        enter();
        QCOMPARE(w.messages.texts(), QStringList{"没有找到与“" + typed + "”相符的客户（按客户编号、姓名或电话查找）。"});
        QCOMPARE(c->integer("编号"), before);
        return;
    }
    QList<qint64> found;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        enter();
        found << c->integer("编号");
        // The boxes show the customer found, and the grid stands on it.
        QCOMPARE(w.child<QLineEdit>("customerNumber")->text(), QString::number(found.last()));
        QCOMPARE(w.child<QLineEdit>("cinput3")->text(), c->text("姓名"));
        QCOMPARE(grid->currentIndex().row(), c->position());
    }
    QCOMPARE(found, hits);
    QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
    QCOMPARE(focused(), QString("customerLocate"));
}

// Customer 4 located by its number, and a text typed over one of its boxes.
void locateAndType(const Workspace &w, const QString &box, const QString &text)
{
    auto *locate = control<QLineEdit>(w.panel, "customerLocate");
    locate->setFocus();
    QTest::keyClicks(locate, "4");
    enter();
    auto *edit = control<QLineEdit>(w.panel, box);
    edit->setFocus();
    edit->selectAll();
    testing::typeText(edit, text);
}

// A customer changed at another desk after the boxes showed it: 修改 is refused and the comparison
// opens; cancelled, nothing is stored and the boxes keep what was typed, and 修改 again compares
// again instead of writing over the other desk's change.
void CustomersTest::modifyOfCustomerChangedAtAnotherDesk()
{
    Workspace w;
    VERIFY_SET_UP(w);
    locateAndType(w, "cinput13", "80");
    QCOMPARE(testing::runOtherDesk({"change", "customer", "4", "电话", "12345"}).code, 0);
    w.messages.clear();
    testing::MergeSeen cancelled;
    testing::answerMerge(&cancelled, {}, false);
    control<QPushButton>(w.panel, "customerModify")->click();
    QVERIFY(cancelled.opened);
    QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
    QCOMPARE(w.db.scalar("select 价格上限 from customer where 编号 = 4"), QString("60"));
    QCOMPARE(control<QLineEdit>(w.panel, "cinput13")->text(), QString("80"));

    testing::MergeSeen saved;
    testing::answerMerge(&saved, {});
    control<QPushButton>(w.panel, "customerModify")->click();
    QVERIFY(saved.opened);
    QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
    QCOMPARE(w.db.scalar("select 价格上限 from customer where 编号 = 4"), QString("80"));
    QCOMPARE(w.db.scalar("select 电话 from customer where 编号 = 4"), QString("12345"));
    QCOMPARE(control<QLineEdit>(w.panel, "cinput4")->text(), QString("12345"));
}

void CustomersTest::modifyMergesWithAnotherDesk_data()
{
    QTest::addColumn<QString>("theirColumn");
    QTest::addColumn<QString>("theirValue");
    QTest::addColumn<int>("choice"); // for 价格上限 when both desks changed it: 0 this desk's, 1 the other's
    QTest::addColumn<QString>("price"); // 价格上限 stored in the end
    QTest::newRow("different columns") << "电话" << "12345" << -1 << "80";
    QTest::newRow("same column, this desk's chosen") << "价格上限" << "70" << 0 << "80";
    QTest::newRow("same column, the other's chosen") << "价格上限" << "70" << 1 << "70";
}

// Two desks change customer 4: the comparison shows each column as loaded, as the other desk
// stored it and as typed here; only a column both changed asks for a choice, and the save keeps
// what the other desk changed.
void CustomersTest::modifyMergesWithAnotherDesk()
{
    QFETCH(QString, theirColumn);
    QFETCH(QString, theirValue);
    QFETCH(int, choice);
    QFETCH(QString, price);
    Workspace w;
    VERIFY_SET_UP(w);
    locateAndType(w, "cinput13", "80");
    QCOMPARE(testing::runOtherDesk({"change", "customer", "4", theirColumn, theirValue}).code, 0);
    w.messages.clear();
    testing::MergeSeen seen;
    testing::answerMerge(&seen, {{"价格上限", choice}});
    control<QPushButton>(w.panel, "customerModify")->click();
    QVERIFY(seen.opened);
    QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
    QCOMPARE(seen.headers, (QStringList{"调出时", "另一工作站保存的", "你输入的", "保存"}));
    const bool both = theirColumn == "价格上限";
    QCOMPARE(seen.choices, both ? QStringList{"价格上限"} : QStringList());
    QCOMPARE(seen.saveEnabledAtFirst, !both);
    const testing::MergeRow priceRow = seen.rows.value("价格上限");
    QCOMPARE(priceRow.loaded, QString("60"));
    QCOMPARE(priceRow.theirs, both ? theirValue : QString("60"));
    QCOMPARE(priceRow.yours, QString("80"));
    if (!both) {
        QCOMPARE(priceRow.saved, QString("你输入的"));
        const testing::MergeRow theirRow = seen.rows.value(theirColumn);
        QCOMPARE(theirRow.loaded, QString("0571-8888"));
        QCOMPARE(theirRow.yours, QString("0571-8888"));
        QCOMPARE(theirRow.saved, QString("另一工作站的"));
    }
    QCOMPARE(seen.rows.value("姓名").saved, QString());

    QCOMPARE(w.db.scalar("select 价格上限 from customer where 编号 = 4"), price);
    if (!both)
        QCOMPARE(w.db.scalar(QString("select \"%1\" from customer where 编号 = 4").arg(theirColumn)), theirValue);
    QCOMPARE(control<QLineEdit>(w.panel, "cinput13")->text(), price);
}

void CustomersTest::typingSurvivesAnotherDesk_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("changed") << false;
    QTest::newRow("deleted") << true;
}

// While the operator types into customer 4's boxes, another desk changes or deletes it and this
// desk follows within a second or two: the boxes keep what was typed, the red note tells, a
// change is compared on 修改 and a deletion offers to add the boxes as a new customer. Until
// something is typed the boxes follow the other desk.
void CustomersTest::typingSurvivesAnotherDesk()
{
    QFETCH(bool, deleted);
    Workspace w;
    VERIFY_SET_UP(w);
    w.module->followOtherDesks();
    locateAndType(w, "cinput16", "");
    auto *note = control<QLabel>(w.panel, "changedNote");
    QCOMPARE(testing::runOtherDesk({"change", "customer", "4", "地区", "城北"}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>(w.panel, "cinput7")->text(), QString("城北"), 5000);
    QVERIFY(!note->isVisible());

    auto *remark = control<QLineEdit>(w.panel, "cinput16");
    remark->setFocus();
    testing::typeText(remark, "本站输入的");
    QCOMPARE(testing::runOtherDesk(deleted ? QStringList{"delete", "customer", "4"} : QStringList{"change", "customer", "4", "电话", "12345"}).code, 0);
    QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), 5000);
    QVERIFY2(note->text().contains(deleted ? "删除" : "修改过") && note->text().contains("客户 4"), qPrintable(note->text()));
    QCOMPARE(remark->text(), QString("本站输入的"));
    QCOMPARE(control<QLineEdit>(w.panel, "cinput3")->text(), QString("丁"));
    QCOMPARE(control<QLineEdit>(w.panel, "cinput4")->text(), QString("0571-8888"));
    QCOMPARE(control<QLineEdit>(w.panel, "customerNumber")->text(), QString("4"));

    w.messages.clear();
    if (deleted) {
        w.messages.answers = {true};
        control<QPushButton>(w.panel, "customerModify")->click();
        QCOMPARE(w.messages.entries.size(), 1);
        QVERIFY2(w.messages.last().startsWith("客户 4 已被另一工作站删除（") && w.messages.last().endsWith("要把框中的内容作为新客户添加吗？"),
                 qPrintable(w.messages.last()));
        QCOMPARE(w.db.scalar("select count(*) from customer where 编号 = 4"), QString("0"));
        QCOMPARE(w.db.scalar("select 姓名 || 地区 || 备注 from customer where 编号 = 9"), QString("丁城北本站输入的"));
        QCOMPARE(control<QLineEdit>(w.panel, "customerNumber")->text(), QString("9"));
    } else {
        testing::MergeSeen seen;
        testing::answerMerge(&seen, {});
        control<QPushButton>(w.panel, "customerModify")->click();
        QVERIFY(seen.opened);
        QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
        QCOMPARE(w.db.scalar("select 电话 || 备注 from customer where 编号 = 4"), QString("12345本站输入的"));
        QCOMPARE(control<QLineEdit>(w.panel, "cinput4")->text(), QString("12345"));
    }
    QVERIFY(!note->isVisible());
}

void CustomersTest::ordinaryUserLooksAndMatches()
{
    Workspace w(ui::operatorRole::kOrdinaryUser);
    VERIFY_SET_UP(w);
    for (const char *name : {"customerNew", "customerAdd", "customerModify", "customerDelete"})
        QVERIFY2(!control<QPushButton>(w.panel, name)->isEnabled(), name);
    QVERIFY(control<QToolButton>(w.form.get(), "ToolButton9")->isEnabled());
    // Enter from the last box skips the closed commands.
    control<QWidget>(w.panel, "cinput2")->setFocus();
    enter();
    QCOMPARE(focused(), QString("customerMatch"));

    // 庚 wishes for a flat in 阳光…: the listings' places are kept from this operator, so they
    // neither show nor choose: every own flat for sale fits.
    w.customers()->findKey(qint64(7));
    enter();
    auto *grid = control<ui::DataGrid>(w.panel, "matchGrid");
    DataSet *matches = grid->dataSource()->dataSet();
    QCOMPARE(keysOf(*matches, "中介编号"), (QList<qint64>{1, 2, 3, 7}));
    for (const char *hidden : {"地区", "地点", "位置", "联系人", "联系电话", "数据性质", "共享"})
        QVERIFY2(matches->columnIndex(hidden) < 0, hidden);
    QVERIFY(matches->columnIndex("房型") >= 0);
    QCOMPARE(w.db.scalar("select count(*) from customer"), QString("8"));

    // The entry panel is closed to this operator: the listing chosen shows as a search result.
    matches->first();
    grid->setFocus();
    enter();
    QCOMPARE(w.form->currentPanel(), workspace::Panel::Search);
    QCOMPARE(w.module->housequery1->recordCount(), 1);
    QCOMPARE(w.module->housequery1->integer("中介编号"), 1);
    QVERIFY(w.module->housequery1->columnIndex("房型室") >= 0);
    for (const char *hidden : {"地区", "地点", "联系电话", "数据性质"})
        QVERIFY2(w.module->housequery1->columnIndex(hidden) < 0, hidden);
}

void CustomersTest::dealtListingsComeLastMarked()
{
    Workspace w;
    VERIFY_SET_UP(w);
    addDeal(1);
    addDeal(1);
    addDeal(6); // a let flat: another trade type
    addDeal(40); // no such listing
    // 乙 wishes for any flat for sale: 1, 2, 3 and 7 of the office's own, 4 shared.
    QVERIFY(w.customers()->findKey(qint64(2)));
    QTest::mouseClick(control<QPushButton>(w.panel, "customerMatch"), Qt::LeftButton);
    QVERIFY(w.messages.entries.isEmpty());
    auto *grid = control<ui::DataGrid>(w.panel, "matchGrid");
    DataSet *matches = grid->dataSource()->dataSet();
    QCOMPARE(keysOf(*matches, "中介编号"), (QList<qint64>{2, 3, 7, 1}));
    QCOMPARE(control<QLabel>(w.panel, "matchCount")->text(), QString("匹配房源：4 套（客户 2 乙），其中 1 套已成交，列在最后"));
    // The mark stands next to the number.
    const int dealt = matches->columnIndex("成交");
    QCOMPARE(grid->horizontalHeader()->visualIndex(dealt), 1);
    QCOMPARE(grid->model()->headerData(dealt, Qt::Horizontal).toString(), QString("成交"));
    QStringList marks;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        marks << grid->model()->index(row, dealt).data().toString();
    QCOMPARE(marks, (QStringList{"", "", "", "已成交"}));

    // With the shared listings: the dealt one still after them.
    QTest::mouseClick(control<QCheckBox>(w.panel, "matchShared"), Qt::LeftButton);
    QCOMPARE(keysOf(*matches, "中介编号"), (QList<qint64>{2, 3, 7, 4, 1}));
    QCOMPARE(grid->horizontalHeader()->visualIndex(dealt), 1);
    // None dealt: the count says nothing of deals.
    QVERIFY(w.customers()->findKey(qint64(5)));
    QTest::mouseClick(control<QPushButton>(w.panel, "customerMatch"), Qt::LeftButton);
    QCOMPARE(keysOf(*matches, "中介编号"), (QList<qint64>{8}));
    QCOMPARE(control<QLabel>(w.panel, "matchCount")->text(), QString("匹配房源：1 套（客户 5 戊）"));
}

void CustomersTest::matchDialogGoesToTheCustomer()
{
    Workspace w;
    VERIFY_SET_UP(w);
    w.form->showPanel(workspace::Panel::Entry);
    w.module->inputtable->findKey(qint64(3));
    // The entry panel's button runs the match of its current listing.
    QTimer::singleShot(0, [&w] {
        auto *dialog = qobject_cast<customers::CustomerMatchDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("matchcustomerform"));
        QCOMPARE(dialog->matchCount(), 3); // 甲, 乙, 己
        auto *grid = control<ui::DataGrid>(dialog, "matchCustomerGrid");
        const QRect cell = grid->visualRect(grid->model()->index(2, 1));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    });
    control<QPushButton>(w.form->panel(workspace::Panel::Entry), "matchCustomersButton")->click();
    QCOMPARE(w.form->currentPanel(), workspace::Panel::Customers);
    QCOMPARE(w.customers()->integer("编号"), 6);
    QCOMPARE(control<QLineEdit>(w.panel, "cinput3")->text(), QString("己"));

    // From the search panel, for its current result; closing chooses no one.
    w.form->showPanel(workspace::Panel::Search);
    data::DataSet *result = w.module->housequery1;
    result->setSql("select * from house where 中介编号 = 8");
    result->open();
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<customers::CustomerMatchDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->matchCount(), 1);
        control<QPushButton>(dialog, "matchCustomerClose")->click();
    });
    control<QPushButton>(w.form->panel(workspace::Panel::Search), "matchCustomersButton")->click();
    QCOMPARE(w.form->currentPanel(), workspace::Panel::Search);
    QCOMPARE(w.customers()->integer("编号"), 6);
}

// The ordinary user's match dialog matches as that role may: without the listing's district and place.
void CustomersTest::ordinaryUsersMatchDialogKeepsTheHiddenPlace()
{
    Workspace w(ui::operatorRole::kOrdinaryUser);
    VERIFY_SET_UP(w);
    const QList<qint64> asOrdinary = matchedCustomers(3, data::rights::Role::OrdinaryUser);
    QVERIFY(asOrdinary != matchedCustomers(3)); // else the case shows nothing
    w.form->showPanel(workspace::Panel::Search);
    data::DataSet *result = w.module->housequery1;
    result->setSql("select * from house where 中介编号 = 3");
    result->open();
    std::optional<QList<qint64>> shown;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<customers::CustomerMatchDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        shown = keysOf(*control<ui::DataGrid>(dialog, "matchCustomerGrid")->dataSource()->dataSet(), "编号");
        control<QPushButton>(dialog, "matchCustomerClose")->click();
    });
    control<QPushButton>(w.form->panel(workspace::Panel::Search), "matchCustomersButton")->click();
    QVERIFY(shown);
    QCOMPARE(*shown, asOrdinary);
}

void CustomersTest::toolButtonAndMenuShowThePanel()
{
    testing::TestDb db;
    ui::operatorRole::setRole(ui::operatorRole::kAdministrator);
    data::TDataModule2 module;
    shell::Tmainform main;
    main.setDataModule(&module);
    main.show();
    // "客户需求" comes after 政策法规 in "房源管理".
    const QList<QAction *> items = main.N8->actions();
    QCOMPARE(items.indexOf(main.N30) - 1, items.indexOf(main.N15));
    QCOMPARE(main.N30->text(), QString("客户需求(&C)"));
    main.N30->trigger();
    QVERIFY(main.houseform());
    QCOMPARE(main.houseform()->currentPanel(), workspace::Panel::Customers);
    QCOMPARE(main.houseform()->panel(workspace::Panel::Customers)->objectName(), QString("customerpanel"));

    main.houseform()->showPanel(workspace::Panel::Search);
    auto *button = control<QToolButton>(main.houseform(), "ToolButton9");
    QCOMPARE(button->text(), QString("客源(&8)"));
    button->click();
    QCOMPARE(main.houseform()->currentPanel(), workspace::Panel::Customers);
}

// --- the command and the versions ---------------------------------------------------------------

namespace {

using testing::Run;

Run agencydb(const QStringList &args)
{
    return testing::runAgencydb(args);
}

// Empty lines are skipped, so the line break at the end of the output adds no empty key.
QStringList firstFields(const QString &out)
{
    QStringList keys;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
        keys << line.section('\t', 0, 0);
    return keys;
}

} // namespace

void CustomersTest::matchCommand()
{
    testing::TestDb db;
    addListings(kListings);
    addCustomers(officeCustomers());
    data::db::disconnectAll();
    db.exec("update house set 房型 = '421' where 中介编号 = 3");

    Run r = agencydb({"match", "--customer", "1"});
    QCOMPARE(r.code, 0);
    QCOMPARE(firstFields(r.out), QStringList{"3"});
    // The layout reads as in the window's grid; the stored counts stay as they are.
    QVERIFY2(r.out.startsWith("3\t城东区\t文化路\t居住用房\t4室2厅1卫\t"), qPrintable(r.out));
    QCOMPARE(db.scalar("select 房型 from house where 中介编号 = 3"), QString("421"));
    r = agencydb({"match", "--customer", "1", "--shared"});
    QCOMPARE(firstFields(r.out), (QStringList{"3", "4"}));
    QVERIFY2(r.err.contains("2 套房源符合客户 1 的需求"), qPrintable(r.err));
    r = agencydb({"match", "--listing", "3"});
    QCOMPARE(r.code, 0);
    QCOMPARE(firstFields(r.out), (QStringList{"1", "2", "6"}));
    QVERIFY2(r.out.startsWith("1\t甲\t0571-8888\t2004/3/7\t"), qPrintable(r.out));

    // A listing with a deal comes last, marked in the last field.
    addDeal(3);
    data::db::disconnectAll();
    r = agencydb({"match", "--customer", "1", "--shared"});
    QCOMPARE(r.code, 0);
    QCOMPARE(firstFields(r.out), (QStringList{"4", "3"}));
    QVERIFY2(r.out.endsWith("\t已成交\n") && !r.out.section('\n', 0, 0).endsWith("已成交"), qPrintable(r.out));
    QVERIFY2(r.err.contains("2 套房源符合客户 1 的需求，其中 1 套已成交，列在最后"), qPrintable(r.err));

    r = agencydb({"match", "--listing", "99"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("没有中介编号为 99 的房源"), qPrintable(r.err));
    r = agencydb({"match", "--customer", "x"});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("编号应为正整数"), qPrintable(r.err));
    r = agencydb({"match", "--listing", "3", "--shared"});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("用法"), qPrintable(r.err));
}

// A database as the first version's `agencydb init` made it: no customer table, no matching
// indexes, no version record (and on the server, none of version 2's changes either).
void CustomersTest::upgradeFromVersionOne()
{
    testing::TestDb db;
    addListings(kListings);
    data::db::disconnectAll();
    // The customer table takes its own index with it, so only the two indexes on the house table
    // are dropped by name.
    db.exec("drop table customer");
    db.exec("drop index house_sale_match");
    db.exec("drop index house_rent_match");
    db.exec("drop table schema_version");
    // Only on the server do the tables without a key have this extra column, so only there is it
    // taken away again.
    if (db.isPostgreSQL())
        for (const data::schema::Table &t : data::schema::tables())
            if (t.key.isEmpty())
                db.exec(QString("alter table \"%1\" drop column agency_row").arg(t.name));
    data::db::disconnectAll();

    // This program will not work on it until it is brought up.
    try {
        // An ordinary connection checks the version and refuses the database, with a message that
        // names the command to run. Reaching the line after it means that the check did not work.
        data::db::connect(kConn);
        QFAIL("a database of version 1 should be refused");
    } catch (const data::DatabaseError &e) {
        QCOMPARE(e.fault(), data::Fault::OlderSchema);
        QVERIFY2(e.message().contains("agencydb upgrade"), qPrintable(e.message()));
    }
    data::db::disconnectAll();

    const Run r = agencydb({"upgrade"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("客户需求表"), qPrintable(r.out));
    // One run goes through all the steps up to the newest version. Comparing with latest() keeps
    // the test valid when a step is added.
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(data::version::latest()));
    // The two engines list their indexes in different catalogs. The three names have to be there
    // on both, including customer_match, which went with the table.
    const QString indexes = db.isPostgreSQL()
        ? db.scalar("select count(*) from pg_indexes where indexname in ('customer_match', 'house_sale_match', 'house_rent_match')")
        : db.scalar("select count(*) from sqlite_master where name in ('customer_match', 'house_sale_match', 'house_rent_match')");
    QCOMPARE(indexes, QString("3"));
    data::db::disconnectAll();

    // The customers work on the upgraded database as on a new one.
    addCustomers(officeCustomers());
    QCOMPARE(matchedCustomers(3), (QList<qint64>{1, 2, 6}));
    QCOMPARE(matchedListings(*customers::customerWish(kConn, 1), false), QList<qint64>{3});
    // Upgrading again finds nothing to do.
    data::db::disconnectAll();
    // A second upgrade succeeds and changes nothing, so running it on a database that is already
    // current does no harm.
    const Run again = agencydb({"upgrade"});
    QCOMPARE(again.code, 0);
    QVERIFY2(again.out.contains("不需要升级"), qPrintable(again.out));
}

// A program of an earlier version meets a database of this one: it must refuse it.
void CustomersTest::newerDatabaseIsRefused()
{
    testing::TestDb db;
    data::db::disconnectAll();
    // A list without its last step plays the part of the earlier program.
    QList<data::version::Step> earlier = data::version::steps();
    earlier.removeLast();
    // Makes sure that dropping a step really lowers the version; otherwise the refusal below would
    // prove nothing.
    QVERIFY(data::version::latest(earlier) < data::version::latest());
    data::db::connectForCreate("older");
    try {
        data::version::upgrade("older", earlier);
        QFAIL("a program of an earlier version should refuse the database");
    } catch (const data::DatabaseError &e) {
        QCOMPARE(e.fault(), data::Fault::NewerSchema);
        QVERIFY2(e.message().contains(QString("第 %1 版").arg(data::version::latest())) && e.message().contains("新版的程序"),
                 qPrintable(e.message()));
    }
    // The refused upgrade must not write its own lower version into the record.
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(data::version::latest()));
}

// These tests show real windows and use the clipboard, so they need a full widget application.
QTEST_MAIN(CustomersTest)
#include "tst_customers.moc"
