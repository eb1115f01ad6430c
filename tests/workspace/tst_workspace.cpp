// The listing workspace as one window: its views follow rows stored through any data set of the
// program, so what the operator sees and what Locate and Delete act on are the same listing.

#include "data/datamodule.h"
#include "data/dataset.h"
#include "agencydb/demodata.h"
#include "workspace/housefrm.h"
#include "listings/inputfrm.h"
#include "reports/reportcommand.h"
#include "support/controls.h"
#include "support/testdb.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <cmath>
#include <memory>
#include <tuple>

namespace {

using testing::control;

} // namespace

class WorkspaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void entryGridFollowsAnImport();
    void dealRecordedThroughTheFormPrintsItsContract();
    void panelsOpenWithTheFocusInTheirFirstBox_data();
    void panelsOpenWithTheFocusInTheirFirstBox();
    void searchHitsHaveTheRoomOnASmallScreen();
    void tabLeavesTheDealPanelsGrids();
    void dealGridCellsAreChecked_data();
    void dealGridCellsAreChecked();
};

void WorkspaceTest::entryGridFollowsAnImport()
{
    testing::TestDb db;
    testing::Messages messages;
    demodata::addDemoData(3);
    const int before = db.scalar("select count(*) from house").toInt();
    data::TDataModule2 module;
    workspace::Thouseform form(&module);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.showPanel(workspace::Panel::Entry);
    form.resize(1000, 700);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget *panel = form.panel(workspace::Panel::Entry);
    auto *grid = control<ui::DataGrid>(panel, "DBGrid1");
    QCOMPARE(grid->model()->rowCount(), before);

    // "导  入" with "全部数据", then the dialog closed with Escape.
    bool imported = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<listings::Tinputform *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->chooseFile = [] { return QStringLiteral(AGENCY_FIXTURES "/listing-lines.txt"); };
        dialog->findChildren<QRadioButton *>().at(0)->click();
        QTest::mouseClick(control<QPushButton>(dialog, "Button1"), Qt::LeftButton);
        imported = true;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(control<QPushButton>(panel, "Button3"), Qt::LeftButton);
    QVERIFY(imported);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    const int total = db.scalar("select count(*) from house").toInt();
    QCOMPARE(total, before + 2);
    // The count label and the grid show the new total as soon as the dialog is closed.
    QCOMPARE(control<QLabel>(panel, "countlabel")->text(), QStringLiteral("当前记录总数为：%1").arg(total));
    QCOMPARE(grid->model()->rowCount(), total);

    // Locate the first imported listing: it is the current row of the data set and of the grid.
    const QString first = db.scalar("select min(中介编号) from house where 地点 = '和平里'");
    auto *locate = control<QLineEdit>(panel, "Edit3");
    locate->setFocus();
    QTest::keyClicks(locate, first);
    QTest::keyClick(locate, Qt::Key_Return);
    QCOMPARE(module.inputtable->text("中介编号"), first);
    QCOMPARE(grid->currentIndex().row(), module.inputtable->position());
    QCOMPARE(grid->model()->index(grid->currentIndex().row(), 0).data().toString(), first);

    // "删  除" then Yes deletes exactly that listing.
    messages.answers << true;
    QTest::mouseClick(control<QPushButton>(panel, "Button4"), Qt::LeftButton);
    QCOMPARE(db.scalar("select count(*) from house where 中介编号 = " + first), QString("0"));
    QCOMPARE(db.scalar("select count(*) from house").toInt(), total - 1);
    QCOMPARE(grid->model()->rowCount(), total - 1);

    // "添  加" counts every stored listing.
    QTest::mouseClick(control<QPushButton>(panel, "Button1"), Qt::LeftButton);
    QCOMPARE(db.scalar("select count(*) from house").toInt(), total);
    QCOMPARE(control<QLabel>(panel, "countlabel")->text(), QStringLiteral("当前记录总数为：%1").arg(total));
    QCOMPARE(grid->model()->rowCount(), total);
}

