// The deal windows as the operator uses them: the two contract forms built from their tables,
// recording through the boxes, the deal panel's jump, queries, messages and grids, the statistics
// chart with its year box, and the admin commands that fill the statistics (demo, stats rebuild).

#include "data/datamodule.h"
#include "data/dataset.h"
#include "agencydb/demodata.h"
#include "deals/barchart.h"
#include "deals/contractform.h"
#include "deals/contracttext.h"
#include "deals/dealpanel.h"
#include "deals/statisticspanel.h"
#include "support/agencydb.h"
#include "support/controls.h"
#include "support/setup.h"
#include "support/testdb.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/keyboard.h"
#include "ui/style.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QScrollArea>
#include <QtTest>
#include <functional>
#include <memory>

using data::DataSet;

namespace {

using testing::control;

// Adds one listing through a data set and gives back its number. The number is read from the last
// row after the post, so this holds while a new listing sorts behind the earlier ones. Callers
// pass it to findKey() or write it into their SQL checks.
int seedListing(const QString &tradeType, const QString &place)
{
    std::unique_ptr<DataSet> house(DataSet::table(QStringLiteral("seed"), QStringLiteral("house")));
    house->open();
    house->append();
    // The flag columns come from the schema list, so a flag added there is set to false here too,
    // and no listing goes to post() with a flag left unset.
    for (const data::schema::Column *c : data::schema::listingFields())
        if (c->type == data::schema::Type::Boolean)
            house->setBool(c->name, false);
    house->setText(QStringLiteral("交易类型"), tradeType);
    house->setText(QStringLiteral("地点"), place);
    house->setText(QStringLiteral("销售价"), QStringLiteral("100"));
    house->post();
    // After the post the cursor is moved to the end, because the number below is read from the
    // current row.
    house->last();
    return int(house->integer(QStringLiteral("中介编号")));
}

// Stores a deal row directly: number order, listing number, date, buyer.
void seedDeal(const QString &listing, const QDate &date, const QString &buyer)
{
    std::unique_ptr<DataSet> deals(DataSet::table(QStringLiteral("seed"), QStringLiteral("bargain")));
    deals->open();
    deals->append();
    // The deal table carries the listing's flags under the same names, but for the one that the
    // listing calls email and this table Email. The name is therefore mapped before the value is
    // set.
    for (const data::schema::Column *c : data::schema::listingFields())
        if (c->type == data::schema::Type::Boolean)
            deals->setBool(c->name == QStringLiteral("email") ? QStringLiteral("Email") : c->name, false);
    // The listing number is stored as given and needs no listing behind it: some tests seed deals
    // for 7, 8 or 99 without such a house row. The trade type stays unset, so a test that depends
    // on it must set it afterwards.
    deals->setText(QStringLiteral("中介编号"), listing);
    deals->setDate(QStringLiteral("成交日期"), date);
    deals->setText(QStringLiteral("买方姓名"), buyer);
    deals->post();
}

// The deal panel over the module, as the workspace builds it.
struct Deals : testing::SetUp {
    // A constructor cannot leave the test function as QVERIFY does, so a window that does not
    // become active is reported through fail(), and the tests put VERIFY_SET_UP right after
    // building a Deals. The wait matters because later steps send keys to the widget that has the
    // focus.
    Deals() : listings(module.inputtable), dealsAll(module.bargaintable), dealsFound(module.bargainquery),
              panel(&module, &listings, &dealsAll, &dealsFound)
    {
        panel.resize(900, 600);
        panel.show();
        if (!QTest::qWaitForWindowActive(&panel))
            fail(QStringLiteral("the deal panel did not become active"));
    }
    // The controls are looked up by object name on every call, so renaming one in the panel breaks
    // these accessors at run time, not at compile time.
    ui::DataGrid *listingGrid() { return control<ui::DataGrid>(&panel, QStringLiteral("DBGrid2")); }
    ui::DataGrid *dealGrid() { return control<ui::DataGrid>(&panel, QStringLiteral("DBGrid3")); }
    QComboBox *kind() { return control<QComboBox>(&panel, QStringLiteral("ComboBox9")); }
    QLineEdit *text() { return control<QLineEdit>(&panel, QStringLiteral("Edit8")); }
    QDateEdit *date() { return control<QDateEdit>(&panel, QStringLiteral("date8")); }
    QLineEdit *jump() { return control<QLineEdit>(&panel, QStringLiteral("Edit1")); }
    void click(const char *button) { QTest::mouseClick(control<QPushButton>(&panel, QString::fromLatin1(button)), Qt::LeftButton); }
    // Chooses a query from the drop-down list, as a click on an item does.
    void choose(int item)
    {
        kind()->setCurrentIndex(item);
        // Qt emits activated() for a choice made by the user, not for setCurrentIndex(), so the
        // signal is sent by hand after the index is set.
        Q_EMIT kind()->activated(item);
    }
    // Reads column 0 of the data set behind the source that the grid shows at this moment, all
    // deals or the found ones. The numbers come in row order, so a comparison checks the order as
    // well as the selection.
    QList<qint64> shownDeals()
    {
        QList<qint64> numbers;
        DataSet *ds = dealGrid()->dataSource()->dataSet();
        for (int row = 0; row < dealGrid()->model()->rowCount(); ++row)
            numbers << ds->valueAt(row, 0).toLongLong();
        return numbers;
    }
    // Double-clicks the listing grid's row and runs `inForm` on the modal form that opens.
    void doubleClickListing(int row, const std::function<void(QDialog *)> &inForm)
    {
        bool opened = false;
        // The form is modal, so the double-click below does not return until it closes. The timer
        // is queued first and fires inside the form's own event loop, where the form can be found
        // and driven.
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(form);
            QVERIFY(QTest::qWaitForWindowActive(form));
            // Set once the form is there and active. A QVERIFY that fails in this lambda leaves
            // the lambda alone, so the flag carries the outcome to the check after the
            // double-click.
            opened = true;
            inForm(form);
            // A failed check inside inForm returns from inForm, not from here, so the form is
            // still closed and the test goes on instead of hanging in the modal loop.
            form->reject();
        });
        ui::DataGrid *grid = listingGrid();
        // visualRect() gives viewport coordinates, which is why the double-click goes to the
        // viewport and not to the grid itself.
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(opened);
    }

    // Members are built in this order and destroyed in the reverse one: the sources take their
    // tables from the module, and the panel holds pointers to all of them. Moving the panel or the
    // sources above the module would hand them objects not yet built.
    data::TDataModule2 module;
    ui::DataSource listings, dealsAll, dealsFound;
    deals::DealPanel panel;
};

