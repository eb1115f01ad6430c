// The listing search: statements and results on a small fixture of listings, and the search
// panel driven through its controls: position label, DataNature names, the ordinary user's
// blank boxes, a bad layout text and the keyboard path; and the text index the search reads, which
// finds what reading every row finds and stays right whatever stores the rows.

#include "common/pinyin.h"
#include "data/appender.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/querytext.h"
#include "data/schema.h"
#include "data/setup.h"
#include "workspace/housefrm.h"
#include "listings/listingsearch.h"
#include "listings/searchpanel.h"
#include "support/agencydb.h"
#include "support/controls.h"
#include "support/testdb.h"
#include "ui/datasource.h"
#include "ui/dbcontrols.h"
#include "ui/keyboard.h"
#include "ui/operatorrole.h"

#include "ui/datagrid.h"

#include <QComboBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QToolButton>
#include <QUrl>
#include <QtTest>
#include <memory>

using common::DataError;
using listings::ListingSearch;
using listings::SearchPanel;
using Keys = QList<qint64>;

namespace {

using testing::control;

// Checks which listings a search finds by comparing keys. addFixture writes kFixture into the
// house table, a search runs either straight through runSearch or through the buttons and keys of
// a SearchPanel, and keysOf turns the result into a sorted list of keys. A test that touches the
// store declares a TestDb first, then connects with data::db::connect or builds a TDataModule2,
// and writes rows after that. A test with a _data partner runs once for each row the partner adds.
// Expected keys are places in kFixture counted from 1, so inserting or reordering a listing
// changes the expectations of many tests.
struct Listing {
    const char *trade, *nature, *use, *storey, *layout, *kind;
};

// Keys 1..8 in this order. Every listing has location and contact data.
const Listing kFixture[] = {
    {"买卖", "1", "居住用房", "3", "32", "新房"},   // 1
    {"买卖", "0", "居住用房", "5", "41", "二手房"}, // 2
    {"买卖", "2", "办公用房", "3", "32", "新房"},   // 3
    {"买卖", "", "居住用房", "3", "32", "新房"},    // 4: no DataNature
    {"租赁", "1", "居住用房", "3", "32", "二手房"}, // 5
    {"租赁", "2", "营业用房", "1", "11", "新房"},   // 6
    {"买卖", "1", "办公用房", "3", "31", "二手房"}, // 7
    {"租赁", "0", "居住用房", "2", "21", "新房"},   // 8
};

// Appends the listings through the data set, one post for each, so that they take keys 1 to 8 in
// the order of kFixture. This needs an empty house table and an open connection, so call it once
// after the connection is made.
void addFixture()
{
    std::unique_ptr<data::DataSet> h(data::DataSet::table(QStringLiteral("house"), QStringLiteral("house")));
    h->open();
    int n = 0;
    for (const Listing &l : kFixture) {
        ++n;
        h->append();
        // Of the Boolean columns only 水 is set to true. noMatch relies on this: its check box is
        // ticked for a listing and must be cleared when there is none.
        for (const data::schema::Column *c : data::schema::listingFields())
            if (c->type == data::schema::Type::Boolean)
                h->setBool(c->name, c->name == QStringLiteral("水"));
        h->setText("交易类型", l.trade);
        h->setText("数据性质", l.nature);
        h->setText("房屋用途", l.use);
        h->setText("层次", l.storey);
        // The two digits of the layout go to separate columns and also into a three-digit text.
        // For "32" the columns 房型室 and 房型厅 get "3" and "2", and 房型 gets "321".
        h->setText("房型室", QString(QChar(l.layout[0])));
        h->setText("房型厅", QString(QChar(l.layout[1])));
        h->setText("房型", QString::fromLatin1(l.layout) + "1");
        h->setText("房屋类型", l.kind);
        h->setText("地区", QStringLiteral("东城区"));
        // The number in the place equals the key, so a test can tell a listing by its place: key 5
        // stands at 花园小区5号.
        h->setText("地点", QStringLiteral("花园小区%1号").arg(n));
        h->setText("位置", QStringLiteral("3单元"));
        h->setText("联系人", QStringLiteral("王先生"));
        h->setText("联系电话", QStringLiteral("88001234"));
        h->setText("BP机", QStringLiteral("1280001"));
        h->setText("email", QStringLiteral("wang@example.com"));
        h->setText("提供者帐号", QStringLiteral("A001"));
        h->post();
    }
}

// Walks the whole data set and sorts the keys, so the comparison does not depend on the order in
// which the store returns rows. The walk moves the cursor, so check a position or a label that
// depends on it before calling this. An empty result gives an empty list.
Keys keysOf(data::DataSet *ds)
{
    Keys keys;
    for (ds->first(); ds->isOpen() && !ds->isEmpty() && !ds->eof(); ds->next())
        keys << ds->integer("中介编号");
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Each default is the caption of its box, and a box that still holds its caption sets no
// condition. A test therefore passes captions for the boxes it leaves alone, up to the one it
// wants to fill.
ListingSearch make(const QString &trade, bool shared, const QString &use = "房屋用途", const QString &storey = "层次",
                   const QString &layout = "房型", const QString &kind = "房屋类型")
{
    return {trade, shared, {use, "房屋用途"}, {storey, "层次"}, {layout, "房型"}, {kind, "房屋类型"}};
}

// A panel over the data module's result, as the workspace builds it.
struct PanelFixture {
    // The order of these members matters: source takes its data set from module, and panel takes
    // the addresses of both. They are destroyed in reverse, so the panel goes before the things it
    // points to.
    data::TDataModule2 module;
    ui::DataSource source{module.housequery1};
    SearchPanel panel{&module, &source, nullptr};
    PanelFixture() { panel.resize(1024, 700); panel.show(); }
    data::DataSet *result() const { return module.housequery1; }
    // The navigator's buttons are fetched afresh on each call, which lets a test ask for the
    // enabled state after every move.
    QToolButton *nav(ui::DBNavigator::Button b) const { return control<ui::DBNavigator>(&panel, "DBNavigator1")->button(b); }
    QString label() const { return control<QLabel>(&panel, "numberlabel")->text(); }
};

// Text typed into a box as an input method commits it (Chinese is never a key of its own).
void typeText(QLineEdit *edit, const QString &text)
{
    // The event is sent straight to the edit and handled before sendEvent returns, so the text is
    // in the box when the function ends. Nothing is pressed afterwards; a caller that wants a
    // search at once sends Return itself.
    edit->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(edit, &commit);
}

// Changes a listing as the grid changes a row: its pinyin forms follow its new values.
void changeListing(qint64 key, const QList<QPair<const char *, QString>> &values)
{
    std::unique_ptr<data::DataSet> h(data::DataSet::table(QStringLiteral("house"), QStringLiteral("house")));
    h->open();
    QVERIFY(h->findKey(key));
    h->edit();
    for (const auto &[column, value] : values)
        h->setText(column, value);
    h->post();
}

// The text typed into 包含文字, as keys or committed by an input method, then Enter: the last
// search, which is the sale quick search at first.
void searchText(SearchPanel *panel, const QString &text, bool chinese)
{
    auto *edit = control<QLineEdit>(panel, "textBox");
    if (chinese) {
        typeText(edit, text);
    } else {
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
    QTest::keyClick(edit, Qt::Key_Return);
}

const QString kNoMatch = QStringLiteral("未找到符合当前条件的记录，请换个条件试试！");

// The panel's search runs on a worker: its result is shown a moment later.
bool searched(const SearchPanel *panel)
{
    return QTest::qWaitFor([panel] { return !panel->isSearching(); });
}

// --- the text index: words of every kind, whatever stores the rows (a data set, another
// program's SQL, a bulk load, the upgrade, a restore) ---

// 地区, 地点, 位置, 联系人, 联系电话, 备注说明 of listings 1, 2, ...
const QStringList kTexts[] = {
    {"城南区", "和平里小区", "26号楼B座303", "薛丽", "13800138000", "近地铁"},
    {"城北区", "湖畔花园", "3单元", "O'Neil", "010-8800", "50%首付 \"学区房\""},
    {"重庆", "解放碑", "5_0号", "Müller", "88001234", "Loft 公寓"},
    {"城南区", "村口", "一单元", "刘", "1380", "带花园"}, // then 𠀀村口 and 刘䶮, see addListings
    {"", "", "", "", "", "a\\b 反斜杠"},
    {"CITY", "Ωmega street", "ΣΑ", "王先生", "", "和平"},
};

void addTextFixture(const testing::TestDb &db)
{
    std::unique_ptr<data::DataSet> h(data::DataSet::table(QStringLiteral("house"), QStringLiteral("house")));
    h->open();
    for (const QStringList &texts : kTexts) {
        h->append();
        for (const data::schema::Column *c : data::schema::listingFields())
            if (c->type == data::schema::Type::Boolean)
                h->setBool(c->name, false);
        h->setText("交易类型", "买卖");
        h->setText("数据性质", "1");
        for (int i = 0; i < texts.size(); ++i)
            h->setText(data::schema::kTextColumns[i], texts[i]);
        h->post();
    }
    // Characters outside GBK, stored by a program that takes them.
    db.exec("update house set 地点 = '𠀀村口', 联系人 = '刘䶮' where 中介编号 = 4");
}

// What the search panel finds for the text.
Keys foundByText(const QString &text)
{
    listings::ListingSearch search{"买卖", false, {}, {}, {}, {}};
    search.text = text;
    std::unique_ptr<data::DataSet> q(data::DataSet::query("house"));
    listings::runSearch(q.get(), search);
    return keysOf(q.get());
}

// What reading every row finds: every word is in one of the six columns (the letters A to Z in
// either case) or begins a word of the pinyin forms; or, for pinyin typed in syllables, the word
// they spell together is.
Keys foundByScan(const QString &text)
{
    const data::Dialect dialect = data::Dialect::ofAlias();
    std::unique_ptr<data::DataSet> q(data::DataSet::query("house"));
    QList<std::pair<QString, QString>> values;
    auto word = [&](const QString &w) {
        QStringList any;
        for (const QString &column : data::schema::kTextColumns) {
            const QString name = QStringLiteral("c%1").arg(values.size());
            any << dialect.contains(column, name);
            values << std::pair{name, data::Dialect::containsPattern(w)};
        }
        if (const QString key = common::pinyin::typedKey(w); !key.isEmpty()) {
            const QString name = QStringLiteral("c%1").arg(values.size());
            any << QStringLiteral("%1 like :%2").arg(data::schema::kPinyinColumn, name);
            values << std::pair{name, "% " + key + "%"};
        }
        return "(" + any.join(" or ") + ")";
    };
    const QStringList words = listings::typedWords(text);
    QStringList all;
    for (const QString &w : words)
        all << word(w);
    QString where = "(" + all.join(" and ") + ")";
    if (const QString key = common::pinyin::typedKey(text); words.size() > 1 && !key.isEmpty())
        where += " or " + word(key);
    q->setSql(QStringLiteral("select 中介编号 from house where ") + where);
    for (const auto &[name, value] : values)
        q->bindText(name, value);
    q->open();
    return keysOf(q.get());
}

// The engine's plan of the search for the text, one line a step.
QString planOf(const QString &text)
{
    listings::ListingSearch search{"买卖", false, {}, {}, {}, {}};
    search.text = text;
    const listings::SearchStatement s = listings::buildSearch(search);
    const data::QueryText query(s.sql);
    QVariantList values;
    for (int occurrence : query.occurrences())
        for (const listings::SearchStatement::Parameter &p : s.parameters)
            if (p.name == query.parameterNames().at(occurrence))
                values << p.value;
    data::db::Connection db = data::db::connect("house");
    const bool server = data::db::dialect(db).engine() == data::Engine::PostgreSQL;
    if (server) // a few rows are read faster whole: the plan of many is wanted
        data::db::execute(db, "SET enable_seqscan = off", {});
    data::db::Rows plan = data::db::execute(db, (server ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + query.positional(), values);
    QStringList lines;
    while (plan.next())
        lines << plan.value(server ? 0 : 3).toString();
    if (server)
        data::db::execute(db, "SET enable_seqscan = on", {});
    return lines.join('\n');
}

} // namespace

// Lets a ListingSearch be a column of test data, for addColumn and QFETCH. The macro specializes a
// Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ListingSearch)

class SearchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void initTestCase() { ui::enterPressesFocusedButton(); } // as the program starts
    void finds_data();
    void finds();
    void statementText_data();
    void statementText();
    void badLayoutRunsNothing_data();
    void badLayoutRunsNothing();
    void positionLabel();
    void noMatch();
    void buttonsReadTheirOwnRow_data();
    void buttonsReadTheirOwnRow();
    void dataNatureByName();
    void ordinaryUserSeesNoLocationOrContact();
    void badLayoutTypedKeepsTheResult();
    void keyboardAlone();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void displayBoxesShowTheirColumns();
    void resultsListEveryHit();
    void pinyinFinds_data();
    void pinyinFinds();
    void everyWordFinds_data();
    void everyWordFinds();
    void furtherConditionsNarrow_data();
    void furtherConditionsNarrow();
    void rentIsPricedByTheMonth();
    void typingNarrowsTheSearch();
    void pageKeysBrowseTheResult();
    void ordinaryUserSearchesWithoutHiddenFields();
    void typingGoesOnWhileASearchRuns();
    void aFailedSearchKeepsTheResult();
    void findsWhatTheScanFinds_data();
    void findsWhatTheScanFinds();
    void readsTheIndex_data();
    void readsTheIndex();
    void followsEveryWriter();
    void bulkLoadFillsItOnce();
    void upgradeMakesAndFillsIt();
    void upgradeOfAServerDatabaseOfCharacterClassC();
    void restoredWithTheRows_data();
    void restoredWithTheRows();
};

// The second argument of make chooses between listings with DataNature 2 (shared) and those with
// another code (own). Listing 4, whose code is empty, belongs to neither and must not turn up in
// any row here.
void SearchTest::finds_data()
{
    QTest::addColumn<ListingSearch>("search");
    QTest::addColumn<Keys>("keys");
    QTest::newRow("sale, own: DataNature 1 and 0, not empty") << make("买卖", false) << Keys{1, 2, 7};
    QTest::newRow("sale, shared") << make("买卖", true) << Keys{3};
    QTest::newRow("rent, own") << make("租赁", false) << Keys{5, 8};
    QTest::newRow("rent, shared") << make("租赁", true) << Keys{6};
    QTest::newRow("use") << make("买卖", false, "居住用房") << Keys{1, 2};
    // Listings 1, 3, 4 and 7 are sales on storey 3. Listing 3 drops out as shared and listing 4
    // for its empty code, which leaves 1 and 7.
    QTest::newRow("storey") << make("买卖", false, "房屋用途", "3") << Keys{1, 7};
    // The layout text is split into rooms and halls. Listing 7 also has three rooms but one hall,
    // so it shows that the second number counts too.
    QTest::newRow("3室2厅") << make("买卖", false, "房屋用途", "层次", "3室2厅") << Keys{1};
    QTest::newRow("4室1厅") << make("买卖", false, "房屋用途", "层次", "4室1厅") << Keys{2};
    QTest::newRow("kind") << make("买卖", false, "房屋用途", "层次", "房型", "二手房") << Keys{2, 7};
    QTest::newRow("all four") << make("买卖", false, "办公用房", "3", "3室1厅", "二手房") << Keys{7};
    QTest::newRow("shared with a condition") << make("买卖", true, "房屋用途", "层次", "3室2厅") << Keys{3};
    // A box accepts text that is not among its items. It is searched for as it stands and finds
    // nothing, without an error.
    QTest::newRow("typed text off the list") << make("买卖", false, "厂房") << Keys{};
    QTest::newRow("erased boxes: any value") << make("买卖", false, "", "", "", "") << Keys{1, 2, 7};
    // A single blank counts as an empty box. It must not reach the layout check, which would
    // refuse it.
    QTest::newRow("layout box left blank") << make("买卖", false, "房屋用途", "层次", " ") << Keys{1, 2, 7};
    // Digits typed with a Chinese input method may be full-width. They have to be read as 2 and 1,
    // which are the room and hall counts of listing 8.
    QTest::newRow("full-width digits") << make("租赁", false, "房屋用途", "层次", "２室１厅") << Keys{8};
}

// Runs the search on a bare query data set, with no panel involved, so a failure here points to
// the statement or the store rather than to the controls.
void SearchTest::finds()
{
    QFETCH(ListingSearch, search);
    QFETCH(Keys, keys);
    testing::TestDb db;
    data::db::connect("house");
    addFixture();
    std::unique_ptr<data::DataSet> q(data::DataSet::query("house"));
    listings::runSearch(q.get(), search);
    QCOMPARE(keysOf(q.get()), keys);
}

// The statement text is compared character by character, so the spacing and the order of the
// conditions are part of the expectation. The values are listed in the order in which their
// placeholders appear.
void SearchTest::statementText_data()
{
    QTest::addColumn<ListingSearch>("search");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values"); // in binding order
    QTest::newRow("quick, no condition")
        << make("买卖", false) << "select * from house where 交易类型=:y and 数据性质<>:z"
        << QVariantList{"买卖", "2"};
    // One layout text gives two parameters: 3室2厅 becomes :c1 = 3 and :c2 = 2, both integers. The
    // storey stays the text "3", although it is a number as well.
    QTest::newRow("more, every condition")
        << make("租赁", true, "办公用房", "3", "3室2厅", "新房")
        << "select * from house where 交易类型=:y and 数据性质=:z and 房屋用途=:a and 层次=:b"
           " and 房型室=:c1 and 房型厅=:c2 and 房屋类型=:d"
        << QVariantList{"租赁", "2", "办公用房", "3", 3, 2, "新房"};
    // A box without a condition leaves its part out and the remaining placeholders keep their
    // names: with use and storey gone, the layout still binds :c1 and :c2 and the kind :d.
    QTest::newRow("layout and kind, use erased")
        << make("买卖", false, "", "层次", "4室1厅", "二手房")
        << "select * from house where 交易类型=:y and 数据性质<>:z and 房型室=:c1 and 房型厅=:c2 and 房屋类型=:d"
        << QVariantList{"买卖", "2", 4, 1, "二手房"};
}

// buildSearch needs no database, so no TestDb is declared here.
void SearchTest::statementText()
{
    QFETCH(ListingSearch, search);
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    const listings::SearchStatement s = listings::buildSearch(search);
    QCOMPARE(s.sql, sql);
    QVariantList got;
    for (const auto &p : s.parameters)
        got << p.value;
    // QVariants holding the same number in different integer types compare equal, so this line
    // alone would not notice a changed type. The loop below compares the type ids for that reason.
    QCOMPARE(got, values);
    // Counts bind as integers, the texts as text.
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i].typeId(), values[i].typeId());
}

