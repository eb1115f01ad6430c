// The article panels: showing the current article, adding and modifying from the boxes, the title
// cut, the three searches and their messages, the empty library, and the keyboard path. Shared
// behaviour runs for both libraries.

#include "articles/articlepanel.h"
#include "articles/articlestore.h"
#include "data/changewatcher.h"
#include "data/dataset.h"
#include "support/controls.h"
#include "support/agencydb.h"
#include "support/mergedialog.h"
#include "support/typing.h"
#include "support/testdb.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/dbcontrols.h"
#include "ui/keyboard.h"
#include "ui/style.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <memory>

using articles::ArticlePanel;
using data::DataSet;

namespace {

// The connection that every Library, the change watcher and the direct title test open their
// tables on. seed() uses a different name, so its rows reach the panel only through the database.
const QString kConn = QStringLiteral("csfg");

// One article to store. It carries no number because the table assigns one: in a fresh database
// the rows of a list become articles 1, 2, 3 in list order, and the tests address them by those
// numbers.
struct Seed {
    QString title;
    QString content;
    QDate date;
};

// Stores articles through a connection of its own, before the panel's table opens.
void seed(const QString &table, const QList<Seed> &rows)
{
    std::unique_ptr<DataSet> ds(DataSet::table(QStringLiteral("seed"), table));
    ds->open();
    // Each row is posted before the next is appended, so the numbers follow the order of the list.
    for (const Seed &s : rows) {
        ds->append();
        ds->setText(QStringLiteral("标题"), s.title);
        ds->setText(QStringLiteral("内容"), s.content);
        ds->setDate(QStringLiteral("录入日期"), s.date);
        ds->post();
    }
}

// One library's table, source and panel on the workspace's connection.
struct Library {
    // Any table other than "cs" gets the regulation names. The table is opened before the source
    // and the panel are made, so a seeded library must be filled before this constructor runs.
    explicit Library(const QString &table)
        : names(table == QStringLiteral("cs") ? ArticlePanel::knowledgeNames() : ArticlePanel::regulationNames()),
          set(DataSet::table(kConn, table))
    {
        set->open();
        source = std::make_unique<ui::DataSource>(set.get());
        panel = std::make_unique<ArticlePanel>(names, set.get(), source.get());
        panel->show(); // as the workspace shows it: its grid reads the rows once shown
    }
    // Finds a control of this panel by its name. The lookup starts at this panel, so two libraries
    // open at once do not get each other's controls.
    template <typename T>
    T *child(const QString &name) const
    {
        return testing::control<T>(panel.get(), name);
    }
    QLineEdit *number() const { return child<QLineEdit>(names.number); }
    QLineEdit *title() const { return child<QLineEdit>(names.title); }
    QDateEdit *date() const { return child<QDateEdit>(names.date); }
    QPlainTextEdit *content() const { return child<QPlainTextEdit>(names.content); }
    QComboBox *searchItem() const { return child<QComboBox>(names.searchItem); }
    QLineEdit *searchText() const { return child<QLineEdit>(names.searchText); }
    QDateEdit *searchDate() const { return child<QDateEdit>(names.searchDate); }
    ui::DataGrid *grid() const { return child<ui::DataGrid>(names.grid); }
    // QAbstractButton is the common base of push buttons and tool buttons, so one helper presses
    // both. click() does nothing on a disabled button, and a test would then fail at its next
    // check rather than here.
    void click(const QString &button) const { child<QAbstractButton>(button)->click(); }

    // The order of these members matters. They are built from top to bottom, names and table
    // first, and destroyed from bottom to top, so the panel goes before the source and the table
    // it holds raw pointers to.
    ArticlePanel::Names names;
    std::unique_ptr<DataSet> set;
    std::unique_ptr<ui::DataSource> source;
    std::unique_ptr<ArticlePanel> panel;
};

// Sets the boxes by their setters, without focus or key presses. Nothing is stored until a button
// is clicked; tests that depend on real typing use testing::typeText instead.
void fill(const Library &lib, const QString &title, const QString &content, const QDate &date)
{
    lib.title()->setText(title);
    lib.content()->setPlainText(content);
    lib.date()->setDate(date);
}

// Shared rows for tests that must hold for both libraries. Each such test fetches "table" and runs
// once for cs and once for zc, on top of the repetition for each engine.
void addLibraries()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("knowledge") << QStringLiteral("cs");
    QTest::newRow("regulations") << QStringLiteral("zc");
}