// Types text key by key, also characters that have no key of their own.
void typeText(QWidget *widget, const QString &text)
{
    // The text travels in the event and the key code stays unknown. One UTF-16 unit is sent at a
    // time, which is a whole character for the names used here, the rare U+4DAE included.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The percentage texts above the bars, from left to right. They are recognised by the tag the
// chart puts on them and sorted by x, as the order of the child items says nothing about the order
// on screen; so entry i belongs to bar i.
QStringList marks(deals::BarChart *chart)
{
    QStringList texts;
    QList<QGraphicsSimpleTextItem *> items;
    for (QGraphicsItem *item : chart->chart()->childItems())
        if (item->data(deals::BarChart::kMarkKey).toString() == QStringLiteral("Series1Mark"))
            items << static_cast<QGraphicsSimpleTextItem *>(item);
    std::sort(items.begin(), items.end(), [](auto *a, auto *b) { return a->pos().x() < b->pos().x(); });
    for (auto *t : items)
        texts << t->text();
    return texts;
}

// The values of the one bar set, in bar order. The set must exist even when there is nothing to
// draw: an empty chart is expected to hold a set without values, which gives an empty list here.
QList<double> heights(deals::BarChart *chart)
{
    QBarSet *set = control<QBarSeries>(chart->chart(), QStringLiteral("Series1"))->barSets().first();
    QList<double> values;
    for (int i = 0; i < set->count(); ++i)
        values << set->at(i);
    return values;
}

// The categories as the axis holds them, whether or not they are painted; drawnTexts() tells what
// is really on the scene. The cast relies on the first horizontal axis being the category axis.
QStringList labels(deals::BarChart *chart)
{
    const auto axes = chart->chart()->axes(Qt::Horizontal);
    return static_cast<QBarCategoryAxis *>(axes.first())->categories();
}

// The texts the chart draws (title and axis labels) that the operator can see.
QStringList drawnTexts(deals::BarChart *chart)
{
    // The type is compared before the cast, since the scene also holds items that are not texts.
    // Hidden texts are left out, so a label kept from an earlier chart but not visible does not
    // count.
    QStringList texts;
    for (QGraphicsItem *item : chart->scene()->items())
        if (item->type() == QGraphicsTextItem::Type && item->isVisible())
            texts << static_cast<QGraphicsTextItem *>(item)->toPlainText();
    return texts;
}

// The text of a grid's cell as the grid shows it, by the column's name.
QString shownCell(ui::DataGrid *grid, int row, const QString &column)
{
    // data() without a role asks for the display text, so a layout stored as 421 is returned in
    // the words that the grid paints.
    QAbstractItemModel *m = grid->model();
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == column)
            return m->index(row, c).data().toString();
    // An unknown column is a mistake in the test itself: qFatal() ends the whole program, so no
    // value has to be returned after it.
    qFatal("no column %s", qPrintable(column));
}

// Runs the admin command on the test's database: exit code and everything it wrote.
std::pair<int, QString> agencydb(const QStringList &args)
{
    // Both output streams are joined, so a test can look for a message without knowing which of
    // the two the command wrote it to.
    const testing::Run r = testing::runAgencydb(args);
    return {r.code, r.out + r.err};
}

// Adds one month's units to the statistics. The values go in by position: trade type, year, month,
// units. For example 买卖, 2002, 1, 3 becomes the bar labelled 1 with height 3 in the 2002 chart.
void addCount(const testing::TestDb &db, const QString &type, int year, int month, int units)
{
    db.exec(QStringLiteral("INSERT INTO \"count\" VALUES ('%1', %2, %3, %4)").arg(type).arg(year).arg(month).arg(units));
}

} // namespace

// Apart from the check of the contract layouts, the tests start a TestDb of their own before
// seeding or building a window. Where a message may come up, a testing::Messages collects it in
// place of a box; it answers a question with 是 unless its answers say otherwise.
class DealPanelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void initTestCase() { ui::applyOfficeStyle(); }
    void contractFormsFollowTheirTables_data();
    void contractFormsFollowTheirTables();
    void saleContractRecordsThroughItsBoxes();
    void failedRecordingKeepsTheForm();
    void rentalListingOpensTheLease();
    void jumpByListingNumber();
    void gridEditStoresPinyin();
    void queriesAndTheirMessages();
    void dateQueriesAndTheSwitch();
    void gridsShowLayoutsAndFlagsInWords();
    void chartBarsLabelsAndMarks();
    void yearBoxTypedKeyByKey();
    void yearItems();
    void enterAloneRecordsNothing();
    void secondDealOfAListingAsksFirst();
    void dealNoteShowsUnderTheButton_data();
    void dealNoteShowsUnderTheButton();
    void emptyBlanksStoreEmptyText_data();
    void emptyBlanksStoreEmptyText();
    void layoutChartJoinsDemoAndDeals();
    void demoTwiceAddsListingsOnly();
    void rebuildTakesTheYearsADateHolds_data();
    void rebuildTakesTheYearsADateHolds();
};

// Holds what differs between the two contracts: the number of boxes, the number in the first box's
// name, and the least page height in pixels. The box count is also the number of the last column
// in the contract's table.
void DealPanelsTest::contractFormsFollowTheirTables_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("formName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<int>("firstName");
    QTest::addColumn<int>("height");
    QTest::newRow("sale") << true << QStringLiteral("TbuyForm") << QStringLiteral("成交信息录入") << 36 << 8010 << 1620;
    QTest::newRow("lease") << false << QStringLiteral("ThireForm") << QStringLiteral("租赁信息录入") << 47 << 9010 << 1780;
}

// Checks the form against its layout without showing it and without a database. A box added to a
// contract changes the count in the data rows above, and perhaps the page height.
void DealPanelsTest::contractFormsFollowTheirTables()
{
    QFETCH(bool, sale);
    QFETCH(QString, formName);
    QFETCH(int, boxes);
    QFETCH(int, firstName);
    QFETCH(int, height);
    const deals::ContractLayout &layout = sale ? deals::saleContract() : deals::leaseContract();
    deals::ContractForm form(layout, {});
    QCOMPARE(form.objectName(), formName);
    // QTEST compares with the value of the named column in the current data row, so caption needs
    // no QFETCH.
    QTEST(form.windowTitle(), "caption");
    QVERIFY(form.windowState() & Qt::WindowMaximized);
    QCOMPARE(form.font().family(), QStringLiteral("宋体"));
    QCOMPARE(form.font().pixelSize(), 12);

    // One box per column, named after it, in the text's order, saying what it holds, empty.
    QCOMPARE(layout.boxes.size(), boxes);
    QWidget *page = control<QScrollArea>(&form, QStringLiteral("ScrollBox1"))->widget();
    QCOMPARE(page->width(), deals::kContractPageWidth);
    // Up to 200 pixels above the listed height are accepted, to leave room for differences in line
    // breaking: a sale page may be 1620 to 1819 pixels high.
    QVERIFY(page->height() >= height && page->height() < height + 200);
    QSet<QString> meanings;
    // Starts above and left of the page, so the first box passes the order check without a case of
    // its own.
    QPoint previous(-1, -1);
    for (int i = 0; i < boxes; ++i) {
        const deals::ContractBox &b = layout.boxes[i];
        QCOMPARE(b.column, i + 1);
        // Box names go up in steps of ten from the first: the sale form runs from Edit8010 to
        // Edit8360 for columns 1 to 36, the lease from Edit9010 to Edit9470 for columns 1 to 47.
        // Other tests name boxes by this rule.
        QCOMPARE(b.name, QStringLiteral("Edit%1").arg(firstName + 10 * i));
        auto *edit = control<QLineEdit>(page, b.name);
        QVERIFY(edit->text().isEmpty());
        QCOMPARE(edit->accessibleName(), b.meaning);
        meanings.insert(b.meaning);
        QVERIFY2(edit->geometry().right() < page->width() - 20, qPrintable(b.name));
        QVERIFY2(edit->y() > previous.y() || (edit->y() == previous.y() && edit->x() > previous.x()) || b.before.contains(u'\t')
                     || edit->y() >= previous.y(),
                 qPrintable(b.name));
        previous = edit->pos();
    }
    // The set drops duplicates, so its size equals the number of boxes only if no two boxes carry
    // the same meaning.
    QCOMPARE(meanings.size(), boxes);
    // The titles in 黑体 27 px; the button at the end.
    const auto titles = page->findChildren<QLabel *>(QStringLiteral("contractTitle"));
    QVERIFY(!titles.isEmpty());
    QCOMPARE(titles.first()->text(), sale ? QStringLiteral("房　地　产　买　卖　合　同") : QStringLiteral("房　地　产　租　赁　合　同"));
    QCOMPARE(titles.first()->font().family(), QStringLiteral("黑体"));
    QCOMPARE(titles.first()->font().pixelSize(), 27);
    QCOMPARE(control<QPushButton>(page, QStringLiteral("Button1"))->text(), QStringLiteral("成  交(&D)"));
    // The city and its authority of the setting stand in the text.
    QString text = layout.closing;
    // The contract's wording is split between the boxes, each holding the text that precedes it,
    // and the closing. It is joined before the search, and a brace left in it would show a
    // placeholder that was not filled in.
    for (const deals::ContractBox &b : layout.boxes)
        text += b.before;
    QVERIFY(text.contains(deals::contractPlace().city));
    QVERIFY(!text.contains(u'{'));
}

