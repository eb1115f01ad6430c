// The data-aware views: the paging grid model, the grid and the data set following each other,
// switching and unbinding sources, the navigator's states, Enter-moves-focus and key filters.

#include "data/conflicterror.h"
#include "data/dataset.h"
#include "support/agencydb.h"
#include "support/grid.h"
#include "support/mergedialog.h"
#include "support/testdb.h"
#include "ui/datagrid.h"
#include "ui/conflict.h"
#include "ui/datasource.h"
#include "ui/editedrecord.h"
#include "ui/dbcontrols.h"
#include "ui/keyboard.h"
#include "ui/rememberedlayout.h"
#include "ui/style.h"
#include "ui/translations.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <memory>
#include <optional>
#include <sys/stat.h>

using data::DataSet;

namespace {

// Fills `house` with n listings whose 地点 is "p<i>".
void fillHouse(const testing::TestDb &db, int n)
{
    QString values;
    for (int i = 0; i < n; ++i)
        values += QString("%1('p%2','买卖',false,false,false,false,false,false,false,false,false,false,false,false,false,false)").arg(i ? "," : "").arg(i);
    db.exec("insert into house (地点,交易类型,水,电,煤气,闭路电视,封阳台,车库,电话,热水器,空调,彩电,冰箱,洗衣机,家具,推荐中介) values " + values);
}

using testing::openTable;
using Cells = testing::ShownGrid::Cells;

// Types `typed` into the picker and leaves it by Enter: the date typed, the cursor on `after` and no
// message; or, where `expected` is invalid, refused with one message quoting the text, the date
// `shown` back and the cursor in the picker again. False when a check failed.
bool typeDateAndLeave(ui::DatePicker *picker, QWidget *after, const QString &typed, const QDate &expected, const QDate &shown,
                      testing::Messages &messages)
{
    QTest::keyClicks(picker, typed);
    QTest::keyClick(picker, Qt::Key_Return);
    if (expected.isValid()) {
        [&] {
            QCOMPARE(picker->date(), expected);
            QCOMPARE(QApplication::focusWidget(), after);
            QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.last()));
        }();
    } else {
        [&] {
            QCOMPARE(picker->date(), shown);
            QCOMPARE(QApplication::focusWidget(), picker);
            QCOMPARE(messages.entries.size(), 1);
            QVERIFY2(messages.last().contains(typed), qPrintable(messages.last()));
        }();
    }
    return !QTest::currentTestFailed();
}

// Clicks the header of the grid's column `column` where it stands now.
void clickHeader(ui::DataGrid &grid, int column)
{
    QHeaderView *header = grid.horizontalHeader();
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

// Drags with the mouse on the header from the x `from` to the x `to`, and lets go.
void dragOnHeader(QHeaderView *header, int from, int to)
{
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(from, y));
    for (int x : {from + (to - from) / 3, from + 2 * (to - from) / 3, to}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), header->viewport()->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &move);
    }
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(to, y));
}

// The place (地点) shown in each of the grid's first rows.
QStringList shownPlaces(const ui::DataGrid &grid, int rows)
{
    QStringList places;
    for (int r = 0; r < rows; ++r)
        places << grid.model()->index(r, 2).data().toString();
    return places;
}

// Whether the grid's current cell is in view.
bool currentInView(const ui::DataGrid &grid)
{
    return grid.viewport()->rect().intersects(grid.visualRect(grid.currentIndex()));
}

} // namespace

class UiTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void gridModelPagesTheTable();
    void gridAndDataSetFollowEachOther();
    void switchingTheSource();
    void editableGridStoresThroughTheDataSet();
    void gridEditOfRowChangedAtAnotherDesk();
    void mergeAfterAThirdDesk();
    void singleColumnViewsFollowAndUnbind();
    void navigatorStates();
    void enterMovesToTheNextEnabledStop();
    void keyFilters_data();
    void keyFilters();
    void typedDates_data();
    void typedDates();
    void typedDateReplacesTheSelection_data();
    void typedDateReplacesTheSelection();
    void disabledButtonShowsItsPictureGreyed();
    void screenReaderWalksAndClosesALargeGrid();
    void gridHoldsItsRowsUntilShown();
    void gridSavesEveryRowAsShown();
    void headerClickSortsKeepingTheRecord();
    void sortFromTheContextMenu();
    void gridLayoutIsRemembered();
    void draggedColumnPlaceIsRemembered();
    void layoutFileKeepsTheDatabasesMode();
    void sheetDialogOpensInTheRememberedFolder();
    void fileDialogInChineseAndUncut();
};

void UiTest::gridModelPagesTheTable()
{
    testing::TestDb db;
    fillHouse(db, 300);
    auto h = openTable("house");
    ui::DataSource source(h.get());
    ui::DataGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setDataSource(&source);
    QCOMPARE(model.rowCount(), 300);
    QCOMPARE(model.columnCount(), 45);
    QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QString("地点"));
    QCOMPARE(model.index(299, 2).data().toString(), QString("p299"));
    QCOMPARE(model.index(0, 2).data().toString(), QString("p0"));
    QCOMPARE(model.index(150, 25).data().toString(), QString("否")); // a flag as the operator reads it
    // Rows added through the data set show at once; a closed data set shows nothing.
    h->append();
    h->setText("地点", "新");
    for (const char *f : {"水", "电", "煤气", "闭路电视", "封阳台", "车库", "电话", "热水器", "空调", "彩电", "冰箱", "洗衣机", "家具", "推荐中介"})
        h->setBool(f, true);
    h->post();
    QCOMPARE(model.rowCount(), 301);
    QCOMPARE(model.index(300, 2).data().toString(), QString("新"));
    h->close();
    QCOMPARE(model.rowCount(), 0);
}