// Each row spoils one of the two boxes and leaves the other at its caption, so the expected
// message can come from that box alone. The message quotes the text as it was typed.
void SearchTest::badLayoutRunsNothing_data()
{
    QTest::addColumn<QString>("storey");
    QTest::addColumn<QString>("text"); // of the 房型 box
    QTest::addColumn<QString>("message");
    const QString badLayout = QStringLiteral("“%1”不是有效的房型，应为“3室2厅”这样的形式");
    QTest::newRow("no hall") << "层次" << "3室" << badLayout.arg("3室");
    QTest::newRow("letter") << "层次" << "a室1厅" << badLayout.arg("a室1厅");
    QTest::newRow("two digits") << "层次" << "33室2厅" << badLayout.arg("33室2厅");
    QTest::newRow("words swapped") << "层次" << "3厅2室" << badLayout.arg("3厅2室");
    // A storey is a whole number: checked before the store sees it, on both engines.
    const QString badStorey = QStringLiteral("“%1”不是有效的层次，应为“5”这样的整数");
    QTest::newRow("storey in words") << "五" << "房型" << badStorey.arg("五");
    QTest::newRow("storey with a unit") << "5楼" << "房型" << badStorey.arg("5楼");
    // 99999 consists of digits and is refused all the same, with the same message: the check
    // covers the range of the number and not just its form.
    QTest::newRow("storey out of range") << "99999" << "房型" << badStorey.arg("99999");
}