// Reads one column through the test database rather than the panel's table, so it proves what was
// really stored. The first arg() fills %1 and %2 together and the second fills %3: column 标题,
// table cs and number 4 give SELECT "标题" FROM cs WHERE "编号" = 4.
QString stored(const testing::TestDb &db, const QString &table, const QString &column, int number)
{
    return db.scalar(QStringLiteral("SELECT \"%1\" FROM %2 WHERE \"编号\" = %3").arg(column, table).arg(number));
}

// Articles 1, 2 and 3 for most tests. Articles 1 and 3 share 8 March while 2 has the day before,
// so a date search must choose between two matches. The first content has a stored line break,
// \r\n, to check its conversion for the box. Changing a title or a date here changes the expected
// results in search_data().
const QList<Seed> kThree = {
    {QStringLiteral("北京房产"), QStringLiteral("第一行\r\n第二行"), QDate(2004, 3, 8)},
    {QStringLiteral("上海房产"), QStringLiteral("上海"), QDate(2004, 3, 7)},
    {QStringLiteral("广州房产"), QStringLiteral("广州"), QDate(2004, 3, 8)},
};

} // namespace

// Every test makes its own TestDb first, then seeds it, then builds its Library, so the panel is
// gone before the database object is. A slot ending in _data supplies the rows for the slot of the
// same name. Row positions in the table and grid count from 0 while article numbers count from 1,
// so position 1 is article 2 in a freshly seeded library.
class ArticlesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    // Runs before the first test function, so the style is in place before any panel is created.
    void initTestCase() { ui::applyOfficeStyle(); }
    void showsCurrentArticle_data() { addLibraries(); }
    void showsCurrentArticle();
    void emptyLibrary_data() { addLibraries(); }
    void emptyLibrary();
    void addStoresAndShowsNewArticle_data() { addLibraries(); }
    void addStoresAndShowsNewArticle();
    void addWithEmptyBoxes();
    void titleIsCutToItsWidth_data();
    void titleIsCutToItsWidth();
    void modifyKeepsArticleCurrent_data() { addLibraries(); }
    void modifyKeepsArticleCurrent();
    void modifyOfArticleChangedAtAnotherDesk_data() { addLibraries(); }
    void modifyOfArticleChangedAtAnotherDesk();
    void typingSurvivesAnotherDesk_data();
    void typingSurvivesAnotherDesk();
    void modifyOnEmptyLibraryAdds_data() { addLibraries(); }
    void modifyOnEmptyLibraryAdds();
    void failedStoreKeepsBoxes_data();
    void failedStoreKeepsBoxes();
    void search_data();
    void search();
    void choosingSearchItem();
    void searchByTypedDate();
    void regulationsSearchIsItsOwn();
    void gridEditsInPlace();
    void gridEditKeepsArticleCurrent_data() { addLibraries(); }
    void gridEditKeepsArticleCurrent();
    void keyboardPath();
};