void UiTest::gridAndDataSetFollowEachOther()
{
    testing::TestDb db;
    fillHouse(db, 500);
    testing::ShownGrid shown("house");
    VERIFY_SET_UP(shown);
    DataSet *h = shown.set.get();
    ui::DataGrid &grid = shown.grid;
    QCOMPARE(grid.currentIndex().row(), 0);
    h->last();
    QCOMPARE(grid.currentIndex().row(), 499);
    QVERIFY(h->findKey(250));
    QCOMPARE(grid.currentIndex().row(), 249);
    grid.setCurrentIndex(grid.model()->index(10, 2));
    QCOMPARE(h->position(), 10);
    QCOMPARE(h->text("地点"), QString("p10"));
    QTest::keyClick(&grid, Qt::Key_Down);
    QCOMPARE(h->position(), 11);
}

void UiTest::switchingTheSource()
{
    testing::TestDb db;
    fillHouse(db, 3);
    auto h = openTable("house");
    auto cs = openTable("cs");
    ui::DataSource houses(h.get()), articles(cs.get());
    ui::DataGrid grid;
    grid.setDataSource(&houses);
    QCOMPARE(grid.model()->columnCount(), 45);
    grid.setDataSource(&articles);
    QCOMPARE(grid.model()->columnCount(), 4);
    QCOMPARE(grid.model()->rowCount(), 0);
    // Pointing a source at another data set moves every view with it.
    houses.setDataSet(cs.get());
    grid.setDataSource(&houses);
    QCOMPARE(grid.model()->columnCount(), 4);
}

void UiTest::editableGridStoresThroughTheDataSet()
{
    testing::TestDb db;
    fillHouse(db, 2);
    testing::Messages messages;
    testing::ShownGrid shown("house", QSize(), Cells::Editable);
    VERIFY_SET_UP(shown);
    DataSet *h = shown.set.get();
    ui::DataGrid &grid = shown.grid;
    QAbstractItemModel *m = grid.model();
    QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable)); // the key is the store's
    QVERIFY(m->setData(m->index(1, 2), "改过", Qt::EditRole));
    QCOMPARE(db.scalar("select 地点 from house where 中介编号=2"), QString("改过"));
    QVERIFY(!m->setData(m->index(1, 4), "abc", Qt::EditRole));
    QCOMPARE(messages.entries.size(), 1);
    QVERIFY(messages.last().contains("建筑面积"));
    QCOMPARE(db.scalar("select 建筑面积 from house where 中介编号=2"), QString("<null>"));
    QCOMPARE(h->state(), DataSet::State::Browse);
}

// A cell edited in place on a row that another desk stored meanwhile: refused with the shared
// message, the typed value kept in the cell; edited again, it is stored over the newer row.
void UiTest::gridEditOfRowChangedAtAnotherDesk()
{
    testing::TestDb db;
    fillHouse(db, 2);
    testing::Messages messages;
    testing::ShownGrid shown("house", QSize(), Cells::Editable);
    VERIFY_SET_UP(shown);
    ui::DataGrid &grid = shown.grid;
    QAbstractItemModel *m = grid.model();
    QCOMPARE(m->data(m->index(1, 2)).toString(), QString("p1"));
    QCOMPARE(testing::runOtherDesk({"change", "house", "2", "地点", "对方的"}).code, 0);
    messages.answers << false;
    QVERIFY(!m->setData(m->index(1, 2), "本站的", Qt::EditRole));
    QCOMPARE(messages.entries.size(), 1);
    QVERIFY2(messages.last().startsWith("房源 2 已被另一工作站修改（系统管理员，") && messages.last().endsWith("要看看对方保存的内容吗？"),
             qPrintable(messages.last()));
    QCOMPARE(db.scalar("select 地点 from house where 中介编号=2"), QString("对方的"));
    QCOMPARE(m->data(m->index(1, 2)).toString(), QString("本站的"));
    QVERIFY(m->setData(m->index(1, 2), "本站的", Qt::EditRole));
    QCOMPARE(db.scalar("select 地点 from house where 中介编号=2"), QString("本站的"));
    QCOMPARE(messages.entries.size(), 1);
}