// A refused search must leave the data set as it was. A good search is run first, so that there is
// an earlier result which could be lost.
void SearchTest::badLayoutRunsNothing()
{
    QFETCH(QString, storey);
    QFETCH(QString, text);
    QFETCH(QString, message);
    testing::TestDb db;
    data::db::connect("house");
    addFixture();
    std::unique_ptr<data::DataSet> q(data::DataSet::query("house"));
    listings::runSearch(q.get(), make("买卖", false));
    // Moves away from the first row. A data set that was closed and opened again would no longer
    // stand at the last one, and the position check below would show it.
    q->last();
    const QString sql = q->sql();
    try {
        // The refused search also differs in trade and in sharing, so its statement could not be
        // mistaken for the first one if it were put in place.
        listings::runSearch(q.get(), make("租赁", true, "房屋用途", storey, text));
        QFAIL("no error");
    } catch (const DataError &e) {
        QCOMPARE(e.message(), message);
    }
    QVERIFY(q->isOpen());
    QCOMPARE(q->sql(), sql);
    QCOMPARE(q->recordCount(), 3);
    // Positions count from 0, so the last of the three rows is 2.
    QCOMPARE(q->position(), 2);
}

void SearchTest::positionLabel()
{
    testing::TestDb db;
    PanelFixture f;
    addFixture();
    QVERIFY(f.label().isEmpty());
    for (auto b : {ui::DBNavigator::First, ui::DBNavigator::Prior, ui::DBNavigator::Next, ui::DBNavigator::Last})
        QVERIFY(!f.nav(b)->isEnabled());

    control<QToolButton>(&f.panel, "SpeedButton1")->click();
    QVERIFY(searched(&f.panel));
    QCOMPARE(f.label(), QStringLiteral("第1条记录，共3条记录"));
    QVERIFY(!f.nav(ui::DBNavigator::Prior)->isEnabled());
    // Prior at the first row leaves the number.
    f.result()->prior();
    f.panel.onNavigatorMoved();
    QCOMPARE(f.label(), QStringLiteral("第1条记录，共3条记录"));

    QTest::mouseClick(f.nav(ui::DBNavigator::Next), Qt::LeftButton);
    QCOMPARE(f.label(), QStringLiteral("第2条记录，共3条记录"));
    QCOMPARE(control<ui::DBText>(&f.panel, "DBText1")->text(), QString::number(f.result()->integer("中介编号")));
    QTest::mouseClick(f.nav(ui::DBNavigator::Last), Qt::LeftButton);
    QCOMPARE(f.label(), QStringLiteral("第3条记录，共3条记录"));
    QVERIFY(!f.nav(ui::DBNavigator::Next)->isEnabled());
    f.result()->next();
    f.panel.onNavigatorMoved();
    QCOMPARE(f.label(), QStringLiteral("第3条记录，共3条记录"));
    QTest::mouseClick(f.nav(ui::DBNavigator::Prior), Qt::LeftButton);
    QCOMPARE(f.label(), QStringLiteral("第2条记录，共3条记录"));
    QTest::mouseClick(f.nav(ui::DBNavigator::First), Qt::LeftButton);
    QCOMPARE(f.label(), QStringLiteral("第1条记录，共3条记录"));

    // A one-row result.
    control<QToolButton>(&f.panel, "SpeedButton4")->click();
    QVERIFY(searched(&f.panel));
    QCOMPARE(f.label(), QStringLiteral("第1条记录，共1条记录"));
    for (auto b : {ui::DBNavigator::First, ui::DBNavigator::Prior, ui::DBNavigator::Next, ui::DBNavigator::Last})
        QVERIFY(!f.nav(b)->isEnabled());
}

void SearchTest::noMatch()
{
    testing::TestDb db;
    PanelFixture f;
    addFixture();
    control<QToolButton>(&f.panel, "SpeedButton1")->click();
    QVERIFY(searched(&f.panel));
    QVERIFY(!control<ui::DBEdit>(&f.panel, "binput9")->text().isEmpty());
    control<QComboBox>(&f.panel, "ComboBox1")->setEditText("厂房");
    control<QToolButton>(&f.panel, "SpeedButton1")->click();
    QVERIFY(searched(&f.panel));
    QCOMPARE(f.label(), kNoMatch);
    for (QLineEdit *e : f.panel.findChildren<ui::DBEdit *>())
        QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
    QVERIFY(!control<ui::DBCheckBox>(&f.panel, "binput26")->isChecked());
    QVERIFY(control<ui::DBText>(&f.panel, "DBText1")->text().isEmpty());
    for (auto b : {ui::DBNavigator::First, ui::DBNavigator::Prior, ui::DBNavigator::Next, ui::DBNavigator::Last})
        QVERIFY(!f.nav(b)->isEnabled());
}

