// The print panel through its controls, the preview window, printing without a printer, and
// the contract layouts of a recorded deal.

#include "reports/contractlayouts.h"
#include "reports/reportcommand.h"
#include "reports/listinglayouts.h"
#include "reports/painter.h"
#include "reports/previewwindow.h"
#include "reports/printpanel.h"
#include "reports/reportfixture.h"

#include "data/datamodule.h"
#include "deals/contractform.h"
#include "deals/contracttext.h"
#include "support/controls.h"
#include "support/testdb.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/keyboard.h"
#include "ui/style.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace reports;

namespace {

// The tolerance is absolute and its bound counts as near. The default of 0.05 absorbs rounding in
// computed rectangles; contractTextsStayApart passes 2.5 instead, to ask whether two texts share a
// line.
bool near(double a, double b, double tolerance = 0.05) { return std::abs(a - b) <= tolerance; }

// The panel as the workspace holds it: its two sources over the module's print queries.
struct PanelFixture {
    // The declaration order matters: members are initialised from top to bottom, so the module
    // exists before the sources take its queries, and all three before the panel gets their
    // addresses. Destruction runs the other way, so the panel goes first.
    data::TDataModule2 module;
    ui::DataSource printsource{module.printquery};
    ui::DataSource printdetailsource{module.printdetail};
    PrintPanel panel{&module, &printsource, &printdetailsource};
    PanelFixture()
    {
        // Focus checks and key presses need an active window, hence the wait. A failure just
        // warns, so the test goes on and a later focus check may be what fails.
        panel.show();
        QApplication::setActiveWindow(&panel);
        if (!QTest::qWaitForWindowActive(&panel))
            qWarning("the print panel did not become the active window");
    }
    template <typename T>
    T *find(const char *name) const
    {
        return testing::control<T>(&panel, QString::fromLatin1(name));
    }
    // The operator picks an item of a condition or trade box.
    void choose(const char *combo, int index)
    {
        auto *box = find<QComboBox>(combo);
        // QComboBox sends activated for a user's choice, not for setCurrentIndex, so the signal is
        // emitted by hand. It goes out even when the index is already the current one, as with
        // choose("ComboBox12", 0) on a fresh panel.
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
    int gridRows(const char *grid) const { return find<ui::DataGrid>(grid)->model()->rowCount(); }
};

// Runs `act` on the next modal window that opens (a preview, a file dialog), then goes on.
void onNextModal(std::function<void(QWidget *)> act)
{
    // Call this before the click that opens the window: a modal window keeps that click from
    // returning, and the timer fires inside the window's own event loop. It polls until a modal
    // window shows up, so what `act` captures by reference must live until then.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            // Stopped before `act` runs, because `act` may open further windows whose event loops
            // would otherwise fire this timer again.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// Runs `act` on the first modal window of type T that opens, then goes on.
template <typename T>
void onModal(std::function<void(T *)> act)
{
    // Modal windows of other types are passed over and the polling goes on. Several watchers can
    // therefore be armed at once, each waiting for its own type, which
    // savingPdfShowsProgressAndCancels relies on.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// The operator types the file's path into the file dialog and presses Enter; asked whether to
// replace the file, answers yes.
void saveAs(const QString &file)
{
    // Arms the watcher and returns at once; the dialog must be opened afterwards. The file should
    // already exist, as it does in both uses here, since the inner watcher waits for the question
    // about replacing it.
    onModal<QFileDialog>([file](QFileDialog *dialog) {
        // Armed before Enter is pressed, because the question comes up while that key press is
        // still being handled.
        onModal<QMessageBox>([](QMessageBox *replace) { QTest::mouseClick(replace->button(QMessageBox::Yes), Qt::LeftButton); });
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        name->setText(file);
        QTest::keyClick(name, Qt::Key_Return);
    });
}

// Returns the deal's number, not the listing's. The listing number is stored as given and needs no
// row in house. The contract text is a separate row, so a sale deal that is to be printed also
// needs addContract.
qint64 addDeal(const QString &listing, const QString &trade)
{
    std::unique_ptr<data::DataSet> b(data::DataSet::table(QStringLiteral("house"), QStringLiteral("bargain")));
    b->open();
    b->append();
    for (const data::schema::Column &c : b->columns())
        if (c.type == data::schema::Type::Boolean)
            b->setBool(c.name, false);
    b->setText("中介编号", listing);
    b->setText("交易类型", trade);
    b->setText("成交日期", QStringLiteral("2004/5/1"));
    b->post();
    return b->integer("成交编号");
}

// A contract row as the sale form stores it: every blank "<seller>"-like text of its own.
void addContract(testing::TestDb &db, const QString &listing, const QString &seller)
{
    // The contract columns are named "1" to "21", so they are quoted to be read as names and not
    // as numbers.
    QStringList columns = {QStringLiteral("no")}, values = {QStringLiteral("'%1'").arg(listing)};
    for (int i = 1; i <= 21; ++i) {
        columns << QStringLiteral("\"%1\"").arg(i);
        // Column 1 holds the seller, columns 8 to 13 hold 伍, and the others hold a text with their
        // own number, such as 值14 for column 14. A value printed in the wrong box thus shows up in
        // the comparison.
        values << QStringLiteral("'%1'").arg(i == 1 ? seller : i <= 13 && i >= 8 ? QStringLiteral("伍") : QStringLiteral("值%1").arg(i));
    }
    // The row carries the listing number and nothing of the deal. When a listing has several
    // deals, the tests add each contract right after its deal, so both stand in the same order.
    db.exec(QStringLiteral("INSERT INTO buy (%1) VALUES (%2)").arg(columns.join(','), values.join(',')));
}

} // namespace

// Each test makes its own TestDb before it stores or opens anything. Numbers start at 1 there,
// which is why tests can ask for listing 2 or deal 1 directly, and no test may count on rows left
// by another.
class TestPrintPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows added here are global test data: Qt Test runs each test function once per row,
    // multiplied by the function's own rows. The six rows of enterRunsSelection_data would run
    // twelve times with two engines.
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void initTestCase()
    {
        // Set once before the first test, so the panels, previews and forms that the tests build
        // all start under the same style and Enter handling.
        ui::applyOfficeStyle();
        ui::enterPressesFocusedButton();
    }
    void controlsAtStart();
    void conditionChoosesPickerOrEdit();
    void enterRunsSelection_data();
    void enterRunsSelection();
    void tradeTakesEffectAtTheNextSelection();
    void previewRunsTheSelectionFirst();
    void previewWindowPages();
    void printWithoutPrinterOffersPdf();
    void savingPdfShowsProgressAndCancels();
    void dealContractPrintsItsRow();
    void printedContractSaysWhatTheFormSays();
    void contractTextsStayApart();
};

void TestPrintPanel::controlsAtStart()
{
    testing::TestDb db;
    // Stored before the panel is made, so that the start-up selections find it; the row counts of
    // 1 below depend on this.
    addListing({});
    PanelFixture f;
    auto *tabs = f.find<QTabWidget>("PageControl1");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("房源信息"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("成交信息"));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(f.find<QLabel>("Label68")->text(), QStringLiteral("详细记录打印："));
    QCOMPARE(f.find<QLabel>("Label70")->text(), QStringLiteral("精简记录打印："));
    // The five items are kinds 0 to 4. As the rows of enterRunsSelection_data show, 0 is no
    // condition, 1 the number, 2 after a date, 3 on it and 4 before it.
    for (const char *combo : {"ComboBox10", "ComboBox12"}) {
        QCOMPARE(f.find<QComboBox>(combo)->currentText(), QStringLiteral("选择打印条件"));
        QCOMPARE(f.find<QComboBox>(combo)->count(), 5);
    }
    QCOMPARE(f.find<QComboBox>("ComboBox11")->currentText(), QStringLiteral("买卖用房"));
    QVERIFY(!f.find<QWidget>("date9")->isVisible() && !f.find<QWidget>("date12")->isVisible());
    QCOMPARE(f.find<QToolButton>("SpeedButton5")->toolTip(), QStringLiteral("打印预览"));
    QCOMPARE(f.find<QToolButton>("SpeedButton12")->toolTip(), QStringLiteral("打印"));
    QCOMPARE(f.panel.property("detailedPrintKind").toInt(), 0);
    QCOMPARE(f.panel.property("briefPrintKind").toInt(), 0);
    // Both grids list every listing from the start-up texts; 登记日期 stands second in DBGrid4.
    QCOMPARE(f.gridRows("DBGrid4"), 1);
    QCOMPARE(f.gridRows("DBGrid5"), 1);
    auto *grid = f.find<ui::DataGrid>("DBGrid4");
    // columnIndex gives the place in the query, visualIndex the place on screen. The column is
    // moved in the header alone, so the two can differ; column 0 still stands first.
    const int date = f.module.printquery->columnIndex(QStringLiteral("登记日期"));
    QCOMPARE(grid->horizontalHeader()->visualIndex(date), 1);
    QCOMPARE(grid->horizontalHeader()->logicalIndex(0), 0);
}

void TestPrintPanel::conditionChoosesPickerOrEdit()
{
    testing::TestDb db;
    PanelFixture f;
    auto *edit = f.find<QLineEdit>("Edit12");
    auto *picker = f.find<QWidget>("date12");
    QCOMPARE(picker->height(), edit->height());
    f.choose("ComboBox12", 1);
    // Typed before the switch to the date picker and compared again at the end: the edit box is
    // hidden meanwhile but must keep its text.
    QTest::keyClicks(edit, "42");
    f.choose("ComboBox12", 3);
    QCOMPARE(f.panel.property("briefPrintKind").toInt(), 3);
    QVERIFY(picker->isVisible() && picker->hasFocus());
    QCOMPARE(picker->geometry(), edit->geometry()); // lying exactly over the edit box
    // Typed text that is no item keeps the kind.
    auto *combo = f.find<QComboBox>("ComboBox12");
    combo->setEditText(QStringLiteral("随便"));
    QTest::keyClick(combo, Qt::Key_Return);
    QCOMPARE(f.panel.property("briefPrintKind").toInt(), 3);
    f.choose("ComboBox12", 1);
    QVERIFY(!picker->isVisible() && edit->isVisible() && edit->hasFocus());
    QCOMPARE(edit->text(), QStringLiteral("42"));
    // The detailed and brief halves keep separate kinds, so all the choices made in ComboBox12
    // leave this one at 0.
    QCOMPARE(f.panel.property("detailedPrintKind").toInt(), 0);
}

void TestPrintPanel::enterRunsSelection_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("control"); // where Enter is pressed
    QTest::addColumn<QString>("value");   // typed text or picked date
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rows");
    // The test stores three listings: 1 is a sale of 2004/3/7, 2 a sale of 2004/5/1 and 3 a rental
    // of 2004/3/1. The detailed selections ignore the trade, so number 2 finds one row and no
    // condition finds all three.
    QTest::newRow("detailed, number") << "ComboBox10" << 1 << "Edit9" << "2" << "select * from house where 中介编号=:s1" << 1;
    QTest::newRow("detailed, no condition") << "ComboBox10" << 0 << "Edit9" << "" << "select * from house" << 3;
    // The comparison is strict: the listing of 2004/3/7 itself is left out, as is the one of
    // 2004/3/1, and just 2004/5/1 remains.
    QTest::newRow("detailed, after") << "ComboBox10" << 2 << "date9" << "2004/3/7" << "select * from house where 登记日期>:s1" << 1;
    QTest::newRow("detailed, on") << "ComboBox10" << 3 << "date9" << "2004/3/7" << "select * from house where 登记日期=:s1" << 1;
    // Two listings are dated before 2004/3/8, but the one of 2004/3/1 is a rental, and the brief
    // selection also filters by the trade, which starts as sale. That leaves one row.
    QTest::newRow("brief, before") << "ComboBox12" << 4 << "date12" << "2004/3/8"
                                   << "select 中介编号,地点,建筑面积,层次,楼高,房型,销售价,建筑年份,水,电,煤气,闭路电视,备注说明 from house where 交易类型=:s1 and 登记日期<:s2" << 1;
    // The two spaces before "from" belong to the expected text. The statement is compared
    // character by character, so tidying the spacing here would fail the test.
    QTest::newRow("brief, all sale") << "ComboBox12" << 0 << "Edit12" << ""
                                     << "select 中介编号,地点,建筑面积,层次,楼高,房型,销售价,建筑年份,水,电,煤气,闭路电视,备注说明  from house where 交易类型=:s1" << 2;
}

void TestPrintPanel::enterRunsSelection()
{
    QFETCH(QString, combo);
    QFETCH(int, kind);
    QFETCH(QString, control);
    QFETCH(QString, value);
    QFETCH(QString, sql);
    QFETCH(int, rows);
    testing::TestDb db;
    addListing({.date = QStringLiteral("2004/3/7")});
    addListing({.date = QStringLiteral("2004/5/1")});
    // Designated initialisers must follow the member order of ListingValues, so trade comes before
    // date. Members left out keep their defaults.
    addListing({.trade = QStringLiteral("租赁"), .date = QStringLiteral("2004/3/1")});
    PanelFixture f;
    f.choose(combo.toLatin1(), kind);
    QWidget *target = f.find<QWidget>(control.toLatin1());
    // A row's control is either a line edit, which gets key presses, or a date picker, which gets
    // the date directly. The cast is unchecked, so a new row must name one of these two kinds,
    // with dates written without leading zeros, as in 2004/3/7.
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        QTest::keyClicks(edit, value);
    else
        static_cast<ui::DatePicker *>(target)->setDate(QDate::fromString(value, QStringLiteral("yyyy/M/d")));
    QTest::keyClick(target, Qt::Key_Return);
    // ComboBox10 selects into printquery, shown in DBGrid4; ComboBox12 selects into printdetail,
    // shown in DBGrid5.
    data::DataSet *ds = combo == QLatin1String("ComboBox10") ? f.module.printquery : f.module.printdetail;
    QCOMPARE(ds->sql(), sql);
    QCOMPARE(f.gridRows(combo == QLatin1String("ComboBox10") ? "DBGrid4" : "DBGrid5"), rows);
}

void TestPrintPanel::tradeTakesEffectAtTheNextSelection()
{
    testing::TestDb db;
    const qint64 sale = addListing({});
    addListing({.trade = QStringLiteral("租赁")});
    PanelFixture f;
    auto *trade = f.find<QComboBox>("ComboBox11");
    f.choose("ComboBox11", 1);
    QCOMPARE(f.gridRows("DBGrid5"), 2); // the start-up selection stays
    QCOMPARE(f.module.printdetail->columnIndex(QStringLiteral("销售价")) >= 0, true);
    // A sale listing's number under "出租用房" finds nothing: the trade applies to every kind.
    f.choose("ComboBox12", 1);
    QTest::keyClicks(f.find<QLineEdit>("Edit12"), QString::number(sale));
    QTest::keyClick(f.find<QLineEdit>("Edit12"), Qt::Key_Return);
    QCOMPARE(f.gridRows("DBGrid5"), 0);
    // The column list changes with the trade: -1 means the sale price is gone from the query, and
    // the monthly rent must be there instead.
    QCOMPARE(f.module.printdetail->columnIndex(QStringLiteral("销售价")), -1);
    QVERIFY(f.module.printdetail->columnIndex(QStringLiteral("月租金")) >= 0);
    // Typed trade text other than "买卖用房" counts as rental.
    trade->setEditText(QStringLiteral("买卖"));
    // Kind 0 takes no value, so the sale's number still standing in Edit12 does not narrow the
    // result, and the one rental is found.
    f.choose("ComboBox12", 0);
    QTest::keyClick(f.find<QLineEdit>("Edit12"), Qt::Key_Return);
    QCOMPARE(f.gridRows("DBGrid5"), 1);
    QVERIFY(f.module.printdetail->columnIndex(QStringLiteral("月租金")) >= 0);
}

void TestPrintPanel::previewRunsTheSelectionFirst()
{
    testing::TestDb db;
    for (int i = 0; i < 3; ++i)
        addListing({});
    addListing({.trade = QStringLiteral("租赁"), .place = QStringLiteral("出租房")});
    PanelFixture f;
    f.choose("ComboBox10", 1);
    QTest::keyClicks(f.find<QLineEdit>("Edit9"), "2");
    // Values no preview could give, so the comparisons below fail if the window never opened.
    int pages = -1;
    QString number;
    onNextModal([&](QWidget *w) {
        auto *preview = qobject_cast<PreviewWindow *>(w);
        // QVERIFY returns from the lambda and not from the test, but the failure is still
        // recorded.
        QVERIFY(preview);
        pages = preview->pageCount();
        number = preview->page().item("QRDBText2")->text;
        // Closing the preview ends its event loop, which is what lets the click on SpeedButton5
        // return.
        QTest::mouseClick(preview->findChild<QToolButton *>("closeButton"), Qt::LeftButton);
    });
    QTest::mouseClick(f.find<QToolButton>("SpeedButton5"), Qt::LeftButton); // no Enter before
    // One page proves that the typed number was applied: the start-up selection holds four
    // listings, and the detailed report prints one page for each.
    QCOMPARE(pages, 1);
    QCOMPARE(number, QStringLiteral("NO.2"));
    QCOMPARE(f.gridRows("DBGrid4"), 1);

    f.choose("ComboBox11", 1);
    QString title, place;
    onNextModal([&](QWidget *w) {
        auto *preview = qobject_cast<PreviewWindow *>(w);
        title = preview->page().item("QRLabel1")->text;
        // Item names belong to a layout: QRDBText2 is the place in this brief report, whereas in
        // the detailed one above it was the number.
        place = preview->page().item("QRDBText2")->text;
        preview->reject();
    });
    QTest::mouseClick(f.find<QToolButton>("SpeedButton11"), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("出租用房信息"));
    QCOMPARE(place, QStringLiteral("出租房"));
}

void TestPrintPanel::previewWindowPages()
{
    testing::TestDb db;
    for (int i = 0; i < 5; ++i)
        addListing({});
    data::TDataModule2 module;
    PreviewWindow w(listingDocument(ListingReport::Detailed, module.printquery));
    w.resize(500, 400);
    w.show();
    QVERIFY(w.showPage(0));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // It fits the page to the width of its page area, also when the window grows (maximised).
    w.resize(1200, 900);
    auto *area = w.findChild<QScrollArea *>("pageScroll");
    // The page is refitted as events are handled, so the check is retried for a while instead of
    // made once. Asking for over 80% of the viewport leaves room for margins.
    QTRY_VERIFY2(w.findChild<QWidget *>("pageView")->width() > area->viewport()->width() * 8 / 10,
                 qPrintable(QString::number(w.findChild<QWidget *>("pageView")->width())));
    QCOMPARE(w.pageCount(), 5);
    QCOMPARE(w.findChild<QLabel *>("pageCountLabel")->text(), QStringLiteral("共 5 页"));
    QVERIFY(!w.findChild<QToolButton *>("priorPageButton")->isEnabled());
    QTest::mouseClick(w.findChild<QToolButton *>("nextPageButton"), Qt::LeftButton);
    QCOMPARE(w.page().item("QRDBText2")->text, QStringLiteral("NO.2"));
    QTest::mouseClick(w.findChild<QToolButton *>("lastPageButton"), Qt::LeftButton);
    // Pages are counted from 0, so 4 is the last of five.
    QCOMPARE(w.currentPage(), 4);
    QVERIFY(!w.findChild<QToolButton *>("nextPageButton")->isEnabled());
    auto *pageBox = w.findChild<QSpinBox *>("pageBox");
    // With the old number selected, the typed 3 replaces it instead of being added to its digits.
    pageBox->selectAll();
    QTest::keyClicks(pageBox, "3");
    QTest::keyClick(pageBox, Qt::Key_Return);
    QCOMPARE(w.page().item("QRDBText2")->text, QStringLiteral("NO.3"));
    // Typing 3 led to index 2, so one page up gives index 1.
    QTest::keyClick(&w, Qt::Key_PageUp);
    QCOMPARE(w.currentPage(), 1);

    auto *zoom = w.findChild<QComboBox *>("zoomBox");
    auto *view = w.findChild<QWidget *>("pageView");
    // Item 5 is 200% and item 0 fits the width. As in PanelFixture::choose, activated has to be
    // emitted by hand, since setting the index does not send it.
    zoom->setCurrentIndex(5);
    Q_EMIT zoom->activated(5); // 200%
    QCOMPARE(w.zoom(), 2.0);
    QVERIFY(view->width() > 2 * 790);
    zoom->setCurrentIndex(0);
    Q_EMIT zoom->activated(0); // fit width
    QVERIFY(view->width() <= w.findChild<QWidget *>("pageScroll")->width());
}

void TestPrintPanel::printWithoutPrinterOffersPdf()
{
    // The question tested here depends on there being no default printer, so the test cannot run
    // where one is set up.
    if (!QPrinterInfo::defaultPrinter().isNull())
        QSKIP("a printer is installed here");
    testing::TestDb db;
    addListing({});
    addListing({});
    PanelFixture f;
    testing::Messages messages;
    // The first answer declines the PDF. The single entry checked below shows that nothing more is
    // reported after a refusal.
    messages.answers = {false};
    QTest::mouseClick(f.find<QToolButton>("SpeedButton6"), Qt::LeftButton);
    QCOMPARE(messages.entries.size(), 1);
    QCOMPARE(messages.entries[0].kind, ui::MessageKind::Question);
    QVERIFY(messages.last().contains(QStringLiteral("没有安装打印机")));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("房源.pdf"));
    messages.clear();
    messages.answers = {true};
    // The question is answered through `messages` without a modal window, so the next one to open
    // is the file dialog, as the check in the lambda confirms.
    onNextModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog && dialog->objectName() == QLatin1String("pdfFileDialog"));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(file); // the operator types the file's path and presses Enter
        QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(f.find<QToolButton>("SpeedButton6"), Qt::LeftButton);
    QVERIFY(QFile::exists(file));
    QVERIFY(messages.last().contains(QStringLiteral("已保存 2 页")));
}