void WorkspaceTest::dealRecordedThroughTheFormPrintsItsContract()
{
    testing::TestDb db;
    testing::Messages messages;
    demodata::addDemoData(20);
    db.exec("delete from bargain");
    db.exec("delete from buy");
    data::TDataModule2 module;
    QVERIFY(module.inputtable->findKey(db.scalar("select min(中介编号) from house where 交易类型 = '买卖'")));
    workspace::Thouseform form(&module);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.showPanel(workspace::Panel::Deals);
    form.resize(1000, 700);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget *panel = form.panel(workspace::Panel::Deals);

    // Nothing to print before a deal.
    QTest::mouseClick(control<QPushButton>(panel, "printContractButton"), Qt::LeftButton);
    QCOMPARE(messages.texts(), QStringList{"成交数据库中没有选中的成交记录。"});
    messages.clear();

    // A double-click on the listing opens the sale contract; its "成  交" records the deal.
    QTimer::singleShot(0, [&] {
        QWidget *contract = QApplication::activeModalWidget();
        QVERIFY(contract && contract->objectName() == "TbuyForm");
        control<QLineEdit>(contract, "Edit8010")->setText("王建国");
        control<QLineEdit>(contract, "Edit8020")->setText("李明");
        control<QLineEdit>(contract, "Edit8030")->setText("湖滨");
        QTest::mouseClick(control<QPushButton>(contract, "Button1"), Qt::LeftButton);
        contract->close();
    });
    auto *listings = control<ui::DataGrid>(panel, "DBGrid2");
    const QModelIndex sold = listings->model()->index(module.inputtable->position(), 1);
    listings->scrollTo(sold);
    QTest::mouseDClick(listings->viewport(), Qt::LeftButton, {}, listings->visualRect(sold).center());
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    QCOMPARE(db.scalar("select count(*) from bargain"), QString("1"));

    // "打印合同…" previews the pages of that deal's contract.
    int pages = 0;
    QTimer::singleShot(0, [&] {
        QWidget *preview = QApplication::activeModalWidget();
        QVERIFY(preview && preview->objectName() == "previewwindow");
        pages = control<QLabel>(preview, "pageCountLabel")->text().remove(QRegularExpression("\\D")).toInt();
        preview->close();
    });
    QTest::mouseClick(control<QPushButton>(panel, "printContractButton"), Qt::LeftButton);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    QCOMPARE(pages, 3);

    // The same contract as PDF: the typed values stand in their blanks on page 1.
    QTemporaryDir dir;
    const QString pdf = dir.filePath("contract.pdf");
    QCOMPARE(reports::writeContractPdf(&module, db.scalar("select max(成交编号) from bargain").toLongLong(), pdf), 3);
    QProcess text;
    text.start("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
    const QString xml = QString::fromUtf8(text.readAllStandardOutput());
    // (left, top) in millimetres on the paper: the band's place plus the 10 mm margin.
    const QList<std::tuple<QString, double, double>> blanks{{"王建国", 73.7, 30.3}, {"李明", 73.7, 38.4}, {"湖滨", 84.9, 73.3}};
    for (const auto &[value, left, top] : blanks) {
        const QRegularExpression word(QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>%1</word>)re").arg(value));
        const auto m = word.match(xml);
        QVERIFY2(m.hasMatch(), qPrintable(value));
        QVERIFY2(std::abs(m.captured(1).toDouble() * 25.4 / 72 - left) < 3, qPrintable(value + " x " + m.captured(1)));
        QVERIFY2(std::abs(m.captured(2).toDouble() * 25.4 / 72 - top) < 5, qPrintable(value + " y " + m.captured(2)));
    }
}

void WorkspaceTest::panelsOpenWithTheFocusInTheirFirstBox_data()
{
    QTest::addColumn<QString>("toolButton");
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("firstBox");
    QTest::newRow("查询") << "ToolButton1" << int(workspace::Panel::Search) << "ComboBox1";
    QTest::newRow("录入") << "ToolButton2" << int(workspace::Panel::Entry) << "ainput9";
    QTest::newRow("打印, past the tabs") << "ToolButton3" << int(workspace::Panel::Print) << "ComboBox10";
    QTest::newRow("统计") << "ToolButton4" << int(workspace::Panel::Statistics) << "planRadioGroup1_0";
    QTest::newRow("成交") << "ToolButton5" << int(workspace::Panel::Deals) << "DBGrid2";
    QTest::newRow("常识") << "ToolButton7" << int(workspace::Panel::Knowledge) << "ComboBox13";
    QTest::newRow("法规") << "ToolButton8" << int(workspace::Panel::Regulations) << "ComboBox14";
    QTest::newRow("客源") << "ToolButton9" << int(workspace::Panel::Customers) << "cinput3";
}

// A panel opened from its tool button by the keyboard takes the focus into its first box, so
// the operator types there at once instead of tabbing past the tool bar.
void WorkspaceTest::panelsOpenWithTheFocusInTheirFirstBox()
{
    QFETCH(QString, toolButton);
    QFETCH(int, panel);
    QFETCH(QString, firstBox);
    testing::TestDb db;
    data::TDataModule2 module;
    workspace::Thouseform form(&module);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    // The main window's menu handler shows the panel a tool button asks for.
    connect(&form, &workspace::Thouseform::menuRequested, &form, &workspace::Thouseform::showPanel);
    form.showPanel(panel == int(workspace::Panel::Search) ? workspace::Panel::Customers : workspace::Panel::Search);
    form.resize(1000, 700);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    auto *button = control<QWidget>(&form, qPrintable(toolButton));
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(int(form.currentPanel()), panel);
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused);
    QCOMPARE(focused->objectName(), firstBox);
    QVERIFY(form.panel(workspace::Panel(panel))->isAncestorOf(focused));
}