// Both rows of boxes are set before any button is pressed, so a button that read the other row
// would find something else. Listing 7 has the layout 3室1厅 and would be lost if the rent row's
// 2室1厅 took part in the sale search.
void SearchTest::buttonsReadTheirOwnRow_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<Keys>("keys");
    // The sale row asks for offices, the rent row for 2室1厅.
    QTest::newRow("sale quick") << "SpeedButton1" << Keys{7};
    // Listing 8 is a dwelling, so the sale row's condition on offices would remove it if it leaked
    // into the rent search.
    QTest::newRow("rent quick") << "SpeedButton2" << Keys{8};
    QTest::newRow("sale more") << "SpeedButton3" << Keys{3};
    // Listing 6 is the only shared rental and has one room, so 2室1厅 leaves nothing.
    QTest::newRow("rent more") << "SpeedButton4" << Keys{};
}

void SearchTest::buttonsReadTheirOwnRow()
{
    QFETCH(QString, button);
    QFETCH(Keys, keys);
    testing::TestDb db;
    PanelFixture f;
    addFixture();
    control<QComboBox>(&f.panel, "ComboBox1")->setCurrentIndex(2);
    control<QComboBox>(&f.panel, "ComboBox6")->setCurrentIndex(2);
    f.panel.findChild<QToolButton *>(button)->click();
    QVERIFY(searched(&f.panel));
    QCOMPARE(keysOf(f.result()), keys);
}

void SearchTest::dataNatureByName()
{
    testing::TestDb db;
    PanelFixture f;
    addFixture();
    db.exec("update house set 数据性质='9' where 中介编号=7");
    control<QToolButton>(&f.panel, "SpeedButton3")->click();
    QVERIFY(searched(&f.panel));
    QCOMPARE(control<ui::DBEdit>(&f.panel, "binput45")->text(), QStringLiteral("共享数据"));
    // Own sale listings 1, 2 and 7: any other code is shown as stored.
    const QHash<qint64, QString> names{{1, "详细数据"}, {2, "非详细数据"}, {7, "9"}};
    control<QToolButton>(&f.panel, "SpeedButton1")->click();
    QVERIFY(searched(&f.panel));
    QCOMPARE(f.result()->recordCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(control<ui::DBEdit>(&f.panel, "binput45")->text(), names.value(f.result()->integer("中介编号")));
        QTest::mouseClick(f.nav(ui::DBNavigator::Next), Qt::LeftButton);
    }
}

void SearchTest::ordinaryUserSeesNoLocationOrContact()
{
    testing::TestDb db;
    ui::operatorRole::setRole("普通用户"); // as this program's login sets it
    const auto loggedOut = qScopeGuard([] { ui::operatorRole::setRole(QString()); });
    data::TDataModule2 module;
    addFixture();
    workspace::Thouseform w(&module);
    auto *p = qobject_cast<SearchPanel *>(w.panel(workspace::Panel::Search));
    w.show();
    const QList<ui::DBEdit *> hidden{control<ui::DBEdit>(p, "binput2"), control<ui::DBEdit>(p, "binput3"), control<ui::DBEdit>(p, "binput4"), control<ui::DBEdit>(p, "binput14"), control<ui::DBEdit>(p, "binput15"),
                                     control<ui::DBEdit>(p, "binput16"), control<ui::DBEdit>(p, "binput17"), control<ui::DBEdit>(p, "binput18"), control<ui::DBEdit>(p, "binput45")};
    const QColor normal = control<ui::DBEdit>(p, "binput9")->palette().color(QPalette::Base);
    control<QToolButton>(p, "SpeedButton1")->click();
    QVERIFY(searched(p));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!control<ui::DBEdit>(p, "binput9")->text().isEmpty());
        for (ui::DBEdit *e : hidden) {
            QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
            QVERIFY(!e->isEnabled());
            QVERIFY(e->palette().color(QPalette::Base) != normal);
        }
        QTest::mouseClick(control<ui::DBNavigator>(p, "DBNavigator1")->button(ui::DBNavigator::Next), Qt::LeftButton);
    }
}

void SearchTest::badLayoutTypedKeepsTheResult()
{
    testing::TestDb db;
    testing::Messages messages;
    PanelFixture f;
    addFixture();
    control<QToolButton>(&f.panel, "SpeedButton1")->click();
    QVERIFY(searched(&f.panel));
    QTest::mouseClick(f.nav(ui::DBNavigator::Next), Qt::LeftButton);
    const QString shown = control<ui::DBText>(&f.panel, "DBText1")->text();
    const QString label = f.label();

    control<QComboBox>(&f.panel, "ComboBox5")->lineEdit()->selectAll();
    // Keys go to the combo box, which has the focus and hands them to its line edit.
    QTest::keyClick(control<QComboBox>(&f.panel, "ComboBox5"), Qt::Key_5);
    QTest::sendKeyEvent(QTest::Click, control<QComboBox>(&f.panel, "ComboBox5"), Qt::Key_unknown, QStringLiteral("室"), Qt::NoModifier);
    QCOMPARE(control<QComboBox>(&f.panel, "ComboBox5")->currentText(), QStringLiteral("5室"));
    QTest::keyClick(control<QComboBox>(&f.panel, "ComboBox5"), Qt::Key_Return);
    QCOMPARE(messages.last(), QStringLiteral("“5室”不是有效的房型，应为“3室2厅”这样的形式"));
    QCOMPARE(messages.entries.size(), 1);
    QCOMPARE(control<QComboBox>(&f.panel, "ComboBox5")->count(), 6); // the typed text is not added to the items
    QCOMPARE(f.label(), label);
    QCOMPARE(control<ui::DBText>(&f.panel, "DBText1")->text(), shown);
    QCOMPARE(f.result()->recordCount(), 3);
    QVERIFY(f.nav(ui::DBNavigator::Next)->isEnabled());
}

void SearchTest::keyboardAlone()
{
    testing::TestDb db;
    PanelFixture f;
    addFixture();
    f.panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.panel));
    // Enter in a rent-row box runs the rent quick search.
    control<QComboBox>(&f.panel, "ComboBox4")->setFocus();
    control<QComboBox>(&f.panel, "ComboBox4")->lineEdit()->selectAll();
    QCOMPARE(QApplication::focusWidget(), control<QComboBox>(&f.panel, "ComboBox4"));
    QTest::keyClicks(control<QComboBox>(&f.panel, "ComboBox4"), "2");
    QTest::keyClick(control<QComboBox>(&f.panel, "ComboBox4"), Qt::Key_Enter);
    QVERIFY(searched(&f.panel));
    QCOMPARE(keysOf(f.result()), Keys{8});
    QCOMPARE(f.label(), QStringLiteral("第1条记录，共1条记录"));

    // Tab from the last sale box reaches the quick search button; Space presses it.
    control<QComboBox>(&f.panel, "ComboBox7")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), control<QToolButton>(&f.panel, "SpeedButton1"));
    QTest::keyClick(control<QToolButton>(&f.panel, "SpeedButton1"), Qt::Key_Space);
    QVERIFY(searched(&f.panel));
    QCOMPARE(f.label(), QStringLiteral("第1条记录，共3条记录"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), control<QToolButton>(&f.panel, "SpeedButton3"));
    QCOMPARE(control<QToolButton>(&f.panel, "SpeedButton3")->toolTip(), QStringLiteral("更多..."));
    QCOMPARE(control<QToolButton>(&f.panel, "SpeedButton3")->accessibleName(), QStringLiteral("更多..."));
    QCOMPARE(control<ui::DBEdit>(&f.panel, "binput25")->accessibleName(), QStringLiteral("销售价"));
}