void ArticlesTest::showsCurrentArticle()
{
    QFETCH(QString, table);
    testing::TestDb db;
    seed(table, kThree);
    Library lib(table);

    QCOMPARE(lib.number()->text(), QStringLiteral("1"));
    QCOMPARE(lib.title()->text(), QStringLiteral("北京房产"));
    QCOMPARE(lib.content()->toPlainText(), QStringLiteral("第一行\n第二行"));
    // One block for each line: a \r\n taken for two line breaks would give three.
    QCOMPARE(lib.content()->document()->blockCount(), 2);
    QCOMPARE(lib.date()->date(), QDate(2004, 3, 8));

    lib.child<ui::DBNavigator>(lib.names.navigator)->button(ui::DBNavigator::Next)->click();
    QCOMPARE(lib.number()->text(), QStringLiteral("2"));
    QCOMPARE(lib.title()->text(), QStringLiteral("上海房产"));
    QCOMPARE(lib.date()->date(), QDate(2004, 3, 7));
    QCOMPARE(lib.grid()->currentIndex().row(), 1);

    // The number box only shows the current number: typing and pasting change nothing.
    QTest::keyClicks(lib.number(), QStringLiteral("7x"));
    QTest::keyClick(lib.number(), Qt::Key_Backspace);
    QTest::keyClick(lib.number(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(lib.number()->text(), QStringLiteral("2"));
    // Only the Tab bit is tested: the Tab key must pass over this box, while focus by a click is
    // left open.
    QVERIFY(!(lib.number()->focusPolicy() & Qt::TabFocus));
}

void ArticlesTest::emptyLibrary()
{
    QFETCH(QString, table);
    testing::TestDb db;
    Library lib(table);
    QVERIFY(lib.number()->text().isEmpty());
    QVERIFY(lib.title()->text().isEmpty());
    QVERIFY(lib.content()->toPlainText().isEmpty());
    // A date box cannot be blank as the text boxes can, so with no article to show it has to hold
    // this fixed date.
    QCOMPARE(lib.date()->date(), QDate(1899, 12, 30));
}

void ArticlesTest::addStoresAndShowsNewArticle()
{
    QFETCH(QString, table);
    testing::TestDb db;
    seed(table, kThree);
    Library lib(table);

    // The boxes are overwritten while article 1 is current. Adding must take their contents as a
    // new article and leave article 1 as it is.
    fill(lib, QStringLiteral("新政策"), QStringLiteral("第一段\n第二段"), QDate(2005, 1, 2));
    lib.click(lib.names.addButton);

    QCOMPARE(stored(db, table, "标题", 4), QStringLiteral("新政策"));
    // The box separates lines with \n and the table stores \r\n. The check of the box further down
    // covers the way back, so the conversion must work in both directions.
    QCOMPARE(stored(db, table, "内容", 4), QStringLiteral("第一段\r\n第二段"));
    QCOMPARE(stored(db, table, "录入日期", 4), QStringLiteral("2005-01-02"));
    QCOMPARE(lib.set->position(), 3);
    QCOMPARE(lib.number()->text(), QStringLiteral("4"));
    QCOMPARE(lib.content()->toPlainText(), QStringLiteral("第一段\n第二段"));
    QCOMPARE(lib.grid()->currentIndex().row(), 3);
    QCOMPARE(lib.grid()->model()->rowCount(), 4);

    // Right after browsing, the picker still holds the date of the article shown.
    lib.set->first();
    // Only the title is replaced after the move to article 1. The new article 5 therefore takes
    // article 1's date, 2004-03-08, and not 2005-01-02 from the article added just before.
    lib.title()->setText(QStringLiteral("另一篇"));
    lib.click(lib.names.addButton);
    QCOMPARE(stored(db, table, "录入日期", 5), QStringLiteral("2004-03-08"));
}

void ArticlesTest::addWithEmptyBoxes()
{
    testing::TestDb db;
    Library lib(QStringLiteral("cs"));
    fill(lib, QString(), QString(), QDate(2004, 3, 7));
    lib.click(lib.names.addButton);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM cs"), QStringLiteral("1"));
    // COALESCE lets the columns hold either NULL or empty text. Both pass, since the test asks
    // only that nothing visible was stored.
    QCOMPARE(db.scalar("SELECT COALESCE(\"标题\", '') || COALESCE(\"内容\", '') FROM cs"), QString());
    QCOMPARE(lib.number()->text(), QStringLiteral("1"));
}

void ArticlesTest::titleIsCutToItsWidth_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // The limit is 100 bytes and a Chinese character takes two. 99 letters and 房 make 101 bytes;
    // cutting at 100 would keep half of 房, so the whole character goes and 99 letters remain.
    // Fifty times 房 is exactly 100 bytes and stays whole.
    const QString a99(99, QLatin1Char('a'));
    QTest::newRow("101 bytes") << QString(101, QLatin1Char('b')) << QString(100, QLatin1Char('b'));
    QTest::newRow("cut inside a character") << a99 + QStringLiteral("房") << a99;
    QTest::newRow("exactly 100 bytes") << QString(50, QChar(u'房')) << QString(50, QChar(u'房'));
}

void ArticlesTest::titleIsCutToItsWidth()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    testing::TestDb db;
    std::unique_ptr<DataSet> cs(DataSet::table(kConn, QStringLiteral("cs")));
    cs->open();
    // No panel is involved here, so the cut has to happen on the way into the table and cannot
    // depend on a length limit of the title box.
    articles::addArticle(*cs, {QString(), title, QStringLiteral("内容"), QDate(2004, 3, 7)});
    QCOMPARE(db.scalar("SELECT \"标题\" FROM cs"), expected);
}

void ArticlesTest::modifyKeepsArticleCurrent()
{
    QFETCH(QString, table);
    testing::TestDb db;
    seed(table, kThree);
    Library lib(table);
    lib.set->moveTo(1);

    // The content ends with a line break on purpose: it must be stored as a final \r\n and not be
    // trimmed.
    fill(lib, QStringLiteral("上海房产（修订）"), QStringLiteral("甲\n乙\n"), QDate(2006, 6, 6));
    lib.click(lib.names.modifyButton);

    QCOMPARE(stored(db, table, "标题", 2), QStringLiteral("上海房产（修订）"));
    QCOMPARE(stored(db, table, "内容", 2), QStringLiteral("甲\r\n乙\r\n"));
    QCOMPARE(stored(db, table, "录入日期", 2), QStringLiteral("2006-06-06"));
    // Still three articles: the button changed article 2 and did not add a fourth. The next check
    // shows that its neighbour was not overwritten.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), QStringLiteral("3"));
    QCOMPARE(stored(db, table, "标题", 1), QStringLiteral("北京房产"));
    QCOMPARE(lib.set->position(), 1);
    QCOMPARE(lib.number()->text(), QStringLiteral("2"));
    QCOMPARE(lib.title()->text(), QStringLiteral("上海房产（修订）"));
    QCOMPARE(lib.grid()->currentIndex().row(), 1);
}