namespace {

// The workspace on the deal panel, opened from its tool button by the keyboard.
struct DealWorkspace {
    data::TDataModule2 module;
    workspace::Thouseform form{&module};
    QWidget *panel = nullptr;
    ui::DataGrid *listings = nullptr;

    bool open()
    {
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        QObject::connect(&form, &workspace::Thouseform::menuRequested, &form, &workspace::Thouseform::showPanel);
        form.showPanel(workspace::Panel::Search);
        form.resize(1000, 700);
        form.show();
        if (!QTest::qWaitForWindowActive(&form))
            return false;
        auto *button = control<QWidget>(&form, "ToolButton5");
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        panel = form.panel(workspace::Panel::Deals);
        listings = control<ui::DataGrid>(panel, "DBGrid2");
        return form.currentPanel() == workspace::Panel::Deals && QApplication::focusWidget() == listings;
    }
};

// Types `text` where the cursor is, as the keyboard does, Chinese characters too (an input method
// commits them as key presses carrying their text).
void typeText(const QString &text)
{
    for (QChar c : text) {
        const Qt::Key key = c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), key, QString(c), Qt::NoModifier);
    }
}

} // namespace

// On a screen of 1024×768 the grid of search hits shows ten rows under the record's boxes, which
// scroll in their own area, and the whole page of rows once the boxes are folded away; the text
// box's hint is whole and the panel needs no scrolling sideways.
void WorkspaceTest::searchHitsHaveTheRoomOnASmallScreen()
{
    testing::TestDb db;
    testing::Messages messages;
    demodata::addDemoData(60);
    data::TDataModule2 module;
    workspace::Thouseform form(&module);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.showPanel(workspace::Panel::Search);
    form.resize(1024, 672); // maximised in the main window of a 1024×768 screen, under its menu bar
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget *panel = form.panel(workspace::Panel::Search);
    QTest::mouseClick(control<QWidget>(panel, "SpeedButton1"), Qt::LeftButton);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    auto *grid = control<ui::DataGrid>(panel, "resultGrid");
    QTRY_VERIFY(grid->model()->rowCount() > 30); // the search runs away from the window's thread
    auto rowsInView = [grid] {
        int rows = 0;
        while (rows < grid->model()->rowCount()
               && grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(rows, 0))))
            ++rows;
        return rows;
    };
    QVERIFY2(rowsInView() >= 8, qPrintable(QString::number(rowsInView())));
    QVERIFY(control<QWidget>(panel, "binput3")->isVisible());
    auto *text = control<QLineEdit>(panel, "textBox");
    QVERIFY(text->width() >= text->fontMetrics().horizontalAdvance(text->placeholderText()) + 8);
    for (auto *scroll : form.findChildren<QScrollArea *>())
        if (scroll->isAncestorOf(panel))
            QVERIFY(!scroll->horizontalScrollBar()->isVisible());

    // Folded by its button's key, the boxes give the grid their room; Enter on a hit brings them back.
    auto *fold = control<QPushButton>(panel, "foldRecordButton");
    QCOMPARE(fold->text(), QString("收起记录(&D)"));
    QTest::keyClick(grid, Qt::Key_D, Qt::AltModifier);
    QTRY_VERIFY(!control<QWidget>(panel, "binput3")->isVisible());
    QCOMPARE(fold->text(), QString("展开记录(&D)"));
    QVERIFY2(rowsInView() >= 18, qPrintable(QString::number(rowsInView())));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return);
    QVERIFY(control<QWidget>(panel, "binput3")->isVisible());
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("binput25"));
}