// Follows one sale from the double-click to the stored rows. The button is pressed twice in the
// same form: the first press records at once, the second asks first, and both must store the same
// contract, because the form keeps its texts.
void DealPanelsTest::saleContractRecordsThroughItsBoxes()
{
    testing::TestDb db;
    testing::Messages messages;
    const int listing = seedListing(QStringLiteral("买卖"), QStringLiteral("阳光新村"));
    Deals d;
    VERIFY_SET_UP(d);
    // findKey() makes the listing the current row, and position() then gives the row number to
    // double-click.
    QVERIFY(d.module.inputtable->findKey(listing));
    d.doubleClickListing(d.module.inputtable->position(), [&](QDialog *form) {
        QCOMPARE(form->objectName(), QStringLiteral("TbuyForm"));
        auto *seller = control<QLineEdit>(form, QStringLiteral("Edit8010"));
        seller->setFocus();
        typeText(seller, QStringLiteral("王建国"));
        QTest::keyClick(seller, Qt::Key_Return); // Enter moves on to the buyer
        QCOMPARE(form->focusWidget()->objectName(), QStringLiteral("Edit8020"));
        typeText(form->focusWidget(), QStringLiteral("刘䶮")); // a rare name: U+4DAE
        auto *button = control<QPushButton>(form, QStringLiteral("Button1"));
        QTest::mouseClick(button, Qt::LeftButton);
        // The number is read back from the database rather than assumed, and the note must name
        // exactly this deal.
        const QString first = db.scalar(QStringLiteral("SELECT MAX(\"成交编号\") FROM bargain"));
        QCOMPARE(control<QLabel>(form, QStringLiteral("dealNote"))->text(), QStringLiteral("已记录成交，成交编号 %1").arg(first));
        QTest::mouseClick(button, Qt::LeftButton); // asks first: the listing has a deal now, answered 是
        const QString second = db.scalar(QStringLiteral("SELECT MAX(\"成交编号\") FROM bargain"));
        QVERIFY(second != first);
        QCOMPARE(control<QLabel>(form, QStringLiteral("dealNote"))->text(), QStringLiteral("已记录成交，成交编号 %1").arg(second));
        QCOMPARE(seller->text(), QStringLiteral("王建国")); // the form stays as filled
    });
    // One entry for two presses: the first finds no earlier deal and asks nothing, the second
    // brings the question.
    QCOMPARE(messages.entries.size(), 1);
    QCOMPARE(messages.entries.first().kind, ui::MessageKind::Question);
    // The contract table names its columns by number, so Edit8010 lands in "1" and Edit8020 in
    // "2", while no holds the listing's number. Two rows are expected, one for each press.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy WHERE \"1\" = '王建国' AND \"2\" = '刘䶮' AND no = '%1'").arg(listing)),
             QStringLiteral("2"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM bargain WHERE \"中介编号\" = '%1'").arg(listing)), QStringLiteral("2"));
    // The deal grid shows the new deal as its current, last row; the next form opens empty.
    QCOMPARE(d.dealGrid()->currentIndex().row(), 1);
    d.doubleClickListing(d.module.inputtable->position(), [](QDialog *form) {
        QVERIFY(control<QLineEdit>(form, QStringLiteral("Edit8010"))->text().isEmpty());
    });
}

// Makes the database refuse the deal row and checks that the form survives with its text, that one
// error is told, and that nothing of the recording stays behind in the other tables.
void DealPanelsTest::failedRecordingKeepsTheForm()
{
    testing::TestDb db;
    testing::Messages messages;
    seedListing(QStringLiteral("买卖"), QStringLiteral("阳光新村"));
    // Each engine gets a refusal it supports. In PostgreSQL the constraint demands a negative deal
    // number, which a generated number does not meet; adding it works because the table is still
    // empty. In SQLite a trigger aborts the insert.
    db.exec(db.isPostgreSQL() ? QStringLiteral("ALTER TABLE bargain ADD CONSTRAINT no_deals CHECK (\"成交编号\" < 0)")
                              : QStringLiteral("CREATE TRIGGER refuse_deal BEFORE INSERT ON bargain BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
    Deals d;
    VERIFY_SET_UP(d);
    d.doubleClickListing(0, [&](QDialog *form) {
        control<QLineEdit>(form, QStringLiteral("Edit8010"))->setText(QStringLiteral("王建国"));
        QTest::mouseClick(control<QPushButton>(form, QStringLiteral("Button1")), Qt::LeftButton);
        QCOMPARE(messages.entries.size(), 1);
        QCOMPARE(messages.entries.first().kind, ui::MessageKind::Error);
        QVERIFY(form->isVisible());
        QCOMPARE(control<QLineEdit>(form, QStringLiteral("Edit8010"))->text(), QStringLiteral("王建国"));
        QVERIFY(control<QLabel>(form, QStringLiteral("dealNote"))->text().isEmpty());
    });
    // The contract and the statistics belong to the same recording as the deal. A row found here
    // would mean that part of it was kept although the deal itself was refused.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")), QStringLiteral("0"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"count\"")), QStringLiteral("0"));
}

// A rental listing must open the lease form and store into hire, with the trade type carried over
// to the deal. The deal made here is then used to check the print request and the reading back of
// its contract.
void DealPanelsTest::rentalListingOpensTheLease()
{
    testing::TestDb db;
    testing::Messages messages;
    const int listing = seedListing(QStringLiteral("租赁"), QStringLiteral("翠苑小区"));
    seedListing(QString(), QString()); // no trade type: a double-click does nothing
    Deals d;
    VERIFY_SET_UP(d);
    d.doubleClickListing(0, [&](QDialog *form) {
        QCOMPARE(form->objectName(), QStringLiteral("ThireForm"));
        // The last of the 47 boxes is filled, so a shift by one between the boxes and the columns
        // would show up in the check of column 47.
        control<QLineEdit>(form, QStringLiteral("Edit9470"))->setText(QStringLiteral("二"));
        QTest::mouseClick(control<QPushButton>(form, QStringLiteral("Button1")), Qt::LeftButton);
    });
    QCOMPARE(db.scalar(QStringLiteral("SELECT no FROM hire")), QString::number(listing));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"47\" FROM hire")), QStringLiteral("二"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"交易类型\" FROM bargain")), QStringLiteral("租赁"));

    ui::DataGrid *grid = d.listingGrid();
    // No form is expected for the second row. Should one open after all, its modal loop would hold
    // the test inside the double-click, so this timer closes it.
    QTimer::singleShot(50, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            static_cast<QDialog *>(w)->reject();
    });
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 1)).center());
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM bargain")), QStringLiteral("1"));
    QVERIFY(!QApplication::activeModalWidget());

    // "打印合同…" on the new deal asks for its contract: the lease as typed, found by the deal.
    const QModelIndex deal = d.dealGrid()->model()->index(0, 1);
    // The click makes the deal the current row of the grid; the print button below is expected to
    // ask for that deal.
    QTest::mouseClick(d.dealGrid()->viewport(), Qt::LeftButton, {}, d.dealGrid()->visualRect(deal).center());
    // The spy must exist before the button is pressed, as it records just the signals sent after
    // its creation.
    QSignalSpy asked(&d.panel, &deals::DealPanel::contractPrintRequested);
    d.click("printContractButton");
    QCOMPARE(asked.size(), 1);
    const qint64 number = asked.first().first().toLongLong();
    QCOMPARE(QString::number(number), db.scalar(QStringLiteral("SELECT \"成交编号\" FROM hire")));
    const deals::DealContract lease = deals::contractOfDeal(QString::fromLatin1(data::TDataModule2::connectionName), number);
    QVERIFY(!lease.sale && lease.boxTexts);
    QCOMPARE(lease.boxTexts->size(), 47);
    // The list counts from 0 and the columns from 1, so entry 46 is column 47, the box filled
    // above.
    QCOMPARE(lease.boxTexts->at(46), QStringLiteral("二"));
}