// A save refused because another desk changed the row, merged; while the comparison is open a
// third desk changes the row too: the save is refused again and the comparison opens on the third
// desk's version, against the one the merge was made on; saved, every desk's change is kept.
void UiTest::mergeAfterAThirdDesk()
{
    testing::TestDb db;
    fillHouse(db, 2);
    testing::Messages messages;
    auto h = openTable("house");
    QVERIFY(h->findKey(2));
    ui::EditedRecord loaded(nullptr);
    loaded.load(*h);
    QCOMPARE(testing::runOtherDesk({"change", "house", "2", "地点", "第二台的"}).code, 0);
    h->edit(loaded.version());
    h->setText("备注说明", "本站的");
    std::optional<data::ConflictError> refused;
    try {
        h->post();
    } catch (const data::ConflictError &e) {
        refused = e;
    }
    QVERIFY(refused && !refused->deleted());
    h->cancel();

    testing::MergeSeen first, second;
    testing::answerMerge(&first, {}, true, [&] {
        QCOMPARE(testing::runOtherDesk({"change", "house", "2", "详情", "第三台的"}).code, 0);
        testing::answerMerge(&second, {});
    });
    QVERIFY(ui::settleConflict(nullptr, *refused, loaded.values(), *h));
    QVERIFY(first.opened && second.opened);
    QCOMPARE(first.rows.value("地点").saved, QString("另一工作站的"));
    QCOMPARE(second.rows.value("地点").loaded, QString("第二台的"));
    QCOMPARE(second.rows.value("详情").theirs, QString("第三台的"));
    QCOMPARE(second.rows.value("详情").saved, QString("另一工作站的"));
    QCOMPARE(second.rows.value("备注说明").saved, QString("你输入的"));
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.last()));
    QCOMPARE(db.scalar("select 地点 || 详情 || 备注说明 from house where 中介编号 = 2"), QString("第二台的第三台的本站的"));
    QCOMPARE(h->integer("中介编号"), 2);
}

void UiTest::singleColumnViewsFollowAndUnbind()
{
    testing::TestDb db;
    fillHouse(db, 3);
    auto h = openTable("house");
    ui::DataSource source(h.get());
    ui::DBEdit edit;
    ui::DBCheckBox check("水");
    ui::DBText label;
    edit.bind(&source, "地点");
    check.bind(&source, "水");
    label.bind(&source, "中介编号");
    QCOMPARE(edit.text(), QString("p0"));
    QCOMPARE(label.text(), QString("1"));
    QVERIFY(!check.isChecked());
    h->next();
    QCOMPARE(edit.text(), QString("p1"));
    QCOMPARE(label.text(), QString("2"));
    db.exec("update house set 水=true, 房型='421'");
    h->refresh();
    QVERIFY(check.isChecked());
    ui::DBEdit layout; // a bound box reads as the grid does
    layout.bind(&source, "房型");
    QCOMPARE(layout.text(), QString("4室2厅1卫"));
    QTest::mouseClick(&check, Qt::LeftButton); // shows the column; a click changes nothing
    QVERIFY(check.isChecked());
    edit.unbind();
    QCOMPARE(edit.text(), QString());
    h->next();
    QCOMPARE(edit.text(), QString()); // stays empty whatever row is current
    QCOMPARE(label.text(), QString("3"));
    h->close();
    QCOMPARE(label.text(), QString());
}

void UiTest::navigatorStates()
{
    testing::TestDb db;
    fillHouse(db, 3);
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house where 交易类型=:y"));
    ui::DataSource source(q.get());
    ui::DBNavigator nav;
    nav.setDataSource(&source);
    auto enabled = [&] {
        QString s;
        for (auto b : {ui::DBNavigator::First, ui::DBNavigator::Prior, ui::DBNavigator::Next, ui::DBNavigator::Last})
            s += nav.button(b)->isEnabled() ? "1" : "0";
        return s;
    };
    QCOMPARE(enabled(), QString("0000")); // closed
    q->bindText("y", "买卖");
    q->open();
    QCOMPARE(enabled(), QString("0011"));
    QSignalSpy clicks(&nav, &ui::DBNavigator::clicked);
    nav.button(ui::DBNavigator::Next)->click();
    QCOMPARE(q->position(), 1);
    QCOMPARE(enabled(), QString("1111"));
    nav.button(ui::DBNavigator::Last)->click();
    QCOMPARE(q->position(), 2);
    QCOMPARE(enabled(), QString("1100"));
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(nav.button(ui::DBNavigator::First)->toolTip(), QString("第一条记录"));
    q->setSql("select * from house where 交易类型=:y");
    q->bindText("y", "租赁");
    q->open();
    QCOMPARE(enabled(), QString("0000")); // empty
}

void UiTest::enterMovesToTheNextEnabledStop()
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *a = new QLineEdit(&form), *b = new QLineEdit(&form), *c = new QLineEdit(&form);
    auto *button = new QPushButton("添  加", &form);
    for (QWidget *w : {static_cast<QWidget *>(a), static_cast<QWidget *>(b), static_cast<QWidget *>(c), static_cast<QWidget *>(button)})
        layout->addWidget(w);
    for (QLineEdit *e : {a, b, c})
        ui::enterMovesFocus(e);
    ui::pressOnEnter(button);
    b->setEnabled(false);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    a->setFocus();
    QTest::keyClick(a, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), c);
    QTest::keyClick(c, Qt::Key_Enter);
    QCOMPARE(QApplication::focusWidget(), button);
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
}

void UiTest::keyFilters_data()
{
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("digits keep digits") << false << "1203" << "1203";
    QTest::newRow("digits drop point and letters") << false << "1.2a3" << "123";
    QTest::newRow("decimal keeps one point") << true << "12.5.3" << "12.53";
    QTest::newRow("decimal drops letters and minus") << true << "-1x2" << "12";
}

void UiTest::keyFilters()
{
    QFETCH(bool, decimal);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QLineEdit edit;
    ui::filterKeys(&edit, decimal ? ui::KeyFilter::Decimal : ui::KeyFilter::Digits);
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.text(), kept);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), kept.chopped(1));
}