// Tab, Shift+Tab and Ctrl+Tab leave a grid, also from a cell being edited; the arrow keys move
// between its cells.
void WorkspaceTest::tabLeavesTheDealPanelsGrids()
{
    testing::TestDb db;
    testing::Messages messages;
    demodata::addDemoData(3);
    DealWorkspace w;
    QVERIFY(w.open());
    auto *deals = control<ui::DataGrid>(w.panel, "DBGrid3");
    const QModelIndex start = w.listings->currentIndex();
    QTest::keyClick(w.listings, Qt::Key_Right);
    QCOMPARE(w.listings->currentIndex().column(), start.column() + 1);
    QTest::keyClick(w.listings, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), deals);
    QTest::keyClick(deals, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), w.listings);
    QTest::keyClick(w.listings, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), deals);
    QTest::keyClick(deals, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), control<QWidget>(w.panel, "ComboBox9")->focusProxy()
                                              ? control<QWidget>(w.panel, "ComboBox9")->focusProxy()
                                              : control<QWidget>(w.panel, "ComboBox9"));

    // Typed into a cell of 地点, Tab stores it and goes on to the deal grid.
    w.listings->setFocus(Qt::TabFocusReason);
    const int place = w.module.inputtable->columnIndex("地点");
    w.listings->setCurrentIndex(w.listings->model()->index(0, place));
    const QString key = w.listings->model()->index(0, 0).data().toString();
    typeText("XY");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), deals);
    QCOMPARE(db.scalar("select 地点 from house where 中介编号 = " + key), QString("XY"));
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
}

void WorkspaceTest::dealGridCellsAreChecked_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // in the database; empty: refused, the cell as it was
    QTest::addColumn<QString>("shown");  // in the grid afterwards
    QTest::newRow("数据性质 301") << "数据性质" << "301" << "" << "";
    QTest::newRow("数据性质 by its name") << "数据性质" << "共享数据" << "2" << "共享数据";
    QTest::newRow("数据性质 by its code") << "数据性质" << "0" << "0" << "非详细数据";
    QTest::newRow("层次 negative") << "层次" << "-3" << "" << "";
    QTest::newRow("层次 beyond its column") << "层次" << "40000" << "" << "";
    QTest::newRow("层次") << "层次" << "12" << "12" << "12";
    QTest::newRow("销售价 with an exponent") << "销售价" << "1e5" << "" << "";
    QTest::newRow("销售价 with two points") << "销售价" << "8.5.5" << "" << "";
    QTest::newRow("销售价") << "销售价" << "85.5" << "85.5" << "85.5";
    QTest::newRow("登记日期 30 February") << "登记日期" << "2024/2/30" << "" << "";
    QTest::newRow("登记日期") << "登记日期" << "2024/2/29" << "2024-02-29" << "2024/2/29";
    QTest::newRow("水 neither yes nor no") << "水" << "也许" << "" << "";
    QTest::newRow("水 yes") << "水" << "是" << "true" << "是";
    QTest::newRow("地区 over 20 bytes") << "地区" << "一二三四五六七八九十一" << "" << "";
}

// A cell typed in the deal panel's listing grid is checked as the entry form's box checks it: what
// the box would refuse is refused with a message and nothing is stored; 数据性质 shows by name.
void WorkspaceTest::dealGridCellsAreChecked()
{
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    testing::TestDb db;
    testing::Messages messages;
    demodata::addDemoData(3);
    DealWorkspace w;
    QVERIFY(w.open());
    const int c = w.module.inputtable->columnIndex(column);
    const QModelIndex cell = w.listings->model()->index(1, c);
    const QString key = w.listings->model()->index(1, 0).data().toString();
    const QString select = QStringLiteral("select %1 from house where 中介编号 = %2").arg(column, key);
    const QString before = db.scalar(select), shownBefore = cell.data().toString();
    if (column == "数据性质") // every code shows by its name
        QVERIFY2(shownBefore.endsWith("数据"), qPrintable(shownBefore));

    w.listings->setCurrentIndex(cell);
    typeText(typed);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor != w.listings); // in the cell's editor
    if (column == "数据性质") { // a box of the column's values, as on the form
        auto *box = qobject_cast<QComboBox *>(editor) ? qobject_cast<QComboBox *>(editor) : qobject_cast<QComboBox *>(editor->parentWidget());
        QVERIFY(box);
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(0), QString("非详细数据"));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(w.module.inputtable->state(), data::DataSet::State::Browse); // the editor stores once the key is handled
    if (stored.isEmpty()) {
        QCOMPARE(messages.entries.size(), 1);
        QVERIFY2(messages.last().contains(typed) && messages.last().contains(column), qPrintable(messages.last()));
        QCOMPARE(db.scalar(select), before);
        QCOMPARE(cell.data().toString(), shownBefore);
    } else {
        QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
        QString value = db.scalar(select);
        if (value == "1" && stored == "true") // a flag as the engine gives it back
            value = "true";
        QCOMPARE(value, stored);
        QCOMPARE(cell.data().toString(), shown);
    }
}

QTEST_MAIN(WorkspaceTest)
#include "tst_workspace.moc"