// Jumps to the second listing by its number, then tries a number that no listing has and a text
// that is no number. The last two must leave the current listing where it was.
void DealPanelsTest::jumpByListingNumber()
{
    testing::TestDb db;
    testing::Messages messages;
    seedListing(QStringLiteral("买卖"), QStringLiteral("甲"));
    const int second = seedListing(QStringLiteral("买卖"), QStringLiteral("乙"));
    Deals d;
    VERIFY_SET_UP(d);
    // With click focus the Tab key does not reach this box, so the test clicks it before typing.
    QCOMPARE(d.jump()->focusPolicy(), Qt::ClickFocus);
    QTest::mouseClick(d.jump(), Qt::LeftButton);
    QTest::keyClicks(d.jump(), QString::number(second));
    QCOMPARE(d.module.inputtable->position(), 0); // only Enter jumps
    QTest::keyClick(d.jump(), Qt::Key_Return);
    QCOMPARE(d.module.inputtable->integer(QStringLiteral("中介编号")), second);
    QCOMPARE(d.listingGrid()->currentIndex().row(), 1);
    QVERIFY(messages.entries.isEmpty());

    // A number without a listing gives the plain notice, while text that cannot be read as a
    // number gives an error. The entries add up, hence the count of two further down.
    d.jump()->setText(QStringLiteral("999"));
    QTest::keyClick(d.jump(), Qt::Key_Return);
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("此条记录未找到！")});
    d.jump()->setText(QStringLiteral("abc"));
    QTest::keyClick(d.jump(), Qt::Key_Return);
    QCOMPARE(messages.entries.size(), 2);
    QCOMPARE(messages.entries.last().kind, ui::MessageKind::Error);
    QCOMPARE(d.module.inputtable->integer(QStringLiteral("中介编号")), second);
}

// Runs the text queries one after another and watches two things: which source the deal grid
// shows, and which message appears. A refused query must leave the grid on the source it had.
void DealPanelsTest::queriesAndTheirMessages()
{
    testing::TestDb db;
    testing::Messages messages;
    seedDeal(QStringLiteral("7"), QDate(2004, 3, 1), QStringLiteral("张三"));
    seedDeal(QStringLiteral("8"), QDate(2004, 3, 2), QStringLiteral("李四"));
    seedDeal(QStringLiteral("7"), QDate(2004, 3, 3), QStringLiteral("王五"));
    Deals d;
    VERIFY_SET_UP(d);
    // The database is fresh, so the three seeded deals have the numbers 1, 2 and 3, which the
    // expected lists below use.
    QCOMPARE(d.shownDeals(), (QList<qint64>{1, 2, 3}));

    // Nothing chosen yet.
    d.click("Button7");
    QCOMPARE(messages.last(), QStringLiteral("选选择查询条件！"));
    QCOMPARE(d.dealGrid()->dataSource(), &d.dealsAll);

    struct Case {
        int kind;
        QString text;
        QList<qint64> deals;
    };
    // Kind 1 looks for the deal number, 2 for the listing number and 3 for the buyer. Listing 7
    // was sold in deals 1 and 3. A buyer must match as a whole: 李 finds nothing although 李四 is
    // stored.
    const QList<Case> cases = {{1, QStringLiteral("2"), {2}}, {2, QStringLiteral("7"), {1, 3}}, {3, QStringLiteral("李四"), {2}},
                               {3, QStringLiteral("李"), {}}};
    for (const Case &c : cases) {
        d.choose(c.kind);
        QCOMPARE(d.panel.dealQueryKind(), c.kind);
        QCOMPARE(QApplication::focusWidget(), d.text());
        d.text()->clear();
        // The empty box is tried first in every case. Its message is then cleared, so that the
        // check after the real query shows that this query brought no message of its own.
        d.click("Button7");
        QCOMPARE(messages.last(), QStringLiteral("请输入条件内容！"));
        messages.clear();
        typeText(d.text(), c.text);
        QTest::keyClick(d.text(), Qt::Key_Return); // Enter runs the query
        QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.last()));
        QCOMPARE(d.dealGrid()->dataSource(), &d.dealsFound);
        QCOMPARE(d.shownDeals(), c.deals);
        // Back to all deals, so the next case has to switch the source again and cannot pass on
        // the result of this one.
        d.click("Button8");
        QCOMPARE(d.dealGrid()->dataSource(), &d.dealsAll);
    }

    // A deal number that is not a whole number: the error, and the grid stays.
    d.choose(1);
    d.text()->setText(QStringLiteral("x1"));
    d.click("Button7");
    QCOMPARE(messages.entries.size(), 1);
    QCOMPARE(messages.entries.last().kind, ui::MessageKind::Error);
    QCOMPARE(d.dealGrid()->dataSource(), &d.dealsAll);

    // A typed text that is no item keeps the query kind.
    d.kind()->setEditText(QStringLiteral("别的"));
    QCOMPARE(d.panel.dealQueryKind(), 1);
    // Item 0 stands for no choice, so the panel must answer as it did before the first choice.
    d.choose(0);
    d.click("Button7");
    QCOMPARE(messages.last(), QStringLiteral("选选择查询条件！"));
}

// The date kinds share one place in the panel with the text box. The test switches between the two
// and checks that the text typed earlier outlasts the date queries.
void DealPanelsTest::dateQueriesAndTheSwitch()
{
    testing::TestDb db;
    testing::Messages messages;
    seedDeal(QStringLiteral("1"), QDate(2004, 3, 1), {});
    seedDeal(QStringLiteral("2"), QDate(2004, 3, 3), {});
    seedDeal(QStringLiteral("3"), QDate(2004, 3, 2), {});
    seedDeal(QStringLiteral("4"), QDate(2004, 3, 2), {});
    Deals d;
    VERIFY_SET_UP(d);
    d.choose(2);
    d.text()->setText(QStringLiteral("kept"));

    // Asked with 2 March: kind 4 finds later deals (deal 2, 3 March), kind 5 those of the day (3
    // and 4), kind 6 earlier ones (deal 1, 1 March). Neither kind 4 nor kind 6 includes the day
    // itself.
    const QList<std::pair<int, QList<qint64>>> cases = {{4, {2}}, {5, {3, 4}}, {6, {1}}};
    for (const auto &[kind, expected] : cases) {
        d.choose(kind);
        QVERIFY(d.date()->isVisible());
        QVERIFY(!d.text()->isVisible());
        QCOMPARE(d.date()->geometry(), d.text()->geometry());
        // A date box can hand the focus to the line edit inside it, so a focused child counts as
        // well.
        QVERIFY(d.date()->hasFocus() || d.date()->isAncestorOf(QApplication::focusWidget()));
        d.date()->setDate(QDate(2004, 3, 2));
        // This is the Enter key of the number pad; the text queries are run with Return, so both
        // keys are covered.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QCOMPARE(d.shownDeals(), expected);
    }
    QVERIFY(messages.entries.isEmpty());
    // Back to a text query: the box shows again with its text.
    d.choose(2);
    QVERIFY(d.text()->isVisible());
    QVERIFY(!d.date()->isVisible());
    QCOMPARE(QApplication::focusWidget(), d.text());
    QCOMPARE(d.text()->text(), QStringLiteral("kept"));
    // A deal recorded since is shown by "所有记录".
    seedDeal(QStringLiteral("5"), QDate(2004, 3, 4), {});
    d.click("Button8");
    QTRY_COMPARE(d.shownDeals().size(), 5);
}