void UiTest::typedDates_data()
{
    QTest::addColumn<QDate>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("expected"); // invalid: refused
    const QDate sep(2025, 9, 14), jan(2004, 1, 31);
    QTest::newRow("separators") << sep << "2004/3/7" << QDate(2004, 3, 7);
    QTest::newRow("two-digit month and day") << sep << "2005/11/12" << QDate(2005, 11, 12);
    QTest::newRow("month that waits for a second digit") << jan << "2004/1/5" << QDate(2004, 1, 5);
    QTest::newRow("leading zeros") << sep << "2004/03/07" << QDate(2004, 3, 7);
    QTest::newRow("dashes") << sep << "1999-12-31" << QDate(1999, 12, 31);
    QTest::newRow("points") << jan << "2008.2.29" << QDate(2008, 2, 29);
    QTest::newRow("digits") << sep << "20040307" << QDate(2004, 3, 7);
    QTest::newRow("digits, no zeros") << sep << "200437" << QDate(2004, 3, 7);
    QTest::newRow("into a blank picker") << QDate(1899, 12, 30) << "2004/3/7" << QDate(2004, 3, 7);
    QTest::newRow("month 13") << sep << "2004/13/1" << QDate();
    QTest::newRow("digits with month 13") << sep << "20041307" << QDate();
    QTest::newRow("day 32") << sep << "2004/3/32" << QDate();
    QTest::newRow("30 February") << jan << "2004/2/30" << QDate();
    QTest::newRow("29 February of a common year") << jan << "2005/2/29" << QDate();
    QTest::newRow("empty part") << sep << "2004//7" << QDate();
    QTest::newRow("letter") << sep << "2004/3a/7" << QDate();
    QTest::newRow("day 31 kept for a month of 30") << jan << "2004/4" << QDate();
}

// Typed into a picker reached by Enter, and left by Enter: the date typed, or refused with a
// message, the old date back and the cursor in the picker again.
void UiTest::typedDates()
{
    QFETCH(QDate, shown);
    QFETCH(QString, typed);
    QFETCH(QDate, expected);
    testing::Messages messages;
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *before = new QLineEdit(&form);
    auto *picker = new ui::DatePicker(&form);
    auto *after = new QLineEdit(&form);
    for (QWidget *w : {static_cast<QWidget *>(before), static_cast<QWidget *>(picker), static_cast<QWidget *>(after)})
        layout->addWidget(w);
    ui::enterMovesFocus(before);
    ui::enterMovesFocus(picker);
    picker->setSpecialValueText(" "); // the minimum date shows blank, as an empty date does
    picker->setDate(shown);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), picker);

    if (!typeDateAndLeave(picker, after, typed, expected, shown, messages) || expected.isValid())
        return;
    // Refused, then typed again correctly: it is taken.
    QTest::keyClicks(picker, "2004/3/7");
    QTest::keyClick(picker, Qt::Key_Return);
    QCOMPARE(picker->date(), QDate(2004, 3, 7));
}

// However the operator selected the picker's text before typing (all of it by Ctrl+A or the mouse,
// from the start or the end by the cursor keys), a whole typed date is that date, wherever the
// cursor was; a part typed over a selection that begins at the year is the year.
void UiTest::typedDateReplacesTheSelection_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("expected"); // invalid: refused
    for (const char *selection : {"ctrl+a", "shift+end from the start", "shift+home from the end", "mouse drag", "right then ctrl+a"})
        QTest::addRow("%s, whole date", selection) << selection << "2025/5/9" << QDate(2025, 5, 9);
    QTest::newRow("ctrl+a, digits") << "ctrl+a" << "20250509" << QDate(2025, 5, 9);
    QTest::newRow("ctrl+a, day 31 of April") << "ctrl+a" << "2025/4/31" << QDate();
    QTest::newRow("ctrl+a, year alone") << "ctrl+a" << "2011" << QDate(2011, 9, 14);
    QTest::newRow("ctrl+a, no year") << "ctrl+a" << "5/9" << QDate();
    QTest::newRow("cursor in the day, whole date") << "end" << "2025/5/9" << QDate(2025, 5, 9);
}

void UiTest::typedDateReplacesTheSelection()
{
    QFETCH(QString, selection);
    QFETCH(QString, typed);
    QFETCH(QDate, expected);
    testing::Messages messages;
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *picker = new ui::DatePicker(&form);
    auto *after = new QLineEdit(&form);
    layout->addWidget(picker);
    layout->addWidget(after);
    ui::enterMovesFocus(picker);
    const QDate shown(2026, 9, 14);
    picker->setDate(shown);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    picker->setFocus(Qt::MouseFocusReason);
    QLineEdit *edit = picker->findChild<QLineEdit *>();
    if (selection == "ctrl+a") {
        QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
    } else if (selection == "right then ctrl+a") {
        QTest::keyClick(picker, Qt::Key_Right);
        QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
    } else if (selection == "shift+end from the start") {
        QTest::keyClick(picker, Qt::Key_Home);
        QTest::keyClick(picker, Qt::Key_End, Qt::ShiftModifier);
    } else if (selection == "shift+home from the end") {
        QTest::keyClick(picker, Qt::Key_End);
        QTest::keyClick(picker, Qt::Key_Home, Qt::ShiftModifier);
    } else if (selection == "end") {
        QTest::keyClick(picker, Qt::Key_End);
    } else if (selection == "mouse drag") {
        const int y = edit->height() / 2;
        QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(edit->width() - 2, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(1, y), edit->mapToGlobal(QPointF(1, y)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &move);
        QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(1, y));
    }
    if (selection != "end")
        QCOMPARE(edit->selectedText(), edit->text());
    typeDateAndLeave(picker, after, typed, expected, shown, messages);
}