// An article changed at another desk after the boxes showed it: 修改 is refused and the
// comparison opens. The other desk changed the title, this one the content and the date: saved,
// each keeps its own; both changed the title: the operator's choice is stored.
void ArticlesTest::modifyOfArticleChangedAtAnotherDesk()
{
    QFETCH(QString, table);
    testing::TestDb db;
    seed(table, kThree);
    testing::Messages messages;
    Library lib(table);
    lib.set->moveTo(1);
    lib.content()->setFocus();
    lib.content()->moveCursor(QTextCursor::End);
    // Typed at the end of the text already there, so the box holds 上海（本站补充） and the content counts
    // as changed at this desk, while the title stays as loaded.
    testing::typeText(lib.content(), "（本站补充）");
    lib.date()->setDate(QDate(2006, 6, 6));
    // The exit code is checked first, so that a change that never happened at the other desk is
    // not mistaken for a fault in the comparison.
    QCOMPARE(testing::runOtherDesk({"change", table, "2", "标题", "对方的标题"}).code, 0);
    testing::MergeSeen seen;
    // The answer is arranged before the click because the comparison opens and closes within it:
    // the line after the click already reads what was seen. No choices are given, as no field was
    // changed at both desks.
    testing::answerMerge(&seen, {});
    lib.click(lib.names.modifyButton);
    QVERIFY(seen.opened);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.last()));
    QCOMPARE(seen.choices, QStringList());
    // "loaded" is the value the boxes were filled with, the common starting point. Comparing it
    // with each side tells who changed a field: the title differs only at the other desk, the date
    // only here.
    QCOMPARE(seen.rows.value("标题").loaded, QStringLiteral("上海房产"));
    QCOMPARE(seen.rows.value("标题").theirs, QStringLiteral("对方的标题"));
    QCOMPARE(seen.rows.value("标题").saved, QStringLiteral("另一工作站的"));
    QCOMPARE(seen.rows.value("录入日期").saved, QStringLiteral("你输入的"));
    QCOMPARE(stored(db, table, "标题", 2), QStringLiteral("对方的标题"));
    QCOMPARE(stored(db, table, "内容", 2), QStringLiteral("上海（本站补充）"));
    QCOMPARE(stored(db, table, "录入日期", 2), QStringLiteral("2006-06-06"));
    // After saving, the boxes show the merged article, including the title that came from the
    // other desk.
    QCOMPARE(lib.title()->text(), QStringLiteral("对方的标题"));

    // Both desks change the title: saving waits for the choice, and the other desk's is kept.
    lib.title()->setFocus();
    lib.title()->selectAll();
    testing::typeText(lib.title(), "本站的标题");
    QCOMPARE(testing::runOtherDesk({"change", table, "2", "标题", "对方又改的标题"}).code, 0);
    testing::MergeSeen both;
    // Choice 1 for the title takes the other desk's text, as the stored value below shows. Saving
    // stays disabled until this choice is made.
    testing::answerMerge(&both, {{"标题", 1}});
    lib.click(lib.names.modifyButton);
    QVERIFY(both.opened);
    QCOMPARE(both.choices, QStringList{"标题"});
    QVERIFY(!both.saveEnabledAtFirst);
    // The starting point has moved on: it is now the title stored by the first merge, not the
    // seeded 上海房产. Keeping the old one would report changes that were already settled.
    QCOMPARE(both.rows.value("标题").loaded, QStringLiteral("对方的标题"));
    QCOMPARE(both.rows.value("标题").yours, QStringLiteral("本站的标题"));
    QCOMPARE(stored(db, table, "标题", 2), QStringLiteral("对方又改的标题"));
    QCOMPARE(lib.title()->text(), QStringLiteral("对方又改的标题"));
}

// Each library runs one of the two cases: cs the change, zc the deletion.
void ArticlesTest::typingSurvivesAnotherDesk_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("knowledge, changed") << QStringLiteral("cs") << false;
    QTest::newRow("regulations, deleted") << QStringLiteral("zc") << true;
}