// The four rows cover the four buttons and use each of the two Enter keys twice. The key is stored
// as an int and turned back into a Qt::Key by the test.
void SearchTest::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<Keys>("keys");
    QTest::newRow("快速查询, sale, Return") << "SpeedButton1" << int(Qt::Key_Return) << Keys{1, 2, 7};
    QTest::newRow("更多..., sale, Enter") << "SpeedButton3" << int(Qt::Key_Enter) << Keys{3};
    QTest::newRow("快速查询, rent, Enter") << "SpeedButton2" << int(Qt::Key_Enter) << Keys{5, 8};
    QTest::newRow("更多..., rent, Return") << "SpeedButton4" << int(Qt::Key_Return) << Keys{6};
}

void SearchTest::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(Keys, keys);
    testing::TestDb db;
    testing::Messages messages;
    PanelFixture f;
    addFixture();
    f.panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.panel));
    auto *b = f.panel.findChild<QToolButton *>(button);
    QVERIFY(b);
    b->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), b);
    QTest::keyClick(b, Qt::Key(key));
    QVERIFY(searched(&f.panel));
    QVERIFY2(f.result()->isOpen(), "no search ran");
    QCOMPARE(keysOf(f.result()), keys);
    QCOMPARE(QApplication::focusWidget(), b); // the focus stays on the button
    QVERIFY(messages.entries.isEmpty());
}

// Every display box of the panel's table carries the system's name and shows its column.
void SearchTest::displayBoxesShowTheirColumns()
{
    testing::TestDb db;
    PanelFixture f;
    const QMap<QString, QString> expected{
        {"binput2", "地区"},     {"binput3", "地点"},     {"binput4", "位置"},       {"binput5", "建筑面积"},
        {"binput6", "使用面积"}, {"input7", "层次"},      {"binput8", "楼高"},       {"binput9", "交易类型"},
        {"binput10", "房屋用途"}, {"binput11", "房屋类型"}, {"binput12", "房屋性质"}, {"binput13", "备注说明"},
        {"binput14", "联系人"},  {"binput15", "联系电话"}, {"binput16", "BP机"},     {"binput17", "email"},
        {"binput18", "提供者帐号"}, {"binput19", "朝向"},  {"binput20", "房型室"},   {"binput21", "房型厅"},
        {"binput22", "房型卫"},  {"binput23", "房型"},    {"binput24", "月租金"},    {"binput25", "销售价"},
        {"binput26", "水"},      {"binput27", "电"},      {"binput28", "煤气"},      {"binput29", "闭路电视"},
        {"binput30", "封阳台"},  {"binput31", "车库"},    {"binput32", "电话"},      {"binput33", "热水器"},
        {"binput34", "空调"},    {"binput35", "彩电"},    {"binput36", "冰箱"},      {"binput37", "洗衣机"},
        {"binput38", "家具"},    {"binput39", "详情"},    {"binput40", "登记日期"},  {"binput41", "推荐中介"},
        {"binput43", "套型"},    {"binput44", "建筑年份"}, {"binput45", "数据性质"},
    };
    // Collects whatever boxes the panel has instead of looking up the expected names. The
    // comparison of the two maps then fails for an additional box as well as for a missing or
    // wrongly bound one.
    QMap<QString, QString> shown;
    for (ui::DBEdit *e : f.panel.findChildren<ui::DBEdit *>())
        shown.insert(e->objectName(), e->binding()->column());
    for (ui::DBCheckBox *c : f.panel.findChildren<ui::DBCheckBox *>()) {
        shown.insert(c->objectName(), c->binding()->column());
        QCOMPARE(c->accessibleName(), c->binding()->column()); // the caption, before its access key
    }
    QCOMPARE(shown, expected);
}

// Every hit of a search shows in the grid below the boxes; the grid and the navigator move
// together, and Enter on a hit goes to its boxes.
void SearchTest::resultsListEveryHit()
{
    testing::TestDb db;
    PanelFixture f;
    addFixture();
    f.panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.panel));
    auto *grid = control<ui::DataGrid>(&f.panel, "resultGrid");
    QTest::mouseClick(control<QToolButton>(&f.panel, "SpeedButton2"), Qt::LeftButton); // rent, own: 5 and 8
    QVERIFY(searched(&f.panel));
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(grid->currentIndex().row(), 0);
    QTest::mouseClick(f.nav(ui::DBNavigator::Next), Qt::LeftButton);
    QCOMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(f.label(), QStringLiteral("第2条记录，共2条记录"));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Up);
    QCOMPARE(f.result()->position(), 0);
    QCOMPARE(f.label(), QStringLiteral("第1条记录，共2条记录"));
    QCOMPARE(control<ui::DBEdit>(&f.panel, "binput3")->text(), QStringLiteral("花园小区5号"));
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), control<ui::DBEdit>(&f.panel, "binput25"));
}

void SearchTest::furtherConditionsNarrow_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Keys>("found"); // among the own sale listings 1, 2 and 7
    QTest::newRow("price from") << "priceFromBox" << "40" << Keys{7};
    QTest::newRow("price to") << "priceToBox" << "20" << Keys{1, 2};
    QTest::newRow("area from") << "areaFromBox" << "90" << Keys{7};
    QTest::newRow("area to") << "areaToBox" << "60.5" << Keys{1};
    QTest::newRow("text in the place") << "textBox" << "小区2" << Keys{2};
    QTest::newRow("text in the remark") << "textBox" << "近地铁" << Keys{7};
    QTest::newRow("text in the telephone") << "textBox" << "8800" << Keys{1, 2, 7};
    QTest::newRow("a percent sign is no wildcard") << "textBox" << "100%" << Keys{2};
    QTest::newRow("an underscore is no wildcard") << "textBox" << "a_b" << Keys{};
    // The same on both engines: the Latin letters A to Z in either case, other letters as typed.
    QTest::newRow("a small letter finds a capital") << "textBox" << "b座" << Keys{1};
    QTest::newRow("a capital finds a small letter") << "textBox" << "C栋" << Keys{2};
    QTest::newRow("full-width letters only as typed") << "textBox" << "ｂ座" << Keys{};
}

void SearchTest::furtherConditionsNarrow()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(Keys, found);
    testing::TestDb db;
    PanelFixture f;
    addFixture();
    db.exec("update house set 销售价 = 中介编号 * 10, 月租金 = 中介编号 * 100, 建筑面积 = 50 + 中介编号 * 10");
    db.exec("update house set 备注说明 = '近地铁100平' where 中介编号 = 7");
    db.exec("update house set 备注说明 = '采光100%' where 中介编号 = 2");
    db.exec("update house set 备注说明 = 'axb' where 中介编号 = 1");
    db.exec("update house set 位置 = '3单元B座' where 中介编号 = 1");
    db.exec("update house set 位置 = 'c栋' where 中介编号 = 2");
    auto *edit = control<QLineEdit>(&f.panel, box);
    typeText(edit, text);
    QTest::keyClick(edit, Qt::Key_Return); // the last search, which is the sale quick search at first
    QVERIFY(searched(&f.panel));
    QCOMPARE(keysOf(f.result()), found);
}

// A rent search's price range is the monthly rent (月租金 in 元), a sale's the price (销售价).
void SearchTest::rentIsPricedByTheMonth()
{
    testing::TestDb db;
    PanelFixture f;
    addFixture();
    db.exec("update house set 销售价 = 中介编号 * 10, 月租金 = 中介编号 * 100");
    typeText(control<QLineEdit>(&f.panel, "priceFromBox"), "600");
    QTest::mouseClick(control<QToolButton>(&f.panel, "SpeedButton2"), Qt::LeftButton); // rent, own listings 5 and 8
    QVERIFY(searched(&f.panel));
    QCOMPARE(keysOf(f.result()), Keys{8});
    QTest::mouseClick(control<QToolButton>(&f.panel, "SpeedButton1"), Qt::LeftButton); // sale, own listings 1, 2 and 7
    QVERIFY(searched(&f.panel));
    QCOMPARE(keysOf(f.result()), Keys{});
}