namespace {

// The opaque pixels of an image by lightness (0-255), and how many of them are coloured.
struct Tones {
    QMap<int, int> byLightness;
    int coloured = 0;
    int opaque = 0;
};

Tones tones(const QImage &image)
{
    Tones t;
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() < 250)
                continue;
            ++t.opaque;
            ++t.byLightness[c.lightness() / 16 * 16];
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 24)
                ++t.coloured;
        }
    return t;
}

// At least two tones, each a twentieth of the picture and far apart in lightness: a tile and a glyph.
bool showsGlyph(const Tones &t)
{
    QList<int> large;
    for (auto it = t.byLightness.cbegin(); it != t.byLightness.cend(); ++it)
        if (it.value() * 20 >= t.opaque)
            large << it.key();
    return large.size() >= 2 && large.last() - large.first() >= 64;
}

} // namespace

// A disabled tool button draws its glyph greyed on a grey tile, not a blank tile.
void UiTest::disabledButtonShowsItsPictureGreyed()
{
    ui::applyOfficeStyle();
    const QIcon icon = ui::glyphIcon("录", QColor(0x3a8f4b));
    for (int size : {16, 32, 48}) {
        const Tones normal = tones(icon.pixmap(size, QIcon::Normal).toImage());
        const Tones disabled = tones(icon.pixmap(size, QIcon::Disabled).toImage());
        QVERIFY(showsGlyph(normal));
        QVERIFY2(showsGlyph(disabled), qPrintable(QString::number(size)));
        QVERIFY(normal.coloured > 0);
        QCOMPARE(disabled.coloured, 0);
    }

    QToolButton button;
    button.setIcon(icon);
    button.setIconSize(QSize(32, 32));
    button.setToolButtonStyle(Qt::ToolButtonIconOnly);
    button.setAutoRaise(true);
    button.setEnabled(false);
    button.resize(40, 40);
    const QImage drawn = button.grab().toImage();
    const QRect iconArea(QPoint(4, 4), QSize(32, 32));
    const Tones shown = tones(drawn.copy(iconArea));
    QVERIFY(showsGlyph(shown));
    QCOMPARE(shown.coloured, 0);
}

// A screen reader reads every cell of a large grid, then the grid closes. Qt's accessible table
// keeps an interface per cell handed out; closing releases all of them (and does so at once: a
// grid that dropped them one by one took minutes here).
// A grid on a panel not yet opened keeps no entry per row in its header (megabytes for millions
// of listings); shown, it has every row and its cursor on the data set's current one.
void UiTest::gridHoldsItsRowsUntilShown()
{
    testing::TestDb db;
    fillHouse(db, 300);
    auto h = openTable("house");
    ui::DataSource source(h.get());
    QWidget panel;
    auto *grid = new ui::DataGrid(&panel);
    grid->setDataSource(&source);
    QCOMPARE(grid->verticalHeader()->count(), 0);
    h->moveTo(250);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(grid->model()->rowCount(), 300);
    QCOMPARE(grid->verticalHeader()->count(), 300);
    QCOMPARE(grid->currentIndex().row(), 250);
    QCOMPARE(grid->model()->index(250, h->columnIndex("地点")).data().toString(), QString("p250"));
    // Hidden again and shown, it stays as it was; the rows stored meanwhile come in.
    panel.hide();
    fillHouse(db, 1);
    h->refresh();
    panel.show();
    QCOMPARE(grid->model()->rowCount(), 301);
    QCOMPARE(grid->currentIndex().row(), 250);
}

void UiTest::screenReaderWalksAndClosesALargeGrid()
{
    testing::TestDb db;
    const int rows = 1500;
    fillHouse(db, rows);
    auto h = openTable("house");
    ui::DataSource source(h.get());
    QAccessible::setActive(true);
    auto inactive = qScopeGuard([] { QAccessible::setActive(false); });

    auto *grid = new ui::DataGrid;
    grid->setDataSource(&source);
    grid->resize(600, 400);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->tableInterface()->rowCount(), rows);
    const int columns = table->tableInterface()->columnCount();
    const int place = h->columnIndex("地点");
    QList<QAccessible::Id> walked;
    walked.reserve(rows * columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            QAccessibleInterface *cell = table->tableInterface()->cellAt(r, c);
            QVERIFY(cell);
            if (c == place)
                QCOMPARE(cell->text(QAccessible::Name), QString("p%1").arg(r));
            walked << QAccessible::uniqueId(cell);
        }
    QCOMPARE(walked.size(), rows * 45);

    delete grid;
    int left = 0;
    for (QAccessible::Id id : walked)
        left += QAccessible::accessibleInterface(id) != nullptr;
    QCOMPARE(left, 0);
}