// While the operator types into article 2's title, another desk changes or deletes it and this
// program follows: the boxes keep what was typed with the red note; 修改 then compares, or offers
// to add the boxes as a new article.
void ArticlesTest::typingSurvivesAnotherDesk()
{
    QFETCH(QString, table);
    QFETCH(bool, deleted);
    testing::TestDb db;
    seed(table, kThree);
    testing::Messages messages;
    Library lib(table);
    // Follows the same connection as the panel's table. With it the panel learns of the other
    // desk's change while the operator is still typing; the previous test has no watcher and meets
    // the change only when saving.
    data::ChangeWatcher watcher(kConn);
    lib.set->moveTo(1);
    lib.title()->setFocus();
    lib.title()->selectAll();
    testing::typeText(lib.title(), "本站的标题");
    auto *note = lib.child<QLabel>("changedNote");
    QCOMPARE(testing::runOtherDesk(deleted ? QStringList{"delete", table, "2"} : QStringList{"change", table, "2", "内容", "对方的内容"}).code, 0);
    // The news arrives through the event loop, so the check is repeated for up to five seconds.
    // isHidden() reads the label's own state and does not depend on whether its window is on
    // screen.
    QTRY_VERIFY_WITH_TIMEOUT(!note->isHidden(), 5000);
    QVERIFY2(note->text().contains(deleted ? "删除" : "修改过") && note->text().contains("文章 2"), qPrintable(note->text()));
    QCOMPARE(lib.title()->text(), QStringLiteral("本站的标题"));
    // In the changed case the database already holds 对方的内容, yet the box keeps the loaded text.
    // Refreshing single boxes under the operator would lose the starting point for the comparison.
    QCOMPARE(lib.content()->toPlainText(), QStringLiteral("上海"));
    QCOMPARE(lib.number()->text(), QStringLiteral("2"));

    if (deleted) {
        // Prepared before the click: yes to the question whether the boxes should become a new
        // article.
        messages.answers = {true};
        lib.click(lib.names.modifyButton);
        QCOMPARE(messages.entries.size(), 1);
        QVERIFY2(messages.last().startsWith("文章 2 已被另一工作站删除") && messages.last().endsWith("要把框中的内容作为新文章添加吗？"),
                 qPrintable(messages.last()));
        // Three seeded, one deleted at the other desk and one added here make three again. The
        // added article gets number 4; the deleted number 2 is not used again.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), QStringLiteral("3"));
        QCOMPARE(stored(db, table, "标题", 4), QStringLiteral("本站的标题"));
        QCOMPARE(stored(db, table, "标题", 3), QStringLiteral("广州房产")); // the row the grid moved to is untouched
        QCOMPARE(lib.number()->text(), QStringLiteral("4"));
    } else {
        testing::MergeSeen seen;
        testing::answerMerge(&seen, {});
        lib.click(lib.names.modifyButton);
        QVERIFY(seen.opened);
        // The title was changed only here and the content only at the other desk, so both changes
        // survive without a choice.
        QCOMPARE(stored(db, table, "标题", 2), QStringLiteral("本站的标题"));
        QCOMPARE(stored(db, table, "内容", 2), QStringLiteral("对方的内容"));
    }
    // In both cases the note goes away once the boxes have been stored.
    QVERIFY(note->isHidden());
}

void ArticlesTest::modifyOnEmptyLibraryAdds()
{
    QFETCH(QString, table);
    testing::TestDb db;
    Library lib(table);
    fill(lib, QStringLiteral("第一篇"), QStringLiteral("正文"), QDate(2004, 3, 7));
    // There is no current article to modify, so the same button has to add one, which becomes
    // number 1.
    lib.click(lib.names.modifyButton);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), QStringLiteral("1"));
    QCOMPARE(stored(db, table, "标题", 1), QStringLiteral("第一篇"));
    QCOMPARE(stored(db, table, "录入日期", 1), QStringLiteral("2004-03-07"));
    QCOMPARE(lib.number()->text(), QStringLiteral("1"));
}

void ArticlesTest::failedStoreKeepsBoxes_data()
{
    QTest::addColumn<bool>("modify");
    QTest::newRow("add") << false;
    QTest::newRow("modify") << true;
}