// The text box takes pinyin, typed as keys: the whole pinyin or the initials of a word of the
// place, district, location, contact or remark, in either case; Chinese committed by an input
// method finds as it did.
void SearchTest::pinyinFinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("chinese"); // committed by an input method rather than typed as keys
    QTest::addColumn<Keys>("found");   // among the own sale listings 1, 2 and 7
    QTest::newRow("initials") << "hpl" << false << Keys{2};
    QTest::newRow("whole pinyin") << "hepingli" << false << Keys{2};
    QTest::newRow("capitals and blanks") << "He Ping" << false << Keys{2};
    QTest::newRow("a later word") << "jdt" << false << Keys{2};
    QTest::newRow("the place of the others") << "hyxq" << false << Keys{1, 7};
    QTest::newRow("the contact") << "wxs" << false << Keys{1, 7};
    QTest::newRow("the changed contact") << "lixiao" << false << Keys{2};
    QTest::newRow("no word begins so") << "pingli" << false << Keys{};
    QTest::newRow("latin in the remark") << "loft" << false << Keys{7};
    QTest::newRow("chinese") << "和平" << true << Keys{2};
    // A polyphonic word by each of its readings; traditional characters find the simplified.
    QTest::newRow("initials of a phrase's reading") << "cq" << false << Keys{7};
    QTest::newRow("a phrase's reading") << "chongqing" << false << Keys{7};
    QTest::newRow("its characters' readings") << "zhongqing" << false << Keys{7};
    QTest::newRow("traditional") << "和平裏" << true << Keys{2};
}

void SearchTest::pinyinFinds()
{
    QFETCH(QString, text);
    QFETCH(bool, chinese);
    QFETCH(Keys, found);
    testing::TestDb db;
    PanelFixture f;
    addFixture();
    changeListing(2, {{"地点", QStringLiteral("和平里小区，近地铁")}, {"联系人", QStringLiteral("李晓")}});
    changeListing(7, {{"备注说明", QStringLiteral("Loft 公寓")}, {"地区", QStringLiteral("重庆")}});
    searchText(&f.panel, text, chinese);
    QVERIFY(searched(&f.panel));
    QCOMPARE(keysOf(f.result()), found);
}

// Several words, separated by blanks: a listing is a hit when every word is found, each in any
// of the searched columns, in any order, as Chinese, pinyin, initials or digits.
void SearchTest::everyWordFinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Keys>("found"); // among the own sale listings 1, 2 and 7
    QTest::newRow("district and place") << "城南区 和平里" << Keys{2};
    QTest::newRow("in the other order") << "和平里 城南区" << Keys{2};
    QTest::newRow("initials and digits") << "hpl 20" << Keys{2};
    QTest::newRow("digits and initials") << "20 hpl" << Keys{2};
    QTest::newRow("whole pinyin and chinese") << "chengnan 和平" << Keys{2};
    QTest::newRow("ideographic space, blanks around") << "　城南区　 hpl " << Keys{2};
    QTest::newRow("a word of two listings") << "王先生 东城区" << Keys{1, 7};
    QTest::newRow("a word in no column") << "城南区 西城区" << Keys{};
    QTest::newRow("a word of another listing") << "和平里 小区7" << Keys{};
    QTest::newRow("pinyin in syllables") << "he ping" << Keys{2};
    QTest::newRow("syllables that begin no word") << "ping li" << Keys{};
    QTest::newRow("wildcards are letters") << "城南区 %" << Keys{};
}

void SearchTest::everyWordFinds()
{
    QFETCH(QString, text);
    QFETCH(Keys, found);
    testing::TestDb db;
    PanelFixture f;
    addFixture();
    changeListing(2, {{"地区", QStringLiteral("城南区")}, {"地点", QStringLiteral("和平里小区")}, {"位置", QStringLiteral("20号楼")}});
    const bool chinese = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x80; });
    searchText(&f.panel, text, chinese);
    QVERIFY(searched(&f.panel));
    QCOMPARE(keysOf(f.result()), found);
}

// Typing in the further conditions narrows the last search a moment later, without a key more; a
// price that is no number is said, and the result stays.
void SearchTest::typingNarrowsTheSearch()
{
    testing::TestDb db;
    testing::Messages messages;
    PanelFixture f;
    addFixture();
    QTest::mouseClick(control<QToolButton>(&f.panel, "SpeedButton1"), Qt::LeftButton);
    QVERIFY(searched(&f.panel));
    QCOMPARE(f.label(), QStringLiteral("第1条记录，共3条记录"));
    typeText(control<QLineEdit>(&f.panel, "textBox"), "小区7");
    QTRY_COMPARE(f.label(), QStringLiteral("第1条记录，共1条记录"));
    QCOMPARE(keysOf(f.result()), Keys{7});
    typeText(control<QLineEdit>(&f.panel, "priceToBox"), "五十");
    QTRY_COMPARE(messages.entries.size(), 1);
    QVERIFY2(messages.last().contains("不是有效的价格"), qPrintable(messages.last()));
    QCOMPARE(keysOf(f.result()), Keys{7});
}

// PageDown and PageUp in a display box browse the result as the navigator's buttons do.
void SearchTest::pageKeysBrowseTheResult()
{
    testing::TestDb db;
    PanelFixture f;
    addFixture();
    f.panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.panel));
    QTest::mouseClick(control<QToolButton>(&f.panel, "SpeedButton1"), Qt::LeftButton);
    QVERIFY(searched(&f.panel));
    auto *place = control<ui::DBEdit>(&f.panel, "binput3");
    place->setFocus();
    QTest::keyClick(place, Qt::Key_PageDown);
    QCOMPARE(f.label(), QStringLiteral("第2条记录，共3条记录"));
    QTest::keyClick(place, Qt::Key_PageDown);
    QTest::keyClick(place, Qt::Key_PageDown); // at the last: stays
    QCOMPARE(f.label(), QStringLiteral("第3条记录，共3条记录"));
    QTest::keyClick(place, Qt::Key_PageUp);
    QCOMPARE(f.label(), QStringLiteral("第2条记录，共3条记录"));
    QCOMPARE(QApplication::focusWidget(), place);
}

// Logged in as the ordinary user: the location, contact and DataNature fields show in no list,
// go into no spreadsheet saved from it, and the text typed is looked for in none of them (nor in
// their pinyin): a telephone number or a contact finds nothing.
void SearchTest::ordinaryUserSearchesWithoutHiddenFields()
{
    testing::TestDb db;
    testing::Messages messages;
    ui::operatorRole::setRole("普通用户"); // as this program's login sets it
    const auto loggedOut = qScopeGuard([] { ui::operatorRole::setRole(QString()); });
    data::TDataModule2 module;
    addFixture();
    db.exec("update house set 备注说明 = '近地铁' where 中介编号 = 7");
    workspace::Thouseform w(&module);
    auto *p = qobject_cast<SearchPanel *>(w.panel(workspace::Panel::Search));
    w.show();
    const QStringList hidden{"地区", "地点", "位置", "联系人", "联系电话", "BP机", "email", "提供者帐号", "数据性质"};

    auto *text = control<QLineEdit>(p, "textBox");
    auto found = [&](const QString &typed) {
        text->clear();
        typeText(text, typed);
        QTest::keyClick(text, Qt::Key_Return); // the sale quick search
        return searched(p) ? keysOf(module.housequery1) : Keys{-1};
    };
    QCOMPARE(found("88001234"), Keys{});  // 联系电话
    QCOMPARE(found("王先生"), Keys{});    // 联系人
    QCOMPARE(found("花园小区2"), Keys{}); // 地点
    QCOMPARE(found("wxs"), Keys{});       // the contact's pinyin
    QCOMPARE(found("近地铁"), Keys{7});   // 备注说明 is the operator's to read
    QCOMPARE(found(""), (Keys{1, 2, 7}));

    auto *grid = control<ui::DataGrid>(p, "resultGrid");
    QStringList headings;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            headings << grid->model()->headerData(c, Qt::Horizontal).toString();
    QVERIFY(headings.contains("销售价"));
    for (const QString &column : hidden)
        QVERIFY2(!headings.contains(column), qPrintable(column));

    QTemporaryDir dir;
    const QString file = dir.filePath("查询结果.csv");
    grid->askSheetFile = [&](QWidget *) { return file; };
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY2(messages.last().startsWith("已把 3 行保存到"), qPrintable(messages.last()));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(saved.readAll());
    const QStringList heading = sheet.section("\r\n", 0, 0).mid(1).split(','); // after the byte-order mark
    QVERIFY(heading.contains("销售价"));
    for (const QString &column : hidden)
        QVERIFY2(!heading.contains(column), qPrintable(column));
    for (const char *value : {"东城区", "花园小区", "3单元", "王先生", "88001234", "1280001", "wang@example.com", "A001"})
        QVERIFY2(!sheet.contains(value), value);
}