// A grid saves all of its data set's rows, not only those in view, with the columns it shows in
// the order it shows them; the key path is Ctrl+Shift+S on the grid.
void UiTest::gridSavesEveryRowAsShown()
{
    testing::TestDb db;
    fillHouse(db, 2500);
    testing::Messages messages;
    testing::ShownGrid shown("house");
    VERIFY_SET_UP(shown);
    ui::DataGrid &grid = shown.grid;
    QHeaderView *header = grid.horizontalHeader();
    for (int c = 3; c < grid.model()->columnCount(); ++c)
        grid.hideColumn(c);
    header->moveSection(2, 0); // 地点 first, then 中介编号 and 地区
    QTemporaryDir dir;
    const QString file = dir.filePath("房源.csv");
    grid.askSheetFile = [&](QWidget *) { return file; };
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(messages.entries.size(), 1);
    QVERIFY2(messages.last().startsWith("已把 2500 行保存到"), qPrintable(messages.last()));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = saved.readAll().split('\n');
    QCOMPARE(lines.size(), 2502); // the heading, the rows, and the end of the last line
    QCOMPARE(lines[0], QByteArray("\xEF\xBB\xBF地点,中介编号,地区\r"));
    QVERIFY2(lines[2500].startsWith("p2499,2500,"), lines[2500].constData());
}

// A click on a column's header sorts the rows by it on the engine, a second click descending; the
// record that was current stays current and in view. A cell changed in the sorted grid moves the
// row to its new place, still current.
void UiTest::headerClickSortsKeepingTheRecord()
{
    testing::TestDb db;
    fillHouse(db, 500); // places p0 to p499: in text order p0, p1, p10, p100, p101, ...
    testing::Messages messages;
    testing::ShownGrid shown("house", {700, 300}, Cells::Editable);
    VERIFY_SET_UP(shown);
    DataSet *h = shown.set.get();
    ui::DataGrid &grid = shown.grid;
    grid.setFocus();
    QVERIFY(h->findKey(451)); // p450, near the end in key order
    QCOMPARE(grid.currentIndex().row(), 450);
    QHeaderView *header = grid.horizontalHeader();

    clickHeader(grid, 2);
    QCOMPARE(h->sortColumn(), QString("地点"));
    QCOMPARE(header->sortIndicatorSection(), 2);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(shownPlaces(grid, 4), QStringList({"p0", "p1", "p10", "p100"}));
    QCOMPARE(h->text("地点"), QString("p450"));
    QCOMPARE(grid.currentIndex().row(), h->position());
    QCOMPARE(grid.currentIndex().data().toString().isEmpty(), false);
    QCOMPARE(grid.model()->index(grid.currentIndex().row(), 2).data().toString(), QString("p450"));
    QVERIFY(currentInView(grid));

    clickHeader(grid, 2);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QVERIFY(h->sortDescending());
    QCOMPARE(shownPlaces(grid, 3), QStringList({"p99", "p98", "p97"}));
    QCOMPARE(grid.model()->index(grid.currentIndex().row(), 2).data().toString(), QString("p450"));
    QVERIFY(currentInView(grid));
    // Ctrl+End reaches the last in that order, Ctrl+Home the first.
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(h->text("地点"), QString("p0"));
    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(h->text("地点"), QString("p99"));

    // Typed into the place of the first row, "p0000" goes to the end of the descending order.
    grid.setCurrentIndex(grid.model()->index(0, 2));
    QTest::keyClick(&grid, Qt::Key_F2);
    auto *editor = grid.findChild<QLineEdit *>();
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "p0000");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(db.scalar("select 地点 from house where 中介编号=100"), QString("p0000"));
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.last()));
    QCOMPARE(h->text("地点"), QString("p0000"));
    QTRY_COMPARE(grid.currentIndex().row(), 498); // just before p0, the last
    QCOMPARE(grid.model()->index(499, 2).data().toString(), QString("p0"));
    QCOMPARE(grid.model()->index(0, 2).data().toString(), QString("p98"));
    QVERIFY(currentInView(grid));
    // Another click on another column sorts by it ascending.
    clickHeader(grid, 0);
    QCOMPARE(h->sortColumn(), QString("中介编号"));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(grid.currentIndex().row(), 99);
}