// Charts rows of two years and two trade types and checks that one year and one type are taken. It
// then goes through an empty chart and back, to see that the labels follow the bars.
void DealPanelsTest::chartBarsLabelsAndMarks()
{
    testing::TestDb db;
    testing::Messages messages;
    addCount(db, QStringLiteral("买卖"), 2002, 3, 1);
    // Month 1 is stored after month 3, so the expected labels 1, 3 show that the chart sorts the
    // months.
    addCount(db, QStringLiteral("买卖"), 2002, 1, 3);
    addCount(db, QStringLiteral("买卖"), 2003, 1, 50);  // another year
    addCount(db, QStringLiteral("租赁"), 2002, 5, 2);   // another trade type
    db.exec(QStringLiteral("INSERT INTO place VALUES ('买卖', 2002, '阳光新村', 4)"));
    deals::StatisticsPanel panel(QStringLiteral("csfg"));
    panel.resize(800, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *chart = control<deals::BarChart>(&panel, QStringLiteral("DBChart1"));
    auto *year = control<QComboBox>(&panel, QStringLiteral("planComboBox"));
    year->lineEdit()->selectAll();
    QTest::keyClicks(year->lineEdit(), QStringLiteral("2002"));

    panel.changedbchar();
    QCOMPARE(chart->title(), QStringLiteral("销售套数统计表"));
    QCOMPARE(labels(chart), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    QCOMPARE(heights(chart), (QList<double>{3, 1}));
    // A mark is the bar's share of the chart's total: 3 of 4 units are 75 per cent, 1 of 4 is 25.
    // The 50 units of 2003 would change both if they were counted.
    QCOMPARE(marks(chart), (QStringList{QStringLiteral("75 %"), QStringLiteral("25 %")}));
    QCOMPARE(chart->chart()->titleFont().pixelSize(), 16);
    QCOMPARE(chart->chart()->titleBrush().color(), QColor(Qt::blue));
    QCOMPARE(control<QBarSeries>(chart->chart(), QStringLiteral("Series1"))->barSets().first()->color(), QColor(0, 128, 128));

    // The rental units keep the sale title; a single bar reads 100 per cent.
    QTest::mouseClick(control<QRadioButton>(&panel, QStringLiteral("planRadioGroup1_1")), Qt::LeftButton);
    QCOMPARE(chart->title(), QStringLiteral("销售套数统计表"));
    QCOMPARE(heights(chart), QList<double>{2});
    QCOMPARE(marks(chart), QStringList{QStringLiteral("100 %")});
    QTest::mouseClick(control<QRadioButton>(&panel, QStringLiteral("planRadioGroup1_0")), Qt::LeftButton);
    QTest::mouseClick(control<QRadioButton>(&panel, QStringLiteral("planRadioGroup2_5")), Qt::LeftButton);
    QCOMPARE(chart->title(), QStringLiteral("销售地点统计表"));
    QCOMPARE(labels(chart), QStringList{QStringLiteral("阳光新村")});
    // The axis lays out its labels later than it takes its categories, so the painted texts are
    // waited for, while labels() can be compared at once.
    QTRY_VERIFY(drawnTexts(chart).contains(QStringLiteral("阳光新村")));
    // No rows: no bars and no labels of the chart before, the new title.
    QTest::mouseClick(control<QRadioButton>(&panel, QStringLiteral("planRadioGroup2_3")), Qt::LeftButton);
    QCOMPARE(chart->title(), QStringLiteral("销售房型统计表"));
    QVERIFY(heights(chart).isEmpty());
    QVERIFY(marks(chart).isEmpty());
    QTRY_VERIFY2(!drawnTexts(chart).contains(QStringLiteral("阳光新村")), qPrintable(drawnTexts(chart).join(u'|')));
    // Bars again: their labels show.
    QTest::mouseClick(control<QRadioButton>(&panel, QStringLiteral("planRadioGroup2_5")), Qt::LeftButton);
    QTRY_VERIFY(drawnTexts(chart).contains(QStringLiteral("阳光新村")));
    QVERIFY(messages.entries.isEmpty());
}

// Each row stores its own year as its units, so the height of the bar tells which year was
// charted. The years 2, 20, 200 and 2005 are just what the box holds while 2005 is typed.
void DealPanelsTest::yearBoxTypedKeyByKey()
{
    testing::TestDb db;
    testing::Messages messages;
    for (int year : {2, 20, 200, 2005})
        addCount(db, QStringLiteral("买卖"), year, 1, year);
    deals::StatisticsPanel panel(QStringLiteral("csfg"));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *chart = control<deals::BarChart>(&panel, QStringLiteral("DBChart1"));
    auto *year = control<QComboBox>(&panel, QStringLiteral("planComboBox"));
    QCOMPARE(year->currentText(), QStringLiteral("2005")); // the latest year of the statistics
    panel.changedbchar();
    QCOMPARE(heights(chart), QList<double>{2005});

    // Clearing the text does nothing; each key typed charts the year so far.
    year->lineEdit()->selectAll();
    QTest::keyClick(year->lineEdit(), Qt::Key_Backspace);
    // An empty box is no year: the chart of 2005 stays, and no conversion error is told.
    QCOMPARE(heights(chart), QList<double>{2005});
    QList<QList<double>> charted;
    for (QChar c : QStringLiteral("2005")) {
        QTest::keyClicks(year->lineEdit(), QString(c));
        charted << heights(chart);
    }
    QCOMPARE(charted, (QList<QList<double>>{{2}, {20}, {200}, {2005}}));
    QVERIFY(messages.entries.isEmpty());

    // Not a whole number: the conversion error, an empty chart, the title as before.
    QTest::mouseClick(control<QRadioButton>(&panel, QStringLiteral("planRadioGroup2_1")), Qt::LeftButton);
    QCOMPARE(chart->title(), QStringLiteral("销售金额统计表"));
    // The key goes to the end of the text, which becomes 2005x. The error must quote the text as
    // typed.
    QTest::keyClicks(year->lineEdit(), QStringLiteral("x"));
    QCOMPARE(messages.entries.size(), 1);
    QCOMPARE(messages.entries.first().kind, ui::MessageKind::Error);
    QVERIFY(messages.last().contains(QStringLiteral("2005x")));
    QVERIFY(heights(chart).isEmpty());
    QCOMPARE(chart->title(), QStringLiteral("销售金额统计表"));
}

void DealPanelsTest::yearItems()
{
    testing::TestDb db;
    const QString thisYear = QString::number(QDate::currentDate().year());
    // The temporary panel lives until the end of the whole expression, long enough for its box to
    // be read, and is gone before any statistics are added.
    QCOMPARE(control<QComboBox>(std::make_unique<deals::StatisticsPanel>(QStringLiteral("csfg")).get(), QStringLiteral("planComboBox"))
                 ->currentText(),
             thisYear); // no statistics yet
    addCount(db, QStringLiteral("买卖"), 2003, 1, 1);
    db.exec(QStringLiteral("INSERT INTO place VALUES ('租赁', 2010, '甲', 1)"));
    db.exec(QStringLiteral("INSERT INTO area VALUES ('买卖', 1999, 1, 1)"));
    deals::StatisticsPanel panel(QStringLiteral("csfg"));
    auto *year = control<QComboBox>(&panel, QStringLiteral("planComboBox"));
    QStringList items;
    for (int i = 0; i < year->count(); ++i)
        items << year->itemText(i);
    // 2002 to 2004 are expected although just 2003 has a row in count, and 2010 comes from place.
    // The row for 1999 in area is not expected to add an item.
    QStringList expected = {QStringLiteral("2002"), QStringLiteral("2003"), QStringLiteral("2004"), QStringLiteral("2010")};
    // This year closes the list; in 2010 it would coincide with the item already there and must
    // not be listed twice.
    if (QDate::currentDate().year() != 2010)
        expected << thisYear;
    QCOMPARE(items, expected);
    QCOMPARE(year->currentText(), QStringLiteral("2010")); // the latest year the statistics hold
}

// Flags and room layouts are shown in words but stored as values. Both directions are checked: the
// display in the two grids, and the way back through the cell editor of the deal grid.
void DealPanelsTest::gridsShowLayoutsAndFlagsInWords()
{
    testing::TestDb db;
    testing::Messages messages;
    const int listing = seedListing(QStringLiteral("买卖"), QStringLiteral("阳光新村"));
    seedDeal(QString::number(listing), QDate(2004, 3, 4), {});
    // Both tables are changed by SQL before the panel opens, so the grids read the values at their
    // first load. The digits of 421 stand for rooms, halls and bathrooms: 4室2厅1卫.
    for (const char *table : {"house", "bargain"})
        db.exec(QStringLiteral("UPDATE %1 SET 房型 = '421', 水 = true").arg(QString::fromLatin1(table)));
    Deals d;
    VERIFY_SET_UP(d);
    for (ui::DataGrid *grid : {d.listingGrid(), d.dealGrid()}) {
        QCOMPARE(shownCell(grid, 0, QStringLiteral("房型")), QStringLiteral("4室2厅1卫"));
        QCOMPARE(shownCell(grid, 0, QStringLiteral("水")), QStringLiteral("是"));
        QCOMPARE(shownCell(grid, 0, QStringLiteral("电")), QStringLiteral("否"));
    }

    // A cell's editor holds what the cell shows, and stores it back in the stored form.
    ui::DataGrid *grid = d.dealGrid();
    // Opens the editor of a cell in row 0 by its column header, lets the caller work in it, and
    // accepts with Return. The checks in here leave just this lambda when they fail, so the stored
    // values are compared outside as well.
    const auto edit = [&](const QString &column, const std::function<void(QLineEdit *)> &typing) {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == column)
                grid->setCurrentIndex(grid->model()->index(0, c));
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        typing(editor);
        // QPointer turns null when the editor is deleted, which makes the end of the editing
        // something to wait for. Reading the database earlier could still find the old value.
        const QPointer<QLineEdit> open(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!open); // the view stores and closes its editor from the event loop
    };
    // Both editors are accepted without a change. The words must turn back into the same stored
    // values, so merely opening a cell and pressing Return does no damage.
    edit(QStringLiteral("水"), [](QLineEdit *editor) { QCOMPARE(editor->text(), QStringLiteral("是")); });
    edit(QStringLiteral("房型"), [](QLineEdit *editor) { QCOMPARE(editor->text(), QStringLiteral("4室2厅1卫")); });
    QCOMPARE(messages.texts(), QStringList());
    QCOMPARE(db.scalar(QStringLiteral("SELECT 水 FROM bargain")), QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT 房型 FROM bargain")), QStringLiteral("421"));
    edit(QStringLiteral("电"), [](QLineEdit *editor) {
        editor->selectAll();
        QInputMethodEvent typed; // as an input method commits a character
        typed.setCommitString(QStringLiteral("是"));
        QApplication::sendEvent(editor, &typed);
    });
    QCOMPARE(db.scalar(QStringLiteral("SELECT 电 FROM bargain")), QStringLiteral("1"));
    QCOMPARE(shownCell(grid, 0, QStringLiteral("电")), QStringLiteral("是"));
    QCOMPARE(messages.texts(), QStringList());
}

// A listing's place changed in the listing grid's cell: its pinyin forms follow it, and the grid
// shows the listing's own columns only, never the forms.
void DealPanelsTest::gridEditStoresPinyin()
{
    testing::TestDb db;
    testing::Messages messages;
    const int listing = seedListing(QStringLiteral("买卖"), QStringLiteral("阳光新村"));
    // The stored text is a space, the whole pinyin, a space and the initials: 阳光新村 gives
    // yangguangxincun and ygxc. This first check shows what the later edit has to replace.
    QCOMPARE(db.scalar(QStringLiteral("SELECT agency_pinyin FROM house WHERE 中介编号 = %1").arg(listing)), QStringLiteral(" yangguangxincun ygxc"));
    Deals d;
    VERIFY_SET_UP(d);
    ui::DataGrid *grid = d.listingGrid();
    QStringList headers;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        headers << grid->model()->headerData(c, Qt::Horizontal).toString();
    // The column can be read by SQL, yet the schema's list of the table's columns does not count
    // it. The grid must match that list exactly.
    QCOMPARE(headers.size(), data::schema::table(QStringLiteral("house")).columns.size());
    QVERIFY(!headers.contains(QStringLiteral("agency_pinyin")));
    // The column is found by its header, so the test does not depend on the order of the columns.
    grid->setCurrentIndex(grid->model()->index(0, int(headers.indexOf(QStringLiteral("地点")))));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("和平里"));
    QApplication::sendEvent(editor, &typed);
    const QPointer<QLineEdit> open(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!open);
    QCOMPARE(messages.texts(), QStringList());
    QCOMPARE(db.scalar(QStringLiteral("SELECT 地点 FROM house WHERE 中介编号 = %1").arg(listing)), QStringLiteral("和平里"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT agency_pinyin FROM house WHERE 中介编号 = %1").arg(listing)), QStringLiteral(" hepingli hpl"));
}

// The demonstration's room layouts are those a recorded deal adds to: one bar per layout, in words.
void DealPanelsTest::layoutChartJoinsDemoAndDeals()
{
    testing::TestDb db;
    testing::Messages messages;
    demodata::addDemoData(3);
    const int listing = seedListing(QStringLiteral("买卖"), QStringLiteral("阳光新村"));
    db.exec(QStringLiteral("UPDATE house SET 房型 = '321' WHERE 中介编号 = %1").arg(listing));
    const int thisYear = QDate::currentDate().year();
    // Read before the deal is recorded, so the chart can be compared with this figure plus one.
    const double demoUnits =
        db.scalar(QStringLiteral("SELECT 数量 FROM model WHERE 交易类型 = '买卖' AND 年份 = %1 AND 房型 = '321'").arg(thisYear)).toDouble();
    QVERIFY(demoUnits > 0);
    {
        // The block closes the deal panel and its module before the statistics panel is built,
        // which therefore reads the finished figures.
        Deals d;
        VERIFY_SET_UP(d);
        QVERIFY(d.module.inputtable->findKey(listing));
        d.doubleClickListing(d.module.inputtable->position(), [](QDialog *form) {
            typeText(control<QLineEdit>(form, QStringLiteral("Edit8010")), QStringLiteral("王建国"));
            QTest::mouseClick(control<QPushButton>(form, QStringLiteral("Button1")), Qt::LeftButton);
        });
    }
    deals::StatisticsPanel panel(QStringLiteral("csfg"));
    panel.resize(800, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *chart = control<deals::BarChart>(&panel, QStringLiteral("DBChart1"));
    QCOMPARE(control<QComboBox>(&panel, QStringLiteral("planComboBox"))->currentText(), QString::number(thisYear));
    QTest::mouseClick(control<QRadioButton>(&panel, QStringLiteral("planRadioGroup2_3")), Qt::LeftButton);
    const QStringList shown = labels(chart);
    static const QRegularExpression inWords(QStringLiteral("^[0-9]室[0-9]厅[0-9]卫$"));
    for (const QString &label : shown)
        QVERIFY2(inWords.match(label).hasMatch(), qPrintable(shown.join(u'|')));
    // The demonstration's units and the new deal must share one bar. If the two were stored under
    // different spellings of the layout, a second bar or a raw code would appear here.
    QCOMPARE(shown.count(QStringLiteral("3室2厅1卫")), 1);
    // value() gives 0 for an index outside the list, so a missing label makes this comparison fail
    // instead of crashing the test.
    QCOMPARE(heights(chart).value(int(shown.indexOf(QStringLiteral("3室2厅1卫")))), demoUnits + 1);
    QTRY_VERIFY(drawnTexts(chart).contains(QStringLiteral("3室2厅1卫")));
    QCOMPARE(messages.texts(), QStringList());
}

// A second demonstration adds listings, and no second set of deals, articles or statistics.
void DealPanelsTest::demoTwiceAddsListingsOnly()
{
    testing::TestDb db;
    QCOMPARE(agencydb({QStringLiteral("demo"), QStringLiteral("20")}).first, 0);
    // The statistics of this year rebuilt from the deals: a year and trade type that the deals do
    // not fill gets no demonstration figures either.
    QCOMPARE(agencydb({QStringLiteral("stats"), QStringLiteral("rebuild")}).first, 0);
    // One figure for all six statistics tables: the sum of their row counts. It shows whether rows
    // were added, though not in which table.
    const QString statistics = QStringLiteral("SELECT (SELECT COUNT(*) FROM count) + (SELECT COUNT(*) FROM money1) + (SELECT COUNT(*) FROM area)"
                                              " + (SELECT COUNT(*) FROM model) + (SELECT COUNT(*) FROM floor) + (SELECT COUNT(*) FROM place)");
    // Taken after the rebuild and compared with the same list after the second run. The order of
    // the entries must therefore be the same in both lists.
    const QStringList once = {db.scalar(QStringLiteral("SELECT COUNT(*) FROM bargain")), db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")),
                              db.scalar(QStringLiteral("SELECT COUNT(*) FROM cs")), db.scalar(QStringLiteral("SELECT COUNT(*) FROM zc")),
                              db.scalar(statistics)};
    const auto [code, output] = agencydb({QStringLiteral("demo"), QStringLiteral("20")});
    QCOMPARE(code, 0);
    QVERIFY2(output.contains(QStringLiteral("房源 20 条")), qPrintable(output));
    // The listings are the one thing that grows: 20 from the first run and 20 from the second.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM house")), QStringLiteral("40"));
    const QStringList twice = {db.scalar(QStringLiteral("SELECT COUNT(*) FROM bargain")), db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")),
                               db.scalar(QStringLiteral("SELECT COUNT(*) FROM cs")), db.scalar(QStringLiteral("SELECT COUNT(*) FROM zc")),
                               db.scalar(statistics)};
    QCOMPARE(twice, once);

    // The 2002 chart has a bar a month.
    deals::StatisticsPanel panel(QStringLiteral("csfg"));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *year = control<QComboBox>(&panel, QStringLiteral("planComboBox"));
    year->lineEdit()->selectAll();
    QTest::keyClicks(year->lineEdit(), QStringLiteral("2002"));
    auto *chart = control<deals::BarChart>(&panel, QStringLiteral("DBChart1"));
    QStringList months;
    for (int m = 1; m <= 12; ++m)
        months << QString::number(m);
    QCOMPARE(labels(chart), months);
}

void DealPanelsTest::rebuildTakesTheYearsADateHolds_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("exitCode"); // 2: a year the command line does not take
    QTest::addColumn<QString>("rowsOf9999"); // 套数 rows of 9999 afterwards
    // QtTest reads a plain literal as UTF-8 and makes a QString of it, which fits the column type
    // and also carries the 两千 of the last row. Year 1 is accepted but leaves 9999 without a row,
    // as a different year is rebuilt.
    QTest::newRow("9999") << "9999" << 0 << "1";
    QTest::newRow("1") << "1" << 0 << "0";
    QTest::newRow("0") << "0" << 2 << "0";
    QTest::newRow("negative") << "-2004" << 2 << "0";
    QTest::newRow("five digits") << "10000" << 2 << "0";
    QTest::newRow("not a number") << "两千" << 2 << "0";
}

// A year a date column holds is rebuilt from its deals, to its last day; any other is refused.
void DealPanelsTest::rebuildTakesTheYearsADateHolds()
{
    QFETCH(QString, year);
    QFETCH(int, exitCode);
    QFETCH(QString, rowsOf9999);
    testing::TestDb db;
    const int listing = seedListing(QStringLiteral("买卖"), QStringLiteral("阳光新村"));
    // The last day of the last accepted year. A rebuild that left out the end of its range would
    // miss this deal and store no row for 9999.
    seedDeal(QString::number(listing), QDate(9999, 12, 31), {});
    // seedDeal() sets no trade type, so the deal is made a sale here before the statistics are
    // rebuilt from it.
    db.exec(QStringLiteral("UPDATE bargain SET 交易类型 = '买卖'"));
    const auto [code, output] = agencydb({QStringLiteral("stats"), QStringLiteral("rebuild"), QStringLiteral("--year"), year});
    QCOMPARE(code, exitCode);
    // Seeding a deal leaves the statistics alone, so a row found here was made by the command. The
    // refused years show 0 for this reason.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"count\" WHERE 年份 = 9999")), rowsOf9999);
    // A refusal must name the accepted range, and the rebuild of 9999 must name its year. For year
    // 1 the exit code and the row count are enough.
    if (exitCode != 0)
        QVERIFY2(output.contains(QStringLiteral("1 到 9999")), qPrintable(output));
    else if (year == QLatin1String("9999"))
        QVERIFY2(output.contains(QStringLiteral("9999 年")), qPrintable(output));
}

namespace {

// Compared as a whole with the message shown, so a change of its wording in the program has to be
// made here too. The two spaces inside 成  交 are those of the button's caption.
const QString kEmptyContract = QStringLiteral("合同的填写框都是空的，没有记录成交。请先填写合同，再按“成  交”。");

// The table name is quoted, since one of the tables is called count like the SQL function. The
// result is text and is compared with "0" or "3", not with numbers.
QString countOf(const testing::TestDb &db, const QString &table)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
}

} // namespace

// An untouched contract must not become a deal, whether Enter is pressed in a blank or on the
// button. Both presses happen in the same form, and the tables are checked again after it has
// closed.
void DealPanelsTest::enterAloneRecordsNothing()
{
    testing::TestDb db;
    testing::Messages messages;
    const int listing = seedListing(QStringLiteral("买卖"), QStringLiteral("阳光新村"));
    Deals d;
    VERIFY_SET_UP(d);
    QVERIFY(d.module.inputtable->findKey(listing));
    d.doubleClickListing(d.module.inputtable->position(), [&](QDialog *form) {
        // The contract opens in its first blank; Enter there moves on to the next one.
        QTRY_COMPARE(QApplication::focusWidget(), control<QLineEdit>(form, QStringLiteral("Edit8010")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), control<QLineEdit>(form, QStringLiteral("Edit8020")));
        QVERIFY(messages.entries.isEmpty());
        QCOMPARE(countOf(db, QStringLiteral("bargain")), QStringLiteral("0"));

        // Blanks that hold nothing but spaces are empty too: "成  交" records nothing and says why.
        typeText(QApplication::focusWidget(), QStringLiteral("  "));
        auto *button = control<QPushButton>(form, QStringLiteral("Button1"));
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(messages.texts(), QStringList{kEmptyContract});
        QCOMPARE(messages.entries.first().kind, ui::MessageKind::Information);
        // After the message the form puts the cursor back into the first blank, although the
        // spaces were typed in the second.
        QCOMPARE(QApplication::focusWidget(), control<QLineEdit>(form, QStringLiteral("Edit8010")));
        QVERIFY(control<QLabel>(form, QStringLiteral("dealNote"))->text().isEmpty());
    });
    for (const QString &table : {QStringLiteral("buy"), QStringLiteral("bargain"), QStringLiteral("count")})
        QCOMPARE(countOf(db, table), QStringLiteral("0"));
}

// Plays the question through three times: refused by a prepared answer, refused through the real
// box with its default button, then accepted. The counts after each step show whether a deal was
// stored.
void DealPanelsTest::secondDealOfAListingAsksFirst()
{
    testing::TestDb db;
    testing::Messages messages;
    const int listing = seedListing(QStringLiteral("买卖"), QStringLiteral("阳光新村"));
    seedDeal(QString::number(listing), QDate(2004, 3, 1), {});
    // This deal is number 2 and newer than the listing's own, so a question that named the newest
    // deal of all would be caught by the expected deal 1.
    seedDeal(QStringLiteral("99"), QDate(2004, 3, 2), {}); // another listing's
    Deals d;
    VERIFY_SET_UP(d);
    QVERIFY(d.module.inputtable->findKey(listing));
    // Builds the expected question. The date has no leading zeros: 1 March 2004 is written
    // 2004/3/1.
    const auto question = [&](int deal, const QDate &date) {
        return QStringLiteral("房源 %1 已有成交记录（成交编号 %2，%3）……仍要记录吗？")
            .arg(listing).arg(deal).arg(date.toString(QStringLiteral("yyyy/M/d")));
    };
    d.doubleClickListing(d.module.inputtable->position(), [&](QDialog *form) {
        QTRY_COMPARE(QApplication::focusWidget(), control<QLineEdit>(form, QStringLiteral("Edit8010")));
        typeText(QApplication::focusWidget(), QStringLiteral("王建国"));
        auto *button = control<QPushButton>(form, QStringLiteral("Button1"));
        auto *note = control<QLabel>(form, QStringLiteral("dealNote"));

        // 否 stores nothing.
        messages.answers = {false};
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(messages.texts(), QStringList{question(1, QDate(2004, 3, 1))});
        QCOMPARE(messages.entries.last().kind, ui::MessageKind::Question);
        QCOMPARE(countOf(db, QStringLiteral("bargain")), QStringLiteral("2"));
        QVERIFY(note->text().isEmpty());

        // The question box itself: 否 is its default, so one Enter stores nothing either.
        const ui::Responder recorder = ui::setResponder(nullptr);
        QString asked;
        // The box blocks the press of the button just as a form blocks the double-click, so the
        // key has to be sent from a timer set beforehand.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            QVERIFY(QTest::qWaitForWindowActive(box));
            QTRY_VERIFY(box->isAncestorOf(QApplication::focusWidget()));
            asked = box->text();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Reached with the box still open if Return did not close it; rejecting it lets the
            // press below return.
            if (box->isVisible())
                box->reject();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        ui::setResponder(recorder);
        QCOMPARE(asked, question(1, QDate(2004, 3, 1)));
        QCOMPARE(countOf(db, QStringLiteral("bargain")), QStringLiteral("2"));
        QCOMPARE(countOf(db, QStringLiteral("buy")), QStringLiteral("0"));

        // 是 records it; the next question names that deal, the newest.
        messages.clear();
        // The answers are used in order: the first press is accepted and records deal 3, the
        // second is refused.
        messages.answers = {true, false};
        QTest::mouseClick(button, Qt::LeftButton);
        const QString number = db.scalar(QStringLiteral("SELECT MAX(\"成交编号\") FROM bargain"));
        QCOMPARE(number, QStringLiteral("3"));
        QCOMPARE(note->text(), QStringLiteral("已记录成交，成交编号 3"));
        QTest::mouseClick(button, Qt::LeftButton);
        // Once deal 3 is stored it is the listing's newest, so the second question names it with
        // today's date, the day it was recorded.
        QCOMPARE(messages.texts(), (QStringList{question(1, QDate(2004, 3, 1)), question(3, QDate::currentDate())}));
    });
    QCOMPARE(countOf(db, QStringLiteral("bargain")), QStringLiteral("3"));
    // The two seeded deals were stored without a contract, so the one row in buy belongs to the
    // deal accepted above.
    QCOMPARE(countOf(db, QStringLiteral("buy")), QStringLiteral("1"));
}

void DealPanelsTest::dealNoteShowsUnderTheButton_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("narrow") << QSize(480, 360);
    QTest::newRow("large") << QSize(1600, 1000);
}

// Checks what the operator sees after recording, at two window sizes: the note must come into view
// without further scrolling, below the button and legibly painted.
void DealPanelsTest::dealNoteShowsUnderTheButton()
{
    QFETCH(QSize, size);
    testing::TestDb db;
    testing::Messages messages;
    seedListing(QStringLiteral("买卖"), QStringLiteral("阳光新村"));
    Deals d;
    VERIFY_SET_UP(d);
    d.doubleClickListing(0, [&](QDialog *form) {
        // The form opens maximized, and a maximized window does not keep a size of its own, so the
        // state is reset before the resize.
        form->setWindowState(Qt::WindowNoState);
        form->resize(size);
        QTRY_COMPARE(form->size(), size);
        QTRY_COMPARE(QApplication::focusWidget(), control<QLineEdit>(form, QStringLiteral("Edit8010")));
        typeText(QApplication::focusWidget(), QStringLiteral("王建国"));
        // The operator scrolls down to the button and presses it.
        auto *scroll = control<QScrollArea>(form, QStringLiteral("ScrollBox1"));
        auto *button = control<QPushButton>(form, QStringLiteral("Button1"));
        scroll->ensureWidgetVisible(button);
        QTest::mouseClick(button, Qt::LeftButton);
        auto *note = control<QLabel>(form, QStringLiteral("dealNote"));
        QCOMPARE(note->text(), QStringLiteral("已记录成交，成交编号 1"));

        // Button and note in view together, the note's text painted in its green on the page.
        QWidget *viewport = scroll->viewport();
        // Both widgets are mapped to the viewport, the visible part of the page. Their own
        // positions count from their parent and would say nothing about being in view.
        const auto shown = [viewport](QWidget *w) { return QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()); };
        QVERIFY(viewport->rect().contains(shown(button)));
        QVERIFY(viewport->rect().contains(shown(note)));
        // QRect::bottom() is the last row of pixels inside the rectangle, so a note that follows
        // the button directly passes.
        QVERIFY(shown(note).top() >= shown(button).bottom());
        const QImage image = viewport->grab(shown(note)).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts a pixel as the note's ink if its green is more than 40 above its red and
                // more than 30 above its blue. White, grey and black have equal parts and do not
                // count; a colour such as 40, 120, 60 does.
                inked += c.green() > c.red() + 40 && c.green() > c.blue() + 30;
            }
        QVERIFY2(inked > 40, qPrintable(QString::number(inked)));
    });
    QVERIFY(messages.entries.isEmpty());
}