// A search runs away from the window's thread: the keys typed while it runs are taken at once,
// and of two searches started one after the other only the newer one's result is shown. Many
// listings make the search take a while.
void SearchTest::typingGoesOnWhileASearchRuns()
{
    testing::TestDb db;
    testing::Messages messages;
    PanelFixture f;
    addFixture();
    db.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) "
            "insert into house (交易类型, 数据性质, 地点, 备注说明, 水, 电, 煤气, 闭路电视, 封阳台, 车库, 电话, 热水器, 空调, 彩电, 冰箱, 洗衣机, 家具, 推荐中介) "
            "select '买卖', '1', '大楼', '朝南', false, false, false, false, false, false, false, false, false, false, false, false, false, false from n");
    auto *text = control<QLineEdit>(&f.panel, "textBox");
    QList<Keys> shown; // each result as it reached the panel
    connect(&f.panel, &SearchPanel::searchFinished, this, [&] {
        Keys keys; // read without moving the result
        for (int row = 0; row < std::min(f.result()->recordCount(), 10); ++row)
            keys << f.result()->valueAt(row, f.result()->columnIndex("中介编号")).toLongLong();
        shown << keys;
    });

    typeText(text, "小区");
    QTest::keyClick(text, Qt::Key_Return); // the sale quick search, for 1, 2 and 7
    // The handler has returned with the search still running.
    QVERIFY(f.panel.isSearching());
    QCOMPARE(f.label(), QStringLiteral("正在查询……"));
    // Keys typed now go through the event loop and are taken at once.
    text->setFocus();
    for (const char *key : {"7"})
        QCoreApplication::postEvent(text, new QKeyEvent(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QString::fromLatin1(key)));
    QCoreApplication::processEvents();
    QCOMPARE(text->text(), QStringLiteral("小区7"));
    QVERIFY(f.panel.isSearching());

    QTest::keyClick(text, Qt::Key_Return); // the newer search, for 7 alone
    QVERIFY(searched(&f.panel));
    QCOMPARE(shown, QList<Keys>{Keys{7}});
    QCOMPARE(f.label(), QStringLiteral("第1条记录，共1条记录"));
    // The older search's outcome, wherever it was, never comes.
    QTest::qWait(100);
    QCOMPARE(shown, QList<Keys>{Keys{7}});
    QVERIFY(messages.entries.isEmpty());

    // A long result is counted by the worker and paged as ever.
    text->clear();
    QTest::keyClick(text, Qt::Key_Return);
    QVERIFY(searched(&f.panel));
    QCOMPARE(f.result()->recordCount(), 200003);
    QCOMPARE(f.label(), QStringLiteral("第1条记录，共200003条记录"));
    f.result()->last();
    QCOMPARE(f.result()->text("地点"), QStringLiteral("大楼"));
}

// A search whose worker cannot read the database says why, and the result shown stays.
void SearchTest::aFailedSearchKeepsTheResult()
{
    QFETCH_GLOBAL(QString, engine);
    if (engine != "sqlite")
        QSKIP("the worker's own connection is refused by taking the file away, which only the embedded engine has");
    testing::TestDb db;
    testing::Messages messages;
    PanelFixture f;
    addFixture();
    QTest::mouseClick(control<QToolButton>(&f.panel, "SpeedButton1"), Qt::LeftButton);
    QVERIFY(searched(&f.panel));
    QTest::mouseClick(f.nav(ui::DBNavigator::Next), Qt::LeftButton);
    // The program's own connection keeps the file it opened; a new one finds none.
    QVERIFY(QFile::rename(db.path(), db.path() + ".moved"));
    typeText(control<QLineEdit>(&f.panel, "textBox"), "小区");
    QTest::keyClick(control<QLineEdit>(&f.panel, "textBox"), Qt::Key_Return);
    QVERIFY(searched(&f.panel));
    QCOMPARE(messages.entries.size(), 1);
    QVERIFY2(messages.last().contains("数据库"), qPrintable(messages.last()));
    QCOMPARE(f.label(), QStringLiteral("第2条记录，共3条记录"));
    QCOMPARE(f.result()->recordCount(), 3);
    QVERIFY(QFile::rename(db.path() + ".moved", db.path()));
}

void SearchTest::findsWhatTheScanFinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Keys>("found");
    QTest::newRow("a district") << "城南区" << Keys{1, 4};
    QTest::newRow("two characters") << "城南" << Keys{1, 4};
    QTest::newRow("one character") << "城" << Keys{1, 2, 4};
    QTest::newRow("inside a word") << "平里小" << Keys{1};
    QTest::newRow("not across two columns") << "区和平" << Keys{};
    QTest::newRow("chinese, two places") << "和平" << Keys{1, 6};
    QTest::newRow("initials") << "hpl" << Keys{1};
    QTest::newRow("pinyin in capitals") << "HePing" << Keys{1, 6};
    QTest::newRow("initials, two letters") << "hp" << Keys{1, 2, 6};
    QTest::newRow("letters and digits") << "26号楼b" << Keys{1};
    QTest::newRow("digits") << "8800" << Keys{2, 3};
    QTest::newRow("percent") << "50%" << Keys{2};
    QTest::newRow("percent alone") << "%" << Keys{2};
    QTest::newRow("underscore") << "5_0号" << Keys{3};
    QTest::newRow("underscore alone") << "_" << Keys{3};
    QTest::newRow("double quote") << "\"学区房\"" << Keys{2};
    QTest::newRow("double quote alone") << "\"" << Keys{2};
    QTest::newRow("apostrophe") << "O'Neil" << Keys{2};
    QTest::newRow("apostrophe, small letters") << "o'neil" << Keys{2};
    QTest::newRow("backslash") << "a\\b" << Keys{5};
    QTest::newRow("latin in capitals") << "LOFT" << Keys{3};
    QTest::newRow("A to Z fold, ü as typed") << "mÜller" << Keys{};
    QTest::newRow("ü as stored") << "MüLLER" << Keys{3};
    QTest::newRow("Ω is not ω") << "ωMEGA" << Keys{};
    QTest::newRow("Ω as stored") << "ΩMEGA" << Keys{6};
    QTest::newRow("capitals typed small") << "city" << Keys{6};
    QTest::newRow("four-byte character, two characters") << "𠀀村" << Keys{4};
    QTest::newRow("four-byte character alone") << "𠀀" << Keys{4};
    QTest::newRow("rare characters") << "刘䶮" << Keys{4};
    QTest::newRow("four-byte character in three") << "𠀀村口" << Keys{4};
    QTest::newRow("blanks around") << "  湖畔花园 " << Keys{2};
    QTest::newRow("nothing") << "不存在的词" << Keys{};
    QTest::newRow("two words, two columns") << "城南区 和平里" << Keys{1};
    QTest::newRow("two words, any order") << "花园 城北区" << Keys{2};
    QTest::newRow("a short word beside a long one") << "薛 13800" << Keys{1};
    QTest::newRow("short words only") << "城 区" << Keys{1, 2, 4};
    QTest::newRow("chinese and initials") << "城南区 hpl" << Keys{1};
    QTest::newRow("pinyin in syllables") << "He Ping" << Keys{1, 6};
    QTest::newRow("ideographic space") << "湖畔　3单元" << Keys{2};
    QTest::newRow("a word that finds nothing") << "城南区 湖畔花园" << Keys{};
}

void SearchTest::findsWhatTheScanFinds()
{
    QFETCH(QString, text);
    QFETCH(Keys, found);
    testing::TestDb db;
    data::db::connect("house");
    addTextFixture(db);
    QCOMPARE(foundByScan(text), found);
    QCOMPARE(foundByText(text), found);
}

void SearchTest::readsTheIndex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("indexed"); // else every row the other conditions leave is read
    QTest::newRow("a word") << "城南区" << true;
    QTest::newRow("pinyin") << "hpl" << true;
    QTest::newRow("two words") << "城南区 和平里" << true;
    QTest::newRow("a short word beside a long one") << "薛 13800" << true;
    QTest::newRow("a short word") << "和平" << false;
}