// Without the mouse: the context menu (the menu key) sorts by the current column.
void UiTest::sortFromTheContextMenu()
{
    testing::TestDb db;
    fillHouse(db, 300);
    testing::ShownGrid shown("house", {700, 300});
    VERIFY_SET_UP(shown);
    DataSet *h = shown.set.get();
    ui::DataGrid &grid = shown.grid;
    grid.activateWindow();
    grid.setFocus();
    QVERIFY(h->findKey(3));
    QTest::keyClick(&grid, Qt::Key_Right);
    QTest::keyClick(&grid, Qt::Key_Right); // to 地点
    QCOMPARE(grid.currentIndex().column(), 2);
    auto choose = [&](const QString &text) -> QString {
        QString shown;
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                shown += a->text() + "|";
            // Down through the items until the one wanted, then Enter.
            for (int i = 0; i < menu->actions().size() && (!menu->activeAction() || menu->activeAction()->text() != text); ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // The menu key, as the window system hands it to the focused widget.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, grid.visualRect(grid.currentIndex()).center());
        QApplication::sendEvent(grid.viewport(), &menuKey);
        QTest::qWaitFor([] { return !QApplication::activePopupWidget(); });
        return shown;
    };
    const QString items = choose("按此列降序(&D)");
    QVERIFY2(items.contains("按此列升序(&A)|按此列降序(&D)"), qPrintable(items));
    QCOMPARE(h->sortColumn(), QString("地点"));
    QVERIFY(h->sortDescending());
    QCOMPARE(grid.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(h->text("地点"), QString("p2"));
    QCOMPARE(grid.model()->index(0, 2).data().toString(), QString("p99"));
    choose("按此列升序(&A)");
    QVERIFY(!h->sortDescending());
    QCOMPARE(grid.model()->index(0, 2).data().toString(), QString("p0"));
    QCOMPARE(grid.model()->index(grid.currentIndex().row(), 2).data().toString(), QString("p2"));
}

// A named grid remembers its sort, its columns' order and widths: a new grid of that name, over a
// data set opened afresh, shows them again, also for a column set that has changed meanwhile.
void UiTest::gridLayoutIsRemembered()
{
    testing::TestDb db;
    fillHouse(db, 300);
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY2(config.startsWith(QDir::tempPath()), qPrintable(config)); // never the real home's
    ui::rememberedLayout::reset();
    int widthOfPlace = 0;
    {
        testing::ShownGrid shown("house", {700, 300}, Cells::ReadOnly, "rememberingGrid");
        VERIFY_SET_UP(shown);
        DataSet *h = shown.set.get();
        ui::DataGrid &grid = shown.grid;
        clickHeader(grid, h->columnIndex("销售价"));
        clickHeader(grid, h->columnIndex("销售价"));
        QVERIFY(h->sortDescending());
        QHeaderView *header = grid.horizontalHeader();
        // 地点 dragged to the front, then its right edge 60 pixels to the right.
        auto drag = [header](int from, int to) { dragOnHeader(header, from, to); };
        drag(header->sectionViewportPosition(2) + header->sectionSize(2) / 2, 5);
        QCOMPARE(header->logicalIndex(0), 2);
        const int edge = header->sectionViewportPosition(2) + header->sectionSize(2) - 1;
        const int before = header->sectionSize(2);
        drag(edge, edge + 60);
        widthOfPlace = header->sectionSize(2);
        QCOMPARE(widthOfPlace, before + 60);
        header->resizeSection(0, 222); // set by the window itself: not the operator's
        header->moveSection(header->visualIndex(1), 0);
    }
    QVERIFY(QFile::exists(config + "/agency/layout.ini") || !ui::rememberedLayout::value("grids/rememberingGrid/columns").isNull());

    auto h = openTable("house");
    ui::DataSource source(h.get());
    ui::DataGrid grid;
    grid.setObjectName("rememberingGrid");
    grid.setDataSource(&source);
    QCOMPARE(h->sortColumn(), QString()); // not before the grid is shown
    grid.resize(700, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QHeaderView *header = grid.horizontalHeader();
    QCOMPARE(h->sortColumn(), QString("销售价"));
    QVERIFY(h->sortDescending());
    QCOMPARE(header->sortIndicatorSection(), h->columnIndex("销售价"));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(header->logicalIndex(0), 2);
    QCOMPARE(header->logicalIndex(1), 0);
    QCOMPARE(header->sectionSize(2), widthOfPlace);
    QCOMPARE(header->sectionSize(0), header->defaultSectionSize());
    // Opened just now, it starts on the first row of that order.
    QCOMPARE(h->position(), 0);
    QCOMPARE(grid.currentIndex().row(), 0);

    // The same grid over another table: its columns are placed by name, unknown ones ignored.
    ui::rememberedLayout::setValue("grids/rememberingGrid/columns", QStringList({"已没有的列", "标题", "编号"}));
    ui::rememberedLayout::setValue("grids/rememberingGrid/widths", QStringList({"50", "211", "60"}));
    auto cs = openTable("cs");
    ui::DataSource articles(cs.get());
    grid.setDataSource(&articles);
    QCOMPARE(header->count(), 4);
    QTRY_COMPARE(header->logicalIndex(0), 1);
    QCOMPARE(header->logicalIndex(1), 0);
    QCOMPARE(header->sectionSize(1), 211);
    QCOMPARE(header->sortIndicatorSection(), -1); // that data set is not sorted
}

// A column dragged to another place, and nothing else: the grid made again shows it there.
void UiTest::draggedColumnPlaceIsRemembered()
{
    testing::TestDb db;
    fillHouse(db, 3);
    ui::rememberedLayout::reset();
    {
        testing::ShownGrid shown("house", {700, 300}, Cells::ReadOnly, "draggingGrid");
        VERIFY_SET_UP(shown);
        QHeaderView *header = shown.grid.horizontalHeader();
        dragOnHeader(header, header->sectionViewportPosition(3) + header->sectionSize(3) / 2, 5);
        QCOMPARE(header->logicalIndex(0), 3);
        QCoreApplication::processEvents(); // as the event loop turns after the release
    }
    testing::ShownGrid shown("house", {700, 300}, Cells::ReadOnly, "draggingGrid");
    VERIFY_SET_UP(shown);
    QCOMPARE(shown.grid.horizontalHeader()->logicalIndex(0), 3);
    QCOMPARE(shown.grid.horizontalHeader()->logicalIndex(1), 0);
}

// The file dialog of "save as spreadsheet" opens in the folder chosen last for a spreadsheet.
void UiTest::sheetDialogOpensInTheRememberedFolder()
{
    testing::TestDb db;
    fillHouse(db, 3);
    testing::Messages messages;
    QTemporaryDir first, second;
    ui::rememberedLayout::rememberFolder("sheets", first.path());
    testing::ShownGrid shown("house");
    VERIFY_SET_UP(shown);
    ui::DataGrid &grid = shown.grid;
    grid.setFocus();
    QString opened;
    QTimer waiter;
    waiter.setInterval(20);
    QObject::connect(&waiter, &QTimer::timeout, [&] {
        QFileDialog *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                dialog = d;
        if (!dialog)
            return;
        waiter.stop();
        opened = dialog->directory().absolutePath();
        // The file's name typed in, then "保存".
        if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
            name->setText(second.filePath("listings.csv"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>("buttonBox");
        if (buttons && buttons->button(QDialogButtonBox::Save))
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        if (dialog->isVisible())
            dialog->reject();
    });
    waiter.start();
    QTest::keyClick(&grid, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(opened, QDir(first.path()).absolutePath());
    QVERIFY2(messages.last().startsWith("已把 3 行保存到"), qPrintable(messages.last()));
    QVERIFY(QFile::exists(second.filePath("listings.csv")));
    QCOMPARE(ui::rememberedLayout::folder("sheets"), QDir(second.path()).absolutePath());
}

// Qt's file dialog as the program shows it, here the grid's "保存为电子表格": a folder's type, the
// dates and sizes in Chinese forms, none of them cut, the dialog within a 1024×768 screen.
void UiTest::fileDialogInChineseAndUncut()
{
    QVERIFY2(!ui::loadQtTranslations().isEmpty(), "Qt's Chinese catalogues are not installed");
    // The program's locale (ui::applyOfficeStyle), for this case only.
    struct ChineseLocale {
        QLocale before;
        ChineseLocale() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
        ~ChineseLocale() { QLocale::setDefault(before); }
    } chinese;
    testing::TestDb db;
    fillHouse(db, 1);
    testing::Messages messages;
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("子文件夹"));
    QFile backup(folder.filePath("房源一览-20270104.xlsx"));
    QVERIFY(backup.open(QIODevice::WriteOnly));
    backup.write(QByteArray(123456, 'x'));
    backup.close();
    ui::rememberedLayout::rememberFolder("sheets", folder.path());
    testing::ShownGrid shown("house", QSize());
    VERIFY_SET_UP(shown);
    ui::DataGrid &grid = shown.grid;
    QStringList rows, cut;
    QSize dialogSize;
    int ticks = 0;
    QTimer waiter;
    waiter.setInterval(20);
    QObject::connect(&waiter, &QTimer::timeout, [&] {
        QFileDialog *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                dialog = d;
        auto *list = dialog ? dialog->findChild<QTreeView *>("treeView") : nullptr;
        if (!list)
            return;
        const QAbstractItemModel *model = list->model();
        if (model->rowCount(list->rootIndex()) < 2 && ++ticks < 250)
            return; // the folder is still being read
        waiter.stop();
        dialogSize = dialog->size();
        for (int r = 0; r < model->rowCount(list->rootIndex()); ++r) {
            QStringList row;
            for (int c = 0; c < 4; ++c) {
                const QString text = model->index(r, c, list->rootIndex()).data().toString();
                row << text;
                const QRect cell = list->visualRect(model->index(r, c, list->rootIndex()));
                if (c > 0 && list->fontMetrics().horizontalAdvance(text) > cell.width())
                    cut << text;
            }
            rows << row.join(" | ");
        }
        dialog->reject();
    });
    waiter.start();
    QTest::keyClick(&grid, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(rows.size(), 2);
    if (rows[0].startsWith("子文件夹"))
        rows.swapItemsAt(0, 1);
    const QString day = QLocale().toString(QDate::currentDate(), "yyyy/M/d");
    QVERIFY2(QRegularExpression("^房源一览-20270104.xlsx \\| 120.6 [kK]B \\| [^|]*\\p{Han}[^|]* \\| " + day + " \\d\\d:\\d\\d$").match(rows[0]).hasMatch(),
             qPrintable(rows[0]));
    QVERIFY2(QRegularExpression("^子文件夹 \\|  \\| 文件夹 \\| " + day + " \\d\\d:\\d\\d$").match(rows[1]).hasMatch(), qPrintable(rows[1]));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
    QVERIFY(dialogSize.width() <= 1024 && dialogSize.height() <= 768);
    QVERIFY(messages.entries.isEmpty());
}

// The layout names the office's folders: it is kept from other accounts as the database is,
// whatever the umask.
void UiTest::layoutFileKeepsTheDatabasesMode()
{
    testing::TestDb db;
    const mode_t umaskWas = ::umask(0);
    ui::rememberedLayout::setValue("folders/layoutModeTest", QDir::tempPath());
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const auto written = [&] {
        QFile f(config + "/agency/layout.ini");
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("layoutModeTest");
    };
    QTRY_VERIFY(written()); // written out as the program runs
    ::umask(umaskWas);
    for (const QString &path : {config + "/agency", config + "/agency/layout.ini"}) {
        struct stat st {};
        QVERIFY2(::stat(QFile::encodeName(path).constData(), &st) == 0, qPrintable(path));
        QVERIFY2((st.st_mode & 0007) == 0 && (st.st_mode & 0600) == 0600, qPrintable(QString::number(st.st_mode & 0777, 8)));
    }
}

QTEST_MAIN(UiTest)
#include "tst_ui.moc"