void TestPrintPanel::savingPdfShowsProgressAndCancels()
{
    testing::TestDb db;
    // 120 pages keep the writing busy long enough for the 20 ms polling to meet the progress
    // dialog before the last page.
    for (int i = 0; i < 120; ++i)
        addListing({});
    data::TDataModule2 module;
    PreviewWindow w(listingDocument(ListingReport::Detailed, module.printquery));
    w.show();
    QVERIFY(w.showPage(0));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("房源.pdf"));
    QFile earlier(file);
    // The text is 11 bytes long, so a short write fails here and not later as a changed file.
    // Closing the file puts the content on disk before the export starts.
    QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier PDF") == 11);
    earlier.close();

    testing::Messages messages;
    QString progressTitle, cancelText;
    // Stays -1 if the progress dialog never comes up, which the range check below turns into a
    // failure. A value under 120 shows that the cancel came before the end.
    int shownAt = -1;
    // The click on pdfButton further down sets off the whole chain: file dialog, question about
    // replacing, progress dialog, cancel. All watchers must be armed before it.
    saveAs(file);
    // The progress dialog comes up over the preview while the pages are written.
    onModal<QProgressDialog>([&](QProgressDialog *progress) {
        progressTitle = progress->windowTitle();
        shownAt = progress->value();
        auto *cancel = progress->findChild<QPushButton *>();
        QVERIFY(cancel);
        cancelText = cancel->text();
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    QTest::mouseClick(w.findChild<QToolButton *>("pdfButton"), Qt::LeftButton);
    QCOMPARE(progressTitle, QStringLiteral("保存为 PDF 文件"));
    QCOMPARE(cancelText, QStringLiteral("取消"));
    QVERIFY(shownAt >= 0 && shownAt < 120);
    QVERIFY2(messages.last().contains(QStringLiteral("已取消")), qPrintable(messages.texts().join('\n')));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier PDF")); // the earlier file as it was
    // No partly written file may stay beside the earlier one after a cancel.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("房源.pdf")});

    // Not cancelled, all the pages are there.
    messages.clear();
    // The watchers work once, so they are armed again. None waits for the progress dialog this
    // time, and the writing runs to its end.
    saveAs(file);
    QTest::mouseClick(w.findChild<QToolButton *>("pdfButton"), Qt::LeftButton);
    QVERIFY2(messages.last().contains(QStringLiteral("已保存 120 页")), qPrintable(messages.texts().join('\n')));
    // Rules out that the 11 bytes of the earlier file are still there despite the message.
    QVERIFY(QFileInfo(file).size() > 20000);
}

void TestPrintPanel::dealContractPrintsItsRow()
{
    testing::TestDb db;
    // The deals get numbers 1 to 4, for listings 5, 6, 5 and 7. `second` is deal 3, the later of
    // listing 5's two, so a lookup by listing number alone could return the wrong contract.
    addDeal(QStringLiteral("5"), QStringLiteral("买卖"));
    addContract(db, QStringLiteral("5"), QStringLiteral("张一"));
    addDeal(QStringLiteral("6"), QStringLiteral("买卖"));
    addContract(db, QStringLiteral("6"), QStringLiteral("李二"));
    const qint64 second = addDeal(QStringLiteral("5"), QStringLiteral("买卖"));
    addContract(db, QStringLiteral("5"), QStringLiteral("王三"));
    const qint64 rental = addDeal(QStringLiteral("7"), QStringLiteral("租赁"));
    data::TDataModule2 module;

    const ReportDocument doc = dealContract(&module, second);
    QCOMPARE(doc.pageCount(), 3);
    const Page one = doc.page(0);
    const PageItem *seller = one.item("1");
    QVERIFY(seller);
    QCOMPARE(seller->text, QStringLiteral("王三")); // the listing's second contract, not 张一
    QCOMPARE(seller->font.points, 16.0);
    // Each value right after the text before its box, on that text's line.
    const PageItem *sellerText = one.findText(QStringLiteral("卖方（以下简称甲方）："));
    QVERIFY(sellerText);
    QVERIFY(near(seller->rect.left(), sellerText->rect.right() + 1.5) && near(seller->rect.top(), sellerText->rect.top()));
    QCOMPARE(one.item("14")->text, QStringLiteral("值14"));
    // This value is set in 10 points beside 16-point text, so the tops differ and cannot be
    // compared as they were for the seller; the baselines are compared instead.
    const PageItem *handover = one.item("17");
    QCOMPARE(handover->font.points, 10.0);
    const PageItem *before = one.findText(QStringLiteral("四、双方约定房屋交付期限和方式："));
    QVERIFY(before);
    QVERIFY(near(handover->rect.left(), before->rect.right() + 1.5));
    // The 10-point value stands on the baseline of the 16-point line it fills.
    QVERIFY(near(handover->rect.top() + ascent(handover->font), before->rect.top() + ascent(before->font)));
    QCOMPARE(one.item("QRLabel1")->text, QStringLiteral("房　地　产　买　卖　合　同"));
    QCOMPARE(doc.page(0).item("18")->text, QStringLiteral("值18"));
    QCOMPARE(doc.page(1).item("21")->text, QStringLiteral("值21"));
    QCOMPARE(doc.page(1).item("20")->font.points, 16.0);
    QVERIFY(doc.page(1).findText(QStringLiteral("乙方（签章）：")));

    // The PDF an office files: the values where the boxes stand.
    QTemporaryDir dir;
    QCOMPARE(writePdf(doc, dir.filePath("contract.pdf")), 3);
    if (!qEnvironmentVariable("AGENCY_REPORT_SHOTS").isEmpty())
        QFile::copy(dir.filePath("contract.pdf"), qEnvironmentVariable("AGENCY_REPORT_SHOTS") + "/contract.pdf");

    // The rental has no row in buy and still gives its one page, unlike a sale, which needs its
    // contract row.
    QCOMPARE(dealContract(&module, rental).pageCount(), 1);
    QCOMPARE(dealContract(&module, rental).page(0).item("QRLabel1")->text, QStringLiteral("房屋租赁合同"));
    // Two ways to fail: a deal number that does not exist, and below it a sale deal whose contract
    // row was never stored.
    QVERIFY_THROWS_EXCEPTION(common::DataError, dealContract(&module, 99));
    const qint64 orphan = addDeal(QStringLiteral("8"), QStringLiteral("买卖"));
    QVERIFY_THROWS_EXCEPTION(common::DataError, dealContract(&module, orphan));
}

void TestPrintPanel::printedContractSaysWhatTheFormSays()
{
    testing::TestDb db;
    const qint64 listing = addListing({});
    data::TDataModule2 module;
    // The form works on the module's own tables, so the input table must stand on the listing
    // before the form is made.
    QVERIFY(module.inputtable->findKey(listing));
    const deals::ContractLayout &layout = deals::saleContract();
    deals::ContractForm form(layout, {module.inputtable, module.buyTable, module.bargaintable});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The parties fill in every box; the liabilities run over several lines.
    for (const deals::ContractBox &b : layout.boxes) {
        auto *box = form.findChild<QLineEdit *>(b.name);
        QVERIFY(box);
        QString value = QStringLiteral("值%1").arg(b.column);
        // Columns 18 and 19 get a text long enough to wrap, so that line breaks in the printed
        // contract are compared too.
        if (b.column == 1)
            value = QStringLiteral("王建国");
        else if (b.column == 18 || b.column == 19)
            value = QStringLiteral("按日支付房价款万分之五的违约金，逾期超过三十日的，对方有权解除合同并要求赔偿全部损失");
        box->setFocus();
        for (QChar c : value) // typed, as an input method hands in Chinese
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
    // The database started without deals, so the highest number is the one the form has just
    // stored. If nothing was stored, the value converts to 0 and the next check fails.
    const qint64 deal = db.scalar(QStringLiteral("select max(成交编号) from bargain")).toLongLong();
    QVERIFY(deal > 0);

    // The contract as it reads on screen: its texts and boxes in the order they stand.
    QString onScreen;
    QWidget *page = form.findChild<QScrollArea *>(QStringLiteral("ScrollBox1"))->widget();
    // children() gives the widgets in the order they were added to the page, and the comparison
    // needs that to be the reading order. The dealNote label is left out because it is not part of
    // the contract's text.
    for (QObject *child : page->children()) {
        if (auto *label = qobject_cast<QLabel *>(child); label && label->objectName() != QLatin1String("dealNote"))
            onScreen += label->text();
        else if (auto *box = qobject_cast<QLineEdit *>(child))
            onScreen += box->text();
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("contract.pdf"));
    QVERIFY(writeContractPdf(&module, deal, file) > 1);
    if (!qEnvironmentVariable("AGENCY_REPORT_SHOTS").isEmpty()) {
        // QFile::copy does not overwrite, so the copy of an earlier run has to go first.
        QFile::remove(qEnvironmentVariable("AGENCY_REPORT_SHOTS") + "/contract-filled.pdf");
        QFile::copy(file, qEnvironmentVariable("AGENCY_REPORT_SHOTS") + "/contract-filled.pdf");
    }
    QProcess text;
    // Needs the pdftotext program on the path; if it cannot start, waitForFinished returns false
    // and the test fails. The final "-" sends the text to standard output.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), file, QStringLiteral("-")}); // in reading order, line by line
    QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
    // Without the Unicode option \s would miss the full-width spaces, such as those in the
    // contract's title. Line breaks go as well, so wrapping makes no difference.
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString printed = QString::fromUtf8(text.readAllStandardOutput()).remove(space);
    onScreen.remove(space);
    // Makes sure there is a real text to compare, so that two nearly empty strings cannot pass as
    // equal.
    QVERIFY(onScreen.contains(QStringLiteral("王建国")) && onScreen.size() > 1000);
    // Stops at the first difference and shows 40 characters from each text, beginning up to 20
    // before it; max keeps the start from going below 0.
    for (qsizetype i = 0; i < std::min(printed.size(), onScreen.size()); ++i)
        if (printed.at(i) != onScreen.at(i))
            QFAIL(qPrintable(QStringLiteral("on screen “%1”, printed “%2”").arg(onScreen.mid(std::max<qsizetype>(0, i - 20), 40),
                                                                               printed.mid(std::max<qsizetype>(0, i - 20), 40))));
    // The loop ends with the shorter text, so this catches one that matches but breaks off early.
    QCOMPARE(printed.size(), onScreen.size());
}

void TestPrintPanel::contractTextsStayApart()
{
    testing::TestDb db;
    addDeal(QStringLiteral("5"), QStringLiteral("买卖"));
    addContract(db, QStringLiteral("5"), QStringLiteral("张一"));
    data::TDataModule2 module;
    // Deal 1 is the one just added, the first in this database. The lease document takes no module
    // or deal.
    ReportDocument docs[] = {dealContract(&module, 1), leaseDocument()};
    for (const ReportDocument &doc : docs) {
        for (int p = 0; p < doc.pageCount(); ++p) {
            const Page page = doc.page(p);
            const QList<const PageItem *> texts = page.itemsOf(PageItem::Kind::Text);
            for (const PageItem *t : texts) {
                // Every text inside its band, and no two texts on top of each other.
                QVERIFY2(t->rect.left() >= 10 && t->rect.right() <= 200.01 && t->rect.top() >= 10 && t->rect.top() <= 10 + 264.6,
                         qPrintable(QStringLiteral("page %1: %2").arg(p + 1).arg(t->text)));
                // Texts whose tops lie within 2.5 count as one line. Both rectangles are narrowed
                // by 0.2 at each side first, so neighbours that merely touch do not count as
                // overlapping.
                for (const PageItem *u : texts)
                    if (u != t && near(u->rect.top(), t->rect.top(), 2.5))
                        QVERIFY2(!u->rect.adjusted(0.2, 0, -0.2, 0).intersects(t->rect.adjusted(0.2, 0, -0.2, 0)),
                                 qPrintable(QStringLiteral("page %1: %2 / %3").arg(p + 1).arg(t->text, u->text)));
            }
        }
    }
}

// Supplies main with the application object that the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestPrintPanel)
#include "tst_printpanel.moc"