// The second box is filled in both contracts, so the first and the last column stay blank and can
// be checked at either end of the table.
void DealPanelsTest::emptyBlanksStoreEmptyText_data()
{
    QTest::addColumn<QString>("tradeType");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("filled");
    QTest::addColumn<QString>("lastColumn");
    QTest::newRow("sale") << QStringLiteral("买卖") << QStringLiteral("buy") << QStringLiteral("Edit8020") << QStringLiteral("36");
    QTest::newRow("lease") << QStringLiteral("租赁") << QStringLiteral("hire") << QStringLiteral("Edit9020") << QStringLiteral("47");
}

// A blank left empty must be stored as empty text and not as NULL. Two counts look for the
// expected row, a third for NULL in any of the contract's numbered columns.
void DealPanelsTest::emptyBlanksStoreEmptyText()
{
    QFETCH(QString, tradeType);
    QFETCH(QString, table);
    QFETCH(QString, filled);
    QFETCH(QString, lastColumn);
    testing::TestDb db;
    testing::Messages messages;
    seedListing(tradeType, QStringLiteral("阳光新村"));
    Deals d;
    VERIFY_SET_UP(d);
    d.doubleClickListing(0, [&](QDialog *form) {
        typeText(control<QLineEdit>(form, filled), QStringLiteral("李秀英"));
        QTest::mouseClick(control<QPushButton>(form, QStringLiteral("Button1")), Qt::LeftButton);
    });
    QVERIFY(messages.entries.isEmpty());
    // arg() replaces the lowest marker present, so the table name takes %1 and leaves %2 open.
    // Each check below then puts its own condition there.
    const QString count = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table);
    QCOMPARE(db.scalar(count.arg(QStringLiteral("\"2\" = '李秀英'"))), QStringLiteral("1"));
    // A comparison with '' is not true for NULL, so this count would be 0 if either of the two
    // columns held NULL.
    QCOMPARE(db.scalar(count.arg(QStringLiteral("\"1\" = '' AND \"%1\" = ''").arg(lastColumn))), QStringLiteral("1"));
    QStringList nullColumns;
    // Makes one condition per column, from "1" IS NULL to "36" IS NULL for a sale or "47" IS NULL
    // for a lease. Joined with OR they match a row with a single NULL among them, and no such row
    // may exist.
    for (int column = 1; column <= lastColumn.toInt(); ++column)
        nullColumns << QStringLiteral("\"%1\" IS NULL").arg(column);
    QCOMPARE(db.scalar(count.arg(nullColumns.join(QStringLiteral(" OR ")))), QStringLiteral("0"));
}

QTEST_MAIN(DealPanelsTest)
#include "tst_dealpanels.moc"