void ArticlesTest::failedStoreKeepsBoxes()
{
    QFETCH(bool, modify);
    testing::TestDb db;
    testing::Messages messages;
    seed(QStringLiteral("cs"), kThree);
    Library lib(QStringLiteral("cs"));

    // A lone surrogate, the one text without an encoding, is refused by the store.
    const QString title = QStringLiteral("笑脸") + QChar(0xD83D);
    fill(lib, title, QStringLiteral("正文"), QDate(2005, 5, 5));
    lib.click(modify ? lib.names.modifyButton : lib.names.addButton);

    QCOMPARE(messages.entries.size(), 1);
    QCOMPARE(messages.entries.first().kind, ui::MessageKind::Error);
    QVERIFY2(messages.last().contains(QStringLiteral("GBK")), qPrintable(messages.last()));
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM cs"), QStringLiteral("3"));
    QCOMPARE(stored(db, "cs", "标题", 1), QStringLiteral("北京房产"));
    QCOMPARE(lib.title()->text(), title);
    QCOMPARE(lib.content()->toPlainText(), QStringLiteral("正文"));
    QCOMPARE(lib.date()->date(), QDate(2005, 5, 5));
    // The failed store must not leave the table in the middle of an edit or on a half-made new
    // row. It is back to browsing at the first article, for adding as well as for modifying, while
    // the boxes keep the operator's text for another try.
    QCOMPARE(lib.set->state(), DataSet::State::Browse);
    QCOMPARE(lib.set->position(), 0);
}

void ArticlesTest::search_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    // The search starts from article 2, so an expected 2 means that the current article did not
    // move.
    QTest::addColumn<int>("expected"); // number of the current article afterwards
    QTest::addColumn<QString>("message");

    // The title rows rely on the order of character codes: 上 is U+4E0A, 北 U+5317, 广 U+5E7F and 龙
    // U+9F99, so the articles sort as 2, 1, 3. "北" comes after 上海房产 and before 北京房产, which gives
    // article 1. "龙" comes after all three, so the search falls back to the last in that order,
    // article 3.
    for (const QString &table : {QStringLiteral("cs"), QStringLiteral("zc")}) {
        // Returns a pointer because a lambda's deduced return type would drop the reference and
        // try to copy the QTestData. The row lines below dereference it to stream their values in.
        auto row = [&](const char *name) { return &QTest::newRow(qPrintable(table + QStringLiteral(": ") + QLatin1String(name))); };
        *row("number found") << table << 0 << "3" << QDate() << 3 << QString();
        *row("number not found") << table << 0 << "99" << QDate() << 2 << QStringLiteral("没有找到此条记录");
        *row("number empty") << table << 0 << "" << QDate() << 2 << QStringLiteral("没有找到此条记录");
        *row("number not whole") << table << 0 << "2.5" << QDate() << 2 << QStringLiteral("的有效整数");
        *row("title equal") << table << 1 << "广州房产" << QDate() << 3 << QString();
        *row("title nearest after") << table << 1 << "北" << QDate() << 1 << QString();
        *row("title after every title: last in title order") << table << 1 << "龙" << QDate() << 3 << QString();
        *row("date: first article of the day") << table << 2 << "" << QDate(2004, 3, 8) << 1 << QString();
        *row("date not found") << table << 2 << "" << QDate(2004, 3, 9) << 2 << QStringLiteral("没有找到此记录！");
        *row("no item chosen") << table << -1 << "3" << QDate() << 2 << QString();
    }
}

void ArticlesTest::search()
{
    QFETCH(QString, table);
    QFETCH(int, item);
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QFETCH(int, expected);
    QFETCH(QString, message);
    testing::TestDb db;
    testing::Messages messages;
    seed(table, kThree);
    Library lib(table);
    lib.set->moveTo(1);

    lib.searchItem()->setCurrentIndex(item);
    lib.searchText()->setText(text);
    // An invalid date marks the rows that do not search by date; the picker then keeps the date it
    // has.
    if (date.isValid())
        lib.searchDate()->setDate(date);
    // Enter in the search field runs the search.
    QTest::keyClick(item == 2 ? static_cast<QWidget *>(lib.searchDate()) : lib.searchText(), Qt::Key_Return);

    QCOMPARE(lib.number()->text(), QString::number(expected));
    // Row = number - 1 holds because the seeded numbers run from 1 to 3 without a gap and the grid
    // lists them in that order.
    QCOMPARE(lib.grid()->currentIndex().row(), expected - 1);
    if (message.isEmpty()) {
        QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join(u'|')));
    } else {
        QCOMPARE(messages.entries.size(), 1);
        QVERIFY2(messages.last().contains(message), qPrintable(messages.last()));
    }
}