void SearchTest::readsTheIndex()
{
    QFETCH(QString, text);
    QFETCH(bool, indexed);
    testing::TestDb db;
    data::db::connect("house");
    addTextFixture(db);
    // Enough listings that reading them all costs more than reading an index.
    QStringList flags, noFlags;
    for (const data::schema::Column *c : data::schema::listingFields())
        if (c->type == data::schema::Type::Boolean)
            flags << QString("\"%1\"").arg(c->name), noFlags << "1 = 0";
    db.exec(QString("with recursive g(n) as (select 1 union all select n + 1 from g where n < 3000) "
                    "insert into house (交易类型, 数据性质, 地点, 备注说明, %1) select '买卖', '1', '长江路' || n, '近学校', %2 from g")
                .arg(flags.join(", "), noFlags.join(", ")));
    db.exec(db.isPostgreSQL() ? "vacuum analyze house" : "analyze");
    const QString plan = planOf(text);
    QVERIFY2(plan.contains(db.isPostgreSQL() ? "Bitmap Index Scan on house_text" : "VIRTUAL TABLE INDEX") == indexed, qPrintable(plan));
}

void SearchTest::followsEveryWriter()
{
    testing::TestDb db;
    data::db::connect("house");
    addTextFixture(db);
    QCOMPARE(foundByText("和平里"), Keys{1});
    {
        // As the grid stores a change.
        std::unique_ptr<data::DataSet> h(data::DataSet::table(QStringLiteral("house"), QStringLiteral("house")));
        h->open();
        QVERIFY(h->findKey(1));
        h->edit();
        h->setText("地点", "新华路小区");
        h->post();
    }
    // Another program's SQL, on a connection of its own.
    db.exec("update house set 联系人 = '张三丰' where 中介编号 = 2");
    db.exec("delete from house where 中介编号 = 3");
    QCOMPARE(foundByText("和平里"), Keys{});
    QCOMPARE(foundByText("xhl"), Keys{1});
    QCOMPARE(foundByText("新华路"), Keys{1});
    QCOMPARE(foundByText("张三丰"), Keys{2});
    QCOMPARE(foundByText("O'Neil"), foundByScan("O'Neil"));
    QCOMPARE(foundByText("解放碑"), Keys{});
    QCOMPARE(foundByText("城南区"), foundByScan("城南区"));
}

void SearchTest::bulkLoadFillsItOnce()
{
    testing::TestDb db;
    data::db::connect("house");
    addTextFixture(db);
    {
        data::Transaction tx("house");
        data::TableAppender appender("house", "house");
        appender.dropIndexes();
        QVERIFY(appender.indexesDropped());
        const data::schema::Table &house = appender.table();
        for (int i = 0; i < 300; ++i) {
            QVector<QVariant> row(house.columns.size());
            for (const data::schema::Column &c : house.columns)
                if (c.type == data::schema::Type::Boolean)
                    row[house.indexOf(c.name)] = false;
            row[house.indexOf("交易类型")] = "买卖";
            row[house.indexOf("数据性质")] = "1";
            row[house.indexOf("地点")] = QStringLiteral("长江路%1号").arg(i);
            appender.append(row);
        }
        appender.buildIndexes();
        tx.commit();
        appender.finish();
    }
    QCOMPARE(foundByText("长江路").size(), 300);
    QCOMPARE(foundByText("城南区"), (Keys{1, 4}));
    // Kept row by row again afterwards.
    db.exec("update house set 地点 = '黄河路' where 中介编号 = 7");
    QCOMPARE(foundByText("长江路").size(), 299);
    QCOMPARE(foundByText("黄河路"), Keys{7});
}

void SearchTest::upgradeMakesAndFillsIt()
{
    testing::TestDb db;
    data::db::connect("house");
    addTextFixture(db);
    data::db::disconnectAll();
    testing::dropTextIndexes(db); // as a database of the version before has none
    db.exec(QString("update schema_version set version = %1").arg(data::schema::kTextIndexVersion - 1));
    const testing::Run upgrade = testing::runAgencydb({"upgrade"});
    QVERIFY2(upgrade.code == 0, qPrintable(upgrade.err));
    QVERIFY2(upgrade.out.contains("文字索引"), qPrintable(upgrade.out));
    data::db::connect("house");
    QCOMPARE(foundByText("城南区"), (Keys{1, 4}));
    QCOMPARE(foundByText("hpl"), Keys{1});
    db.exec("update house set 地点 = '黄河路' where 中介编号 = 2");
    QCOMPARE(foundByText("黄河路"), Keys{2});
    QCOMPARE(foundByText("湖畔花园"), Keys{});
    data::db::disconnectAll();
    const testing::Run check = testing::runAgencydb({"check"});
    QVERIFY2(check.code == 0, qPrintable(check.err));
}

void SearchTest::upgradeOfAServerDatabaseOfCharacterClassC()
{
    testing::TestDb db(false);
    if (!db.isPostgreSQL())
        QSKIP("a server's databases only");
    // As the program made its databases before: characters classed as in C.
    const QString name = QUrl(qEnvironmentVariable("AGENCYDB")).path().mid(1);
    QProcess psql;
    psql.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", qEnvironmentVariable("AGENCY_TEST_POSTGRESQL"), "-c",
                        QString("CREATE DATABASE \"%1\" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'").arg(name)});
    QVERIFY2(psql.waitForFinished() && psql.exitCode() == 0, psql.readAllStandardError().constData());
    data::setup::initialize(testing::kAdminPassword, testing::kUserPassword);
    data::db::connect("house");
    addTextFixture(db);
    data::db::disconnectAll();
    testing::dropTextIndexes(db);
    db.exec(QString("update schema_version set version = %1").arg(data::schema::kTextIndexVersion - 1));
    const testing::Run upgrade = testing::runAgencydb({"upgrade"});
    QVERIFY2(upgrade.code == 0, qPrintable(upgrade.err));
    QVERIFY2(upgrade.out.contains("字符分类是 C") && upgrade.out.contains("照样找全"), qPrintable(upgrade.out));
    data::db::connect("house");
    for (const char *text : {"城南区", "和平里 26号楼", "hpl", "刘䶮", "8800"})
        QCOMPARE(foundByText(text), foundByScan(text));
    QCOMPARE(foundByText("城南区"), (Keys{1, 4}));
}

void SearchTest::restoredWithTheRows_data()
{
    // The embedded engine copies the pages of a backup whose schema is its own, and copies the
    // rows of one that has more (the statistics of ANALYZE); the server always copies rows.
    QTest::addColumn<bool>("byRows");
    QTest::newRow("as it was backed up") << false;
    QTest::newRow("with statistics") << true;
}

void SearchTest::restoredWithTheRows()
{
    QFETCH(bool, byRows);
    testing::TestDb db;
    data::db::connect("house");
    addTextFixture(db);
    data::db::disconnectAll();
    QTemporaryDir dir;
    const QString file = dir.filePath(db.isPostgreSQL() ? "office.dump" : "office.sqlite3");
    const testing::Run backup = testing::runAgencydb({"backup", file});
    QVERIFY2(backup.code == 0, qPrintable(backup.err));
    if (byRows && !db.isPostgreSQL())
        QVERIFY(testing::sqliteFile(file, {"ANALYZE"}));
    db.exec("update house set 地点 = '黄河路' where 中介编号 = 1");
    data::db::disconnectAll();
    const testing::Run restore = testing::runAgencydb({"restore", file, "--replace"});
    QVERIFY2(restore.code == 0, qPrintable(restore.err + restore.out));
    data::db::connect("house");
    QCOMPARE(foundByText("黄河路"), Keys{});
    QCOMPARE(foundByText("和平里"), Keys{1});
    db.exec("update house set 地点 = '黄河路' where 中介编号 = 1");
    QCOMPARE(foundByText("黄河路"), Keys{1});
}

// Creates the QApplication that the widgets need and runs the test slots. SearchTest is declared
// in a .cpp file, so its moc file has to be included here after the class.
QTEST_MAIN(SearchTest)
#include "tst_search.moc"
