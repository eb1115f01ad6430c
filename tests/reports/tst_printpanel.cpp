// The print panel through its controls, the preview window, printing without a printer, and
// the contract layouts of a recorded deal.

#include "reports/contractlayouts.h"
#include "reports/reportcommand.h"
#include "reports/listinglayouts.h"
#include "reports/painter.h"
#include "reports/previewwindow.h"
#include "reports/printpanel.h"
#include "reports/reportfixture.h"

#include "common/linebreak.h"
#include "data/datamodule.h"
#include "deals/contractform.h"
#include "deals/contracttext.h"
#include "support/controls.h"
#include "support/setup.h"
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
using common::linebreak::isClosingMark;
using common::linebreak::isOpeningMark;

namespace {

// The tolerance is absolute and its bound counts as near. The default of 0.05 absorbs rounding in
// computed rectangles; contractTextsStayApart passes 2.5 instead, to ask whether two texts share a
// line.
bool near(double a, double b, double tolerance = 0.05) { return std::abs(a - b) <= tolerance; }

// The panel as the workspace holds it: its two sources over the module's print queries.
struct PanelFixture : testing::SetUp {
    data::TDataModule2 module;
    ui::DataSource printsource{module.printquery};
    ui::DataSource printdetailsource{module.printdetail};
    PrintPanel panel{&module, &printsource, &printdetailsource};
    PanelFixture()
    {
        panel.show();
        QApplication::setActiveWindow(&panel);
        if (!QTest::qWaitForWindowActive(&panel))
            fail(QStringLiteral("the print panel did not become the active window"));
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

// Opens the contract form of the listing current in the module's listing table, types `values`
// (contract column -> text) into its boxes key by key, as an input method hands in Chinese, and
// presses "成  交"; returns the deal it recorded. `contracts` is the table the form stores in.
qint64 recordThroughForm(data::TDataModule2 &module, data::DataSet *contracts, const deals::ContractLayout &layout,
                         const QHash<int, QString> &values)
{
    deals::ContractForm form(layout, {module.inputtable, contracts, module.bargaintable});
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        qWarning("the contract form was not shown");
    for (const deals::ContractBox &b : layout.boxes) {
        auto *box = form.findChild<QLineEdit *>(b.name);
        box->setFocus();
        for (QChar c : values.value(b.column))
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
    return module.bargaintable->integer(data::schema::kDealKey);
}

// `hire` as the deal panel opens it for the lease form.
std::unique_ptr<data::DataSet> hireTable()
{
    std::unique_ptr<data::DataSet> hire(data::DataSet::table(QString::fromLatin1(data::TDataModule2::connectionName), QStringLiteral("hire")));
    hire->open();
    return hire;
}

// A line of printed text: its texts left to right, joined, and where it stands.
struct PrintedLine {
    int page;
    double baseline;
    QString text;
};

// The printed lines of the pages, top down: texts on one baseline make one line.
QList<PrintedLine> printedLines(const std::vector<Page> &pages)
{
    QList<PrintedLine> lines;
    for (int p = 0; p < int(pages.size()); ++p) {
        QList<const PageItem *> texts = pages[p].itemsOf(PageItem::Kind::Text);
        std::sort(texts.begin(), texts.end(), [](const PageItem *a, const PageItem *b) { return a->rect.left() < b->rect.left(); });
        QList<PrintedLine> onPage;
        for (const PageItem *t : texts) {
            const double baseline = t->rect.top() + ascent(t->font);
            auto line = std::find_if(onPage.begin(), onPage.end(), [&](const PrintedLine &l) { return near(l.baseline, baseline, 0.3); });
            if (line == onPage.end())
                onPage.append({p, baseline, t->text});
            else
                line->text += t->text;
        }
        std::sort(onPage.begin(), onPage.end(), [](const PrintedLine &a, const PrintedLine &b) { return a.baseline < b.baseline; });
        lines += onPage;
    }
    return lines;
}

// The texts that show a contract column, in the order they print.
QStringList piecesOf(const std::vector<Page> &pages, const QString &column)
{
    QStringList pieces;
    for (const Page &page : pages)
        for (const PageItem &i : page.items)
            if (i.kind == PageItem::Kind::Text && i.column == column)
                pieces << i.text;
    return pieces;
}

// Contract values by column, from a map of column -> text.
QStringList contractValues(const QHash<int, QString> &byColumn)
{
    QStringList values(50);
    for (auto it = byColumn.cbegin(); it != byColumn.cend(); ++it)
        values[it.key() - 1] = it.value();
    return values;
}

} // namespace

class TestPrintPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void initTestCase()
    {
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
    void eachDealPrintsItsOwnContract();
    void contractValuesStandInTheirBlanks();
    void printedContractSaysWhatTheFormSays_data();
    void printedContractSaysWhatTheFormSays();
    void contractLinesBreakByTheRules();
    void longCodesSplitOnlyWhereTheyMust_data();
    void longCodesSplitOnlyWhereTheyMust();
    void captionsStayBesideTheirValues();
    void contractTextsStayApart();
};

void TestPrintPanel::controlsAtStart()
{
    testing::TestDb db;
    addListing({});
    PanelFixture f;
    VERIFY_SET_UP(f);
    auto *tabs = f.find<QTabWidget>("PageControl1");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("房源信息"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("成交信息"));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(f.find<QLabel>("Label68")->text(), QStringLiteral("详细记录打印："));
    QCOMPARE(f.find<QLabel>("Label70")->text(), QStringLiteral("精简记录打印："));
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
    const int date = f.module.printquery->columnIndex(QStringLiteral("登记日期"));
    QCOMPARE(grid->horizontalHeader()->visualIndex(date), 1);
    QCOMPARE(grid->horizontalHeader()->logicalIndex(0), 0);
}

void TestPrintPanel::conditionChoosesPickerOrEdit()
{
    testing::TestDb db;
    PanelFixture f;
    VERIFY_SET_UP(f);
    auto *edit = f.find<QLineEdit>("Edit12");
    auto *picker = f.find<QWidget>("date12");
    QCOMPARE(picker->height(), edit->height());
    f.choose("ComboBox12", 1);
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
    addListing({.trade = QStringLiteral("租赁"), .date = QStringLiteral("2004/3/1")});
    PanelFixture f;
    VERIFY_SET_UP(f);
    f.choose(combo.toLatin1(), kind);
    QWidget *target = f.find<QWidget>(control.toLatin1());
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        QTest::keyClicks(edit, value);
    else
        static_cast<ui::DatePicker *>(target)->setDate(QDate::fromString(value, QStringLiteral("yyyy/M/d")));
    QTest::keyClick(target, Qt::Key_Return);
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
    VERIFY_SET_UP(f);
    auto *trade = f.find<QComboBox>("ComboBox11");
    f.choose("ComboBox11", 1);
    QCOMPARE(f.gridRows("DBGrid5"), 2); // the start-up selection stays
    QCOMPARE(f.module.printdetail->columnIndex(QStringLiteral("销售价")) >= 0, true);
    // A sale listing's number under "出租用房" finds nothing: the trade applies to every kind.
    f.choose("ComboBox12", 1);
    QTest::keyClicks(f.find<QLineEdit>("Edit12"), QString::number(sale));
    QTest::keyClick(f.find<QLineEdit>("Edit12"), Qt::Key_Return);
    QCOMPARE(f.gridRows("DBGrid5"), 0);
    QCOMPARE(f.module.printdetail->columnIndex(QStringLiteral("销售价")), -1);
    QVERIFY(f.module.printdetail->columnIndex(QStringLiteral("月租金")) >= 0);
    // Typed trade text other than "买卖用房" counts as rental.
    trade->setEditText(QStringLiteral("买卖"));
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
    VERIFY_SET_UP(f);
    f.choose("ComboBox10", 1);
    QTest::keyClicks(f.find<QLineEdit>("Edit9"), "2");
    int pages = -1;
    QString number;
    onNextModal([&](QWidget *w) {
        auto *preview = qobject_cast<PreviewWindow *>(w);
        QVERIFY(preview);
        pages = preview->pageCount();
        number = preview->page().item("QRDBText2")->text;
        QTest::mouseClick(preview->findChild<QToolButton *>("closeButton"), Qt::LeftButton);
    });
    QTest::mouseClick(f.find<QToolButton>("SpeedButton5"), Qt::LeftButton); // no Enter before
    QCOMPARE(pages, 1);
    QCOMPARE(number, QStringLiteral("NO.2"));
    QCOMPARE(f.gridRows("DBGrid4"), 1);

    f.choose("ComboBox11", 1);
    QString title, place;
    onNextModal([&](QWidget *w) {
        auto *preview = qobject_cast<PreviewWindow *>(w);
        title = preview->page().item("QRLabel1")->text;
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
    if (!QPrinterInfo::defaultPrinter().isNull())
        QSKIP("a printer is installed here");
    testing::TestDb db;
    addListing({});
    addListing({});
    PanelFixture f;
    VERIFY_SET_UP(f);
    testing::Messages messages;
    messages.answers = {false};
    QTest::mouseClick(f.find<QToolButton>("SpeedButton6"), Qt::LeftButton);
    QCOMPARE(messages.entries.size(), 1);
    QCOMPARE(messages.entries[0].kind, ui::MessageKind::Question);
    QVERIFY(messages.last().contains(QStringLiteral("没有安装打印机")));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("房源.pdf"));
    messages.clear();
    messages.answers = {true};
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

// A flat let once and then sold twice, with another listing's sale between: each deal prints the
// parties typed into its own contract, the lease in the lease's text.
void TestPrintPanel::eachDealPrintsItsOwnContract()
{
    testing::TestDb db;
    testing::Messages messages; // "仍要记录吗？": yes
    const qint64 flat = addListing({.trade = QStringLiteral("租赁")});
    const qint64 other = addListing({});
    data::TDataModule2 module;
    const auto hire = hireTable();
    QVERIFY(module.inputtable->findKey(flat));
    const qint64 let = recordThroughForm(module, hire.get(), deals::leaseContract(), {{1, QStringLiteral("出租人周")}, {9, QStringLiteral("承租人吴")}});
    module.inputtable->edit();
    module.inputtable->setText(QStringLiteral("交易类型"), QStringLiteral("买卖"));
    module.inputtable->post();
    const qint64 firstSale = recordThroughForm(module, module.buyTable, deals::saleContract(), {{1, QStringLiteral("第一卖方")}, {2, QStringLiteral("第一买方")}});
    QVERIFY(module.inputtable->findKey(other));
    const qint64 between = recordThroughForm(module, module.buyTable, deals::saleContract(), {{1, QStringLiteral("别家卖方")}});
    QVERIFY(module.inputtable->findKey(flat));
    const qint64 secondSale = recordThroughForm(module, module.buyTable, deals::saleContract(), {{1, QStringLiteral("第二卖方")}, {2, QStringLiteral("第二买方")}});
    QCOMPARE(messages.texts().size(), 2); // asked twice, for the flat's second and third deal
    QCOMPARE(QSet<qint64>({let, firstSale, between, secondSale}).size(), 4);

    const QList<std::tuple<qint64, QString, QString>> expected = {
        {let, QStringLiteral("出租人周"), QStringLiteral("房地产租赁合同")},
        {firstSale, QStringLiteral("第一卖方"), QStringLiteral("房地产买卖合同")},
        {between, QStringLiteral("别家卖方"), QStringLiteral("房地产买卖合同")},
        {secondSale, QStringLiteral("第二卖方"), QStringLiteral("房地产买卖合同")},
    };
    for (const auto &[deal, party, title] : expected) {
        const ReportDocument doc = dealContract(&module, deal);
        QCOMPARE(doc.title(), title);
        const PageItem *first = doc.page(0).item(QStringLiteral("1"));
        QVERIFY2(first, qPrintable(party));
        QCOMPARE(first->text, party);
    }
    QCOMPARE(dealContract(&module, secondSale).page(0).item(QStringLiteral("2"))->text, QStringLiteral("第二买方"));
    QCOMPARE(dealContract(&module, let).page(0).item(QStringLiteral("9"))->text, QStringLiteral("承租人吴"));

    // A deal whose contract row is gone: a sale says so; a rental recorded by a program that kept
    // no lease prints the lease blank, to be filled in by hand.
    db.exec(QStringLiteral("UPDATE buy SET \"成交编号\" = NULL WHERE \"成交编号\" = %1").arg(between));
    try {
        dealContract(&module, between);
        QFAIL("a sale without its contract printed");
    } catch (const common::DataError &e) {
        QCOMPARE(e.message(), QStringLiteral("成交编号为 %1 的成交没有对应的买卖合同").arg(between));
    }
    db.exec(QStringLiteral("DELETE FROM hire"));
    const ReportDocument blank = dealContract(&module, let);
    QVERIFY(blank.pageCount() >= 2);
    QVERIFY(!blank.page(0).item(QStringLiteral("1")));
    QVERIFY(blank.page(0).findText(QStringLiteral("出租方（以下简称甲方）：")));
    QVERIFY_THROWS_EXCEPTION(common::DataError, dealContract(&module, secondSale + 100));
}

// A value stands right after the text before its box, on the baseline of that text's line, in the
// size the layout gives it.
void TestPrintPanel::contractValuesStandInTheirBlanks()
{
    QHash<int, QString> values;
    for (int i = 1; i <= 47; ++i)
        values[i] = QStringLiteral("值%1").arg(i);
    values[1] = QStringLiteral("王三");
    const std::vector<Page> sale = contractPages(deals::saleContract(), contractValues(values));
    QCOMPARE(int(sale.size()), 3);
    const Page &one = sale[0];
    QCOMPARE(one.item("QRLabel1")->text, QStringLiteral("房　地　产　买　卖　合　同"));
    const PageItem *seller = one.item("1");
    QCOMPARE(seller->text, QStringLiteral("王三"));
    QCOMPARE(seller->font.points, 16.0);
    const PageItem *sellerText = one.findText(QStringLiteral("卖方（以下简称甲方）："));
    QVERIFY(sellerText);
    QVERIFY(near(seller->rect.left(), sellerText->rect.right() + 1.5) && near(seller->rect.top(), sellerText->rect.top()));
    const PageItem *handover = one.item("17");
    QCOMPARE(handover->font.points, 10.0);
    const PageItem *before = one.findText(QStringLiteral("四、双方约定房屋交付期限和方式："));
    QVERIFY(before);
    QVERIFY(near(handover->rect.left(), before->rect.right() + 1.5));
    QVERIFY(near(handover->rect.top() + ascent(handover->font), before->rect.top() + ascent(before->font)));
    QCOMPARE(sale[1].item("20")->font.points, 16.0);
    QVERIFY(sale[1].findText(QStringLiteral("乙方（签章）：")));

    // The lease: its text and its values at 10 points, its title as large as the sale contract's.
    values[1] = QStringLiteral("杭州市和平房产有限公司");
    const std::vector<Page> lease = contractPages(deals::leaseContract(), contractValues(values));
    QCOMPARE(lease[0].item("QRLabel1")->text, QStringLiteral("房　地　产　租　赁　合　同"));
    QCOMPARE(lease[0].item("QRLabel1")->font.points, 16.0);
    const PageItem *lessor = lease[0].item("1");
    QCOMPARE(lessor->text, QStringLiteral("杭州市和平房产有限公司"));
    QCOMPARE(lessor->font.points, 10.0);
    QCOMPARE(lease[0].findText(QStringLiteral("出租方（以下简称甲方）："))->font.points, 10.0);
    QStringList all;
    for (const PrintedLine &l : printedLines(lease))
        all << l.text;
    QVERIFY(all.join(QString()).contains(QStringLiteral("第十六条")));
    QVERIFY(!piecesOf(lease, QStringLiteral("47")).isEmpty());
}

void TestPrintPanel::printedContractSaysWhatTheFormSays_data()
{
    QTest::addColumn<bool>("sale");
    QTest::newRow("sale contract") << true;
    QTest::newRow("lease") << false;
}

// Every box typed in the form, the deal recorded, and its contract printed: the PDF's text is the
// form's text with the typed values, in the order they stand on screen.
void TestPrintPanel::printedContractSaysWhatTheFormSays()
{
    QFETCH(bool, sale);
    testing::TestDb db;
    const qint64 listing = addListing({.trade = sale ? QStringLiteral("买卖") : QStringLiteral("租赁")});
    data::TDataModule2 module;
    QVERIFY(module.inputtable->findKey(listing));
    const deals::ContractLayout &layout = sale ? deals::saleContract() : deals::leaseContract();
    const auto hire = hireTable();
    // The parties fill in every box; the liabilities and the location run over several lines.
    QHash<int, QString> values;
    for (const deals::ContractBox &b : layout.boxes)
        values[b.column] = QStringLiteral("值%1").arg(b.column);
    values[1] = QStringLiteral("王建国");
    const QString long_ = QStringLiteral("按日支付房价款万分之五的违约金，逾期超过三十日的，对方有权解除合同并要求赔偿全部损失");
    if (sale)
        values[18] = values[19] = long_;
    else
        values[17] = QStringLiteral("杭州市西湖区文三路100号和平大厦3幢2单元501室，东临学院路，南靠文三路，交通便利");
    deals::ContractForm form(layout, {module.inputtable, sale ? module.buyTable : hire.get(), module.bargaintable});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (const deals::ContractBox &b : layout.boxes) {
        auto *box = form.findChild<QLineEdit *>(b.name);
        QVERIFY(box);
        box->setFocus();
        for (QChar c : values.value(b.column)) // typed, as an input method hands in Chinese
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
    const qint64 deal = db.scalar(QStringLiteral("select max(成交编号) from bargain")).toLongLong();
    QVERIFY(deal > 0);

    // The contract as it reads on screen: its texts and boxes in the order they stand.
    QString onScreen;
    QWidget *page = form.findChild<QScrollArea *>(QStringLiteral("ScrollBox1"))->widget();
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
        const QString kept = qEnvironmentVariable("AGENCY_REPORT_SHOTS") + (sale ? "/contract-filled.pdf" : "/lease-filled.pdf");
        QFile::remove(kept);
        QFile::copy(file, kept);
    }
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), file, QStringLiteral("-")}); // in reading order, line by line
    QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString printed = QString::fromUtf8(text.readAllStandardOutput()).remove(space);
    onScreen.remove(space);
    QVERIFY(onScreen.contains(QStringLiteral("王建国")) && onScreen.size() > 1000);
    for (qsizetype i = 0; i < std::min(printed.size(), onScreen.size()); ++i)
        if (printed.at(i) != onScreen.at(i))
            QFAIL(qPrintable(QStringLiteral("on screen “%1”, printed “%2”").arg(onScreen.mid(std::max<qsizetype>(0, i - 20), 40),
                                                                               printed.mid(std::max<qsizetype>(0, i - 20), 40))));
    QCOMPARE(printed.size(), onScreen.size());
}

// Whatever the length of a value, no printed line starts with a closing mark or ends with an
// opening one: the payment (followed by "、付款时间"), the parties and the location with marks
// of their own, one length after the other.
void TestPrintPanel::contractLinesBreakByTheRules()
{
    // The first n characters, and the one after an opening mark with it: a value that ends in one
    // has nothing to keep it company.
    const auto first = [](const QString &text, qsizetype n) { return text.left(isOpeningMark(text.at(n - 1)) ? n + 1 : n); };
    const QString payment = QStringLiteral("银行按揭贷款首付三成余款分两年付清（每月一次）");
    const QString owners = QStringLiteral("杨丽华、孙丽（共有）、王建国、“和平”房产");
    for (qsizetype n = 1; n <= owners.size(); ++n) {
        const QHash<int, QString> sale = {{15, first(payment, n)}, {16, first(owners, n)}, {29, first(owners, n)}, {35, first(owners, n)}};
        const QHash<int, QString> lease = {{4, first(owners, n)}, {17, first(payment, n)}, {23, first(owners, n)}};
        for (const auto &[layout, values] : {std::pair{&deals::saleContract(), sale}, std::pair{&deals::leaseContract(), lease}}) {
            for (const PrintedLine &l : printedLines(contractPages(*layout, contractValues(values)))) {
                QVERIFY2(!isClosingMark(l.text.front()) && !isOpeningMark(l.text.back()),
                         qPrintable(QStringLiteral("%1, length %2, page %3: %4").arg(layout->formName).arg(n).arg(l.page + 1).arg(l.text)));
            }
        }
    }
}

void TestPrintPanel::longCodesSplitOnlyWhereTheyMust_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("pieces"); // as they print, line by line
    const QString code = QStringLiteral("0571-88886666-12345678901234567890");
    // After a long address, the telephone fits on the next line: it goes there whole.
    QTest::newRow("lessor's telephone") << false << 5 << QStringList{code};
    // With its caption the number fills more than its column: split after a dash, not at a lone "0".
    QTest::newRow("parcel number") << true << 28 << QStringList{QStringLiteral("0571-88886666-"), QStringLiteral("12345678901234567890")};
    // A caption a little narrower leaves it the room: whole.
    QTest::newRow("title number") << true << 30 << QStringList{code};
    QTest::newRow("short code") << true << 7 << QStringList{QStringLiteral("161.85")};
}

void TestPrintPanel::longCodesSplitOnlyWhereTheyMust()
{
    QFETCH(bool, sale);
    QFETCH(int, column);
    QFETCH(QStringList, pieces);
    const QString code = pieces.join(QString());
    QHash<int, QString> values = {{column, code}};
    values[sale ? 27 : 4] = QStringLiteral("杭州市西湖区文三路100号和平大厦、学院路口东侧");
    const std::vector<Page> pages = contractPages(sale ? deals::saleContract() : deals::leaseContract(), contractValues(values));
    QCOMPARE(piecesOf(pages, QString::number(column)), pieces);
}

// In the attachment's two columns, each caption stands on the line where its value starts, and
// the right column's caption beside its partner on the left, however long the values before.
void TestPrintPanel::captionsStayBesideTheirValues()
{
    const QHash<int, QString> values = {
        {27, QStringLiteral("杭州市西湖区文三路100号和平大厦3幢2单元501室")},
        {28, QStringLiteral("0571-88886666-12345678901234567890")},
        {29, QStringLiteral("杨丽华、孙丽、王建国、李秀英、张伟、刘洋")},
        {31, QStringLiteral("161.8平方米")},
        {35, QStringLiteral("空调两台、热水器一台、冰箱一台、洗衣机一台、衣柜三个")},
        {36, QStringLiteral("东至文三路，南至学院路，西至和平小区，北至河")},
    };
    const std::vector<Page> pages = contractPages(deals::saleContract(), contractValues(values));
    const Page &attachment = pages.back();
    const QList<std::tuple<QString, QString, int>> rows = {
        {QStringLiteral("房屋座落："), QStringLiteral("地　　号："), 28},
        {QStringLiteral("房屋产权人："), QStringLiteral("权 证 号："), 30},
        {QStringLiteral("建筑面积："), QStringLiteral("土地使用面积："), 32},
        {QStringLiteral("使用性质："), QStringLiteral("房屋结构："), 34},
        {QStringLiteral("附着物记载："), QStringLiteral("四至附图："), 36},
    };
    double previous = 0;
    for (const auto &[left, right, rightColumn] : rows) {
        const PageItem *l = attachment.findText(left), *r = attachment.findText(right);
        QVERIFY2(l && r, qPrintable(left + right));
        QVERIFY2(near(l->rect.top(), r->rect.top()), qPrintable(QStringLiteral("%1 at %2 mm, %3 at %4 mm").arg(left).arg(l->rect.top()).arg(right).arg(r->rect.top())));
        QVERIFY2(l->rect.top() > previous, qPrintable(left)); // below the lines the row before took
        previous = l->rect.top();
        QVERIFY(r->rect.left() >= 10 + 95 - 0.01 && l->rect.right() <= 10 + 95);
        // The value's first piece on the caption's line, right after it.
        if (const PageItem *value = attachment.item(QString::number(rightColumn))) {
            QVERIFY(near(value->rect.top() + ascent(value->font), r->rect.top() + ascent(r->font)));
            QVERIFY(near(value->rect.left(), r->rect.right() + 1.5));
        }
    }
    // The long values wrap within their own column.
    for (const PageItem &i : attachment.items)
        if (i.kind == PageItem::Kind::Text && (i.column == "27" || i.column == "29" || i.column == "35"))
            QVERIFY2(i.rect.right() <= 10 + 95, qPrintable(i.text));
    QVERIFY(piecesOf(pages, QStringLiteral("35")).size() > 1);
}

void TestPrintPanel::contractTextsStayApart()
{
    QHash<int, QString> values;
    for (int i = 1; i <= 47; ++i)
        values[i] = QStringLiteral("值%1").arg(i).repeated(i % 5 + 1);
    const std::vector<Page> docs[] = {contractPages(deals::saleContract(), contractValues(values)),
                                      contractPages(deals::leaseContract(), {}),
                                      contractPages(deals::leaseContract(), contractValues(values))};
    for (const std::vector<Page> &doc : docs) {
        for (int p = 0; p < int(doc.size()); ++p) {
            const Page &page = doc[p];
            const QList<const PageItem *> texts = page.itemsOf(PageItem::Kind::Text);
            for (const PageItem *t : texts) {
                // Every text inside its band, and no two texts on top of each other.
                QVERIFY2(t->rect.left() >= 10 && t->rect.right() <= 200.01 && t->rect.top() >= 10 && t->rect.bottom() <= 10 + 264.6 + 1,
                         qPrintable(QStringLiteral("page %1: %2").arg(p + 1).arg(t->text)));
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