void ArticlesTest::choosingSearchItem()
{
    testing::TestDb db;
    testing::Messages messages;
    Library lib(QStringLiteral("cs"));
    lib.panel->resize(900, 600);
    lib.panel->show();
    lib.panel->activateWindow();
    // hasFocus() is true only in the active window, so the focus checks below must wait for the
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(lib.panel.get()));

    QComboBox *combo = lib.searchItem();
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(combo->placeholderText(), QStringLiteral("请选择查找项目"));
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(2), QStringLiteral("按日期查询"));
    QVERIFY(lib.searchText()->isVisible());
    QVERIFY(!lib.searchDate()->isVisible());

    combo->setCurrentIndex(2);
    QVERIFY(lib.searchDate()->isVisible());
    QVERIFY(lib.searchDate()->hasFocus());
    QVERIFY(!lib.searchText()->isVisible());
    // The two fields take turns in one place, so the layout must not shift when the search item
    // changes.
    QCOMPARE(lib.searchDate()->geometry(), lib.searchText()->geometry());
    // Enter where the focus really is runs the search.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The library is empty, so any date is missing from it. Exactly one message proves that Enter
    // reached the search, and reached it once.
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("没有找到此记录！")});

    combo->setCurrentIndex(1);
    QVERIFY(!lib.searchDate()->isVisible());
    QVERIFY(lib.searchText()->isVisible());
    QVERIFY(lib.searchText()->hasFocus());
}

// A date typed into the search picker and Enter: the article of that day.
void ArticlesTest::searchByTypedDate()
{
    testing::TestDb db;
    testing::Messages messages;
    seed(QStringLiteral("cs"), kThree);
    Library lib(QStringLiteral("cs"));
    lib.panel->show();
    lib.panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(lib.panel.get()));
    // A date no article has. Article 2 can then be found only if the typed date really replaced
    // this one.
    lib.searchDate()->setDate(QDate(2025, 9, 14));
    lib.searchItem()->setCurrentIndex(2);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lib.searchDate()));
    // Typing begins in the year section, so that the keys are read as a whole date from its start.
    lib.searchDate()->setSelectedSection(QDateTimeEdit::YearSection);
    QTest::keyClicks(lib.searchDate(), "2004/3/7");
    QTest::keyClick(lib.searchDate(), Qt::Key_Return);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.last()));
    QCOMPARE(lib.number()->text(), QStringLiteral("2"));

    // A date that does not exist is refused, and nothing is searched.
    lib.searchDate()->setSelectedSection(QDateTimeEdit::YearSection);
    QTest::keyClicks(lib.searchDate(), "2004/2/30");
    QTest::keyClick(lib.searchDate(), Qt::Key_Return);
    QCOMPARE(messages.entries.size(), 1);
    QVERIFY(messages.last().contains("2004/2/30"));
    // February 2004 has 29 days, so the 30th is refused. The picker goes back to the last good
    // date and the current article stays, where a silent correction to a nearby day would have
    // searched for something nobody typed.
    QCOMPARE(lib.searchDate()->date(), QDate(2004, 3, 7));
    QCOMPARE(lib.number()->text(), QStringLiteral("2"));
}

void ArticlesTest::regulationsSearchIsItsOwn()
{
    testing::TestDb db;
    testing::Messages messages;
    seed(QStringLiteral("cs"), kThree);
    seed(QStringLiteral("zc"), kThree);
    // Both panels live at once on one connection. Everything done in the second must leave the
    // first one's position, boxes and search fields alone.
    Library cs(QStringLiteral("cs"));
    Library fg(QStringLiteral("zc"));
    QCOMPARE(fg.names.searchButton, QStringLiteral("SpeedButton8"));

    fg.searchItem()->setCurrentIndex(0);
    fg.searchText()->setText(QStringLiteral("3"));
    fg.click(fg.names.searchButton);
    QCOMPARE(fg.set->position(), 2);
    QCOMPARE(fg.number()->text(), QStringLiteral("3"));

    fg.searchItem()->setCurrentIndex(2);
    QVERIFY(!fg.searchDate()->isHidden());
    QCOMPARE(cs.set->position(), 0);
    QCOMPARE(cs.number()->text(), QStringLiteral("1"));
    QCOMPARE(cs.searchItem()->currentIndex(), -1);
    QVERIFY(cs.searchDate()->isHidden());
    QVERIFY(messages.entries.isEmpty());
}

void ArticlesTest::gridEditsInPlace()
{
    testing::TestDb db;
    seed(QStringLiteral("cs"), kThree);
    Library lib(QStringLiteral("cs"));
    QAbstractItemModel *model = lib.grid()->model();
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"编号", "标题", "内容", "录入日期"}));
    // Article 1 does have content, but its cell shows none of it; the narrow column checked next
    // fits that.
    QVERIFY(model->data(model->index(0, 2)).toString().isEmpty());
    QVERIFY(lib.grid()->columnWidth(1) > 3 * lib.grid()->columnWidth(2));

    // A title changed in its cell is stored and the boxes follow.
    QVERIFY(model->setData(model->index(1, 1), QStringLiteral("改名"), Qt::EditRole));
    // The stored value and the title box are both checked: article 1 was current before the edit,
    // so the box also shows that the edited row became the current one.
    QCOMPARE(stored(db, "cs", "标题", 2), QStringLiteral("改名"));
    QCOMPARE(lib.title()->text(), QStringLiteral("改名"));

    // The content cell opens no editor, so a key pressed there cannot replace an article's text;
    // a title cell does.
    lib.panel->show();
    lib.panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(lib.panel.get()));
    lib.grid()->setFocus();
    lib.grid()->setCurrentIndex(model->index(0, 2));
    QTest::keyClick(lib.grid(), Qt::Key_X);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lib.grid())); // no editor took the focus
    QCOMPARE(stored(db, "cs", "内容", 1), QStringLiteral("第一行\r\n第二行"));
    lib.grid()->setCurrentIndex(model->index(0, 1));
    QTest::keyClick(lib.grid(), Qt::Key_X);
    QVERIFY(QApplication::focusWidget() != lib.grid());
}

// A title typed into its cell and closed with Enter is stored; the edited article stays current,
// in the grid and in the boxes.
void ArticlesTest::gridEditKeepsArticleCurrent()
{
    QFETCH(QString, table);
    testing::TestDb db;
    seed(table, kThree);
    Library lib(table);
    lib.panel->resize(900, 600);
    lib.panel->show();
    lib.panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(lib.panel.get()));
    ui::DataGrid *grid = lib.grid();
    QAbstractItemModel *model = grid->model();

    // visualRect() gives viewport coordinates, so the click below goes to the viewport and not to
    // the grid itself.
    const QRect cell = grid->visualRect(model->index(1, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(lib.number()->text(), QStringLiteral("2"));
    QTest::keyClick(grid, Qt::Key_F2);
    // The open editor is whatever took the focus from the grid. If F2 opened nothing, the focus
    // would still be on the grid and the next check would stop the test.
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != grid);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "Beijing");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(stored(db, table, "标题", 2), QStringLiteral("Beijing")); // the view commits queued
    // Lets the remaining queued events run before the checks, so that a late move of the current
    // row would be noticed.
    QCoreApplication::processEvents();

    QCOMPARE(lib.set->position(), 1);
    QCOMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(lib.number()->text(), QStringLiteral("2"));
    QCOMPARE(lib.title()->text(), QStringLiteral("Beijing"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(grid));
}

void ArticlesTest::keyboardPath()
{
    testing::TestDb db;
    seed(QStringLiteral("cs"), kThree);
    Library lib(QStringLiteral("cs"));
    lib.panel->show();
    lib.panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(lib.panel.get()));

    // Both controls are line edits, so the two pairs have one type and can stand in one list. A
    // buddy is the control a label passes its focus to, which ties each caption to its box.
    for (const auto &[label, control] : {std::pair{"标题：", lib.title()}, std::pair{"编号：", lib.number()}}) {
        QLabel *found = nullptr;
        for (QLabel *l : lib.panel->findChildren<QLabel *>())
            if (l->text() == QString::fromUtf8(label))
                found = l;
        QVERIFY(found);
        QCOMPARE(found->buddy(), static_cast<QWidget *>(control));
    }

    lib.title()->setFocus();
    QTest::keyClick(lib.title(), Qt::Key_Return);
    QVERIFY(lib.date()->hasFocus());
    QTest::keyClick(lib.date(), Qt::Key_Return);
    QVERIFY(lib.content()->hasFocus());
    // Enter leads from the title to the date and on to the content, but a multi-line box needs
    // Enter for its own line breaks. Tab therefore leaves it, and must not be typed into the text.
    QTest::keyClick(lib.content(), Qt::Key_Tab);
    auto *add = lib.child<QPushButton>(lib.names.addButton);
    QVERIFY(add->hasFocus());
    QTest::keyClick(add, Qt::Key_Tab);
    QVERIFY(lib.child<QPushButton>(lib.names.modifyButton)->hasFocus());

    // Enter on the focused button presses it.
    lib.title()->setText(QStringLiteral("键盘录入"));
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Return);
    QCOMPARE(db.scalar("SELECT \"标题\" FROM cs WHERE \"编号\" = 4"), QStringLiteral("键盘录入"));
}

// The panels are widgets and need the QApplication that QTEST_MAIN creates. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(ArticlesTest)
#include "tst_articles.moc"
