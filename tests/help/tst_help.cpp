// The user guide as the operator reaches it: "系统帮助" and F1 open it at the chapter of the window
// in front; its pages name only pictures and chapters that exist; "关于..." names the database
// the program runs on.

#include "data/database.h"
#include "data/version.h"
#include "help/aboutbox.h"
#include "help/guide.h"
#include "help/guidewindow.h"
#include "shell/mainfrm.h"
#include "support/dialogs.h"
#include "support/program.h"
#include "support/testdb.h"
#include "ui/keyboard.h"
#include "ui/operatorrole.h"
#include "ui/style.h"
#include "workspace/housefrm.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QComboBox>
#include <QDirIterator>
#include <QTextDocumentFragment>
#include <algorithm>
#include <vector>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>
#include <memory>

using shell::Tmainform;

namespace {

const QString kAdmin = QStringLiteral("系统管理员");

// The program after an administrator's login, its main window in front; the guide closed at the
// end, before the window it belongs to.
struct Program : testing::Program {
    explicit Program(const testing::TestDb &db) : testing::Program(db, kAdmin)
    {
        if (!form)
            return;
        form->show();
        QApplication::setActiveWindow(form.get());
    }
    ~Program() { delete help::openGuide(); }
};

using testing::onNextDialog;

// What the guide window shows: its chapter, the contents row marked, and the page's heading.
void expectShown(const QString &chapter)
{
    help::GuideWindow *guide = help::openGuide();
    QVERIFY(guide);
    QVERIFY(guide->isVisible());
    QCOMPARE(guide->currentChapter(), chapter);
    QVERIFY(guide->contents->currentItem());
    QCOMPARE(guide->contents->currentItem()->text(), help::chapterTitle(chapter));
    QVERIFY(guide->browser->toPlainText().startsWith(help::chapterTitle(chapter)));
}

// Every reference of a page: pictures (img src) and links (a href).
QStringList references(const QString &chapter, const QString &attribute)
{
    QFile file(QStringLiteral(":/help/%1.html").arg(chapter));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString page = QString::fromUtf8(file.readAll());
    QStringList found;
    const QRegularExpression re(QStringLiteral("%1=\"([^\"]+)\"").arg(attribute));
    for (auto it = re.globalMatch(page); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

// Every string literal of the program's sources (src/ and tools/), adjacent literals joined as the
// compiler joins them, comments left out: what the program can say, with its %1 … left open.
QStringList programTexts()
{
    QStringList texts;
    for (const char *root : {"/src", "/tools"}) {
        QDirIterator it(QStringLiteral(AGENCY_SOURCE_DIR) + QLatin1String(root), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString code = QString::fromUtf8(file.readAll());
            QString joined;
            bool joinable = false; // only blanks since the last literal
            for (qsizetype i = 0; i < code.size(); ++i) {
                const QChar c = code[i];
                if (c == u'/' && i + 1 < code.size() && code[i + 1] == u'/') {
                    i = code.indexOf(u'\n', i);
                    if (i < 0)
                        break;
                } else if (c == u'/' && i + 1 < code.size() && code[i + 1] == u'*') {
                    i = code.indexOf(QStringLiteral("*/"), i + 2);
                    if (i < 0)
                        break;
                    ++i;
                } else if (c == u'"' && i > 0 && code[i - 1] == u'R') { // R"tag( … )tag"
                    const qsizetype open = code.indexOf(u'(', i);
                    const QString close = u')' + code.mid(i + 1, open - i - 1) + u'"';
                    const qsizetype end = code.indexOf(close, open);
                    if (open < 0 || end < 0)
                        break;
                    joined += code.mid(open + 1, end - open - 1);
                    joinable = true;
                    i = end + close.size() - 1;
                    continue;
                } else if (c == u'\'' || c == u'"') {
                    QString text;
                    for (++i; i < code.size() && code[i] != c; ++i) {
                        if (code[i] == u'\\' && i + 1 < code.size()) {
                            ++i;
                            text += code[i] == u'n' ? QChar(u'\n') : code[i];
                            continue;
                        }
                        text += code[i];
                    }
                    if (c == u'"') {
                        if (!joinable && !joined.isEmpty()) {
                            texts << joined;
                            joined.clear();
                        }
                        joined += text;
                        joinable = true;
                    }
                    continue;
                } else if (c.isSpace()) {
                    continue;
                }
                joinable = false;
            }
            if (!joined.isEmpty())
                texts << joined;
        }
    }
    return texts;
}

// A text reduced for comparing: no blanks, and every open part ("%1" in the program, "…" or "……" in
// the guide) one mark.
QString openParts(QString text)
{
    static const QRegularExpression blanks(QStringLiteral("[\\s\\x{00a0}\\x{3000}]+"));
    static const QRegularExpression open(QStringLiteral("%[0-9]+|…+|\\.\\.\\.+"));
    return text.remove(blanks).replace(open, QStringLiteral("\x01"));
}

// Whether the guide's quote is the program's text: the same characters, where an open part of
// either side stands for any text of the other (an example value in the guide, an argument in the
// program).
bool sameMessage(const QString &quote, const QString &program)
{
    const qsizetype n = quote.size(), m = program.size();
    // A program text that is mostly open parts ("%1：%2") would match anything: its own words are
    // at least three and a third of the quote's.
    const qsizetype ownWords = m - program.count(QChar(1));
    if (ownWords < 3 || 3 * ownWords < n - quote.count(QChar(1)))
        return false;
    // can[i][j]: quote from i matches program from j.
    std::vector<std::vector<char>> can(n + 1, std::vector<char>(m + 1, 0));
    can[n][m] = 1;
    for (qsizetype i = n; i >= 0; --i)
        for (qsizetype j = m; j >= 0; --j) {
            if (i == n && j == m)
                continue;
            const bool openQ = i < n && quote[i] == QChar(1), openP = j < m && program[j] == QChar(1);
            bool ok = false;
            if (openQ)
                ok = can[i + 1][j] || (j < m && can[i][j + 1]);
            if (!ok && openP)
                ok = can[i][j + 1] || (i < n && can[i + 1][j]);
            if (!ok && i < n && j < m && !openQ && !openP)
                ok = quote[i] == program[j] && can[i + 1][j + 1];
            can[i][j] = ok;
        }
    return can[0][0];
}

} // namespace

class HelpTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void initTestCase();
    void menuOpensTheChapterInFront();
    void f1OpensThePanelsChapter_data();
    void f1OpensThePanelsChapter();
    void f1InADialogOpensItsChapter();
    void pagesNameOnlyWhatExists();
    void searchFindsTheChaptersThatHoldAWord();
    void aboutShowsTheDatabaseInUse();
    void guideIsAWindowForScreenReaders();
    void picturesFitTheWindow_data();
    void picturesFitTheWindow();
    void articlesChapterTellsOfTheTitleCut();
    void quotedMessagesAreTheProgramsOwn();
};

void HelpTest::initTestCase()
{
    ui::applyOfficeStyle(); // the program's fonts, which the pages are laid out in
    ui::enterPressesFocusedButton();
}

void HelpTest::menuOpensTheChapterInFront()
{
    testing::TestDb db;
    Program p(db);
    VERIFY_SET_UP(p);
    // Before the workspace opens the main window is in front; then the panel it shows.
    p.form->N20->trigger();
    expectShown(QStringLiteral("start"));
    p.form->N10->trigger();
    p.form->N20->trigger();
    expectShown(QStringLiteral("entry"));
    // Back returns to the chapter read before.
    help::GuideWindow *guide = help::openGuide();
    QVERIFY(guide->backButton->isEnabled());
    guide->backButton->click();
    QCOMPARE(guide->currentChapter(), QStringLiteral("start"));
    QVERIFY(guide->forwardButton->isEnabled());
}

void HelpTest::f1OpensThePanelsChapter_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("chapter");
    QTest::newRow("数据查询") << "N9" << "search";
    QTest::newRow("数据录入") << "N10" << "entry";
    QTest::newRow("数据打印") << "N11" << "printing";
    QTest::newRow("信息统计") << "N12" << "statistics";
    QTest::newRow("成交管理") << "N13" << "deals";
    QTest::newRow("购房常识") << "N14" << "articles";
    QTest::newRow("政策法规") << "N15" << "articles";
    QTest::newRow("客户需求") << "N30" << "customers";
}

void HelpTest::f1OpensThePanelsChapter()
{
    QFETCH(QString, item);
    QFETCH(QString, chapter);
    testing::TestDb db;
    Program p(db);
    VERIFY_SET_UP(p);
    auto *action = p.form->findChild<QAction *>(item);
    QVERIFY(action);
    action->trigger();
    workspace::Thouseform *w = p.form->houseform();
    QVERIFY(w);
    // The key where the operator is: in a box of the panel when it has one, else on the window.
    QWidget *panel = w->panel(w->currentPanel());
    QWidget *target = panel;
    for (QWidget *child : panel->findChildren<QWidget *>())
        if (child->isVisible() && child->focusPolicy() != Qt::NoFocus) {
            target = child;
            break;
        }
    QTest::keyClick(target, Qt::Key_F1);
    expectShown(chapter);
}

void HelpTest::f1InADialogOpensItsChapter()
{
    testing::TestDb db;
    Program p(db);
    VERIFY_SET_UP(p);
    p.form->N10->trigger();
    QWidget *entry = p.form->houseform()->panel(workspace::Panel::Entry);
    auto *exportButton = entry->findChild<QPushButton *>(QStringLiteral("Button5"));
    QVERIFY(exportButton);
    bool guideUsable = false;
    bool opened = false;
    onNextDialog([&](QDialog *dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("outform"));
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_F1);
        expectShown(QStringLiteral("exchange"));
        // The modal dialog does not block the guide: it belongs to the dialog.
        guideUsable = help::openGuide()->window()->parentWidget() == dialog;
    }, &opened);
    exportButton->click();
    QVERIFY(opened);
    QVERIFY(guideUsable);
}

void HelpTest::pagesNameOnlyWhatExists()
{
    QStringList pictures;
    for (const help::Chapter &c : help::chapters()) {
        QVERIFY2(QFile::exists(QStringLiteral(":/help/%1.html").arg(c.id)), qPrintable(c.id));
        QVERIFY2(help::chapterTitle(c.id) != c.id, qPrintable(c.id + QStringLiteral(" has no title")));
        for (const QString &src : references(c.id, QStringLiteral("src"))) {
            QVERIFY2(QFile::exists(QStringLiteral(":/help/") + src), qPrintable(c.id + QStringLiteral(": ") + src));
            pictures << src;
        }
        for (const QString &href : references(c.id, QStringLiteral("href"))) {
            if (href == QLatin1String("guide.css"))
                continue;
            QVERIFY2(!help::chapterOf(help::chapterUrl(QString(href).remove(QStringLiteral(".html")))).isEmpty(),
                     qPrintable(c.id + QStringLiteral(": link to ") + href));
        }
    }
    QVERIFY(!pictures.isEmpty());
}

void HelpTest::searchFindsTheChaptersThatHoldAWord()
{
    help::GuideWindow guide;
    guide.showChapter(QStringLiteral("start"));
    QTest::keyClicks(guide.searchBox, QStringLiteral("pg_dump"));
    QStringList shown;
    for (int i = 0; i < guide.contents->count(); ++i)
        if (!guide.contents->item(i)->isHidden())
            shown << guide.contents->item(i)->data(Qt::UserRole).toString();
    QCOMPARE(shown, (QStringList{"backup", "server"}));
    QTest::keyClick(guide.searchBox, Qt::Key_Return);
    QCOMPARE(guide.currentChapter(), QStringLiteral("backup"));
    QCOMPARE(guide.browser->textCursor().selectedText(), QStringLiteral("pg_dump"));

    guide.searchBox->setText(QStringLiteral("没有这个词"));
    QVERIFY(!guide.findNext());
    QCOMPARE(guide.currentChapter(), QStringLiteral("backup"));
    QCOMPARE(guide.searchNote->text(), QStringLiteral("没有一章含有“没有这个词”"));
}

void HelpTest::aboutShowsTheDatabaseInUse()
{
    testing::TestDb db;
    Program p(db);
    VERIFY_SET_UP(p);
    QString database, engine, schema, program;
    bool opened = false;
    onNextDialog([&](QDialog *dialog) {
        auto *about = qobject_cast<help::Taboutform *>(dialog);
        QVERIFY(about);
        database = about->databaseLabel->text();
        engine = about->engineLabel->text();
        schema = about->schemaLabel->text();
        program = about->programLabel->text();
        about->okButton->click();
    }, &opened);
    p.form->N22->trigger();
    QVERIFY(opened);
    const data::Alias alias = data::Alias::fromEnvironment();
    QCOMPARE(database, alias.describe());
    if (db.isPostgreSQL()) {
        QVERIFY(database.contains(alias.database));
        QVERIFY(engine.startsWith(QStringLiteral("PostgreSQL ")));
    } else {
        QCOMPARE(database, db.path());
        QCOMPARE(engine, QStringLiteral("SQLite ") + db.scalar(QStringLiteral("select sqlite_version()")));
    }
    if (!alias.password.isEmpty())
        QVERIFY(!database.contains(alias.password));
    QCOMPARE(schema, QString::number(data::version::latest())); // a database just made by init
    QCOMPARE(program, QStringLiteral("版本 ") + help::programVersion());
}

void HelpTest::guideIsAWindowForScreenReaders()
{
    testing::TestDb db;
    Program p(db);
    VERIFY_SET_UP(p);
    p.form->N20->trigger();
    help::GuideWindow *guide = help::openGuide();
    QVERIFY(guide);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(guide);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::Window);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("中介管理系统 用户指南"));
}

void HelpTest::picturesFitTheWindow_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("as it opens") << 0;
    QTest::newRow("narrowed") << 620;
    QTest::newRow("wide") << 1800;
}

// Every picture of every chapter is seen whole, in its proportions, at any window width; a
// picture smaller than the page keeps its size.
void HelpTest::picturesFitTheWindow()
{
    QFETCH(int, width);
    // Made, given its chapter and then shown, as F1 opens it.
    help::GuideWindow *guide = help::showGuide(QStringLiteral("start"));
    const std::unique_ptr<help::GuideWindow> closeAtEnd(guide);
    if (width > 0)
        guide->resize(width, guide->height());
    QVERIFY(QTest::qWaitForWindowExposed(guide));
    int pictures = 0, shrunk = 0;
    for (const help::Chapter &c : help::chapters()) {
        guide->showChapter(c.id);
        QCoreApplication::processEvents();
        QTextDocument *doc = guide->browser->document();
        const int page = guide->browser->viewport()->width();
        QStringList sources = references(c.id, QStringLiteral("src"));
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (!it.fragment().charFormat().isImageFormat())
                    continue;
                QVERIFY(!sources.isEmpty());
                const QSize natural = QImage(QStringLiteral(":/help/") + sources.takeFirst()).size();
                const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
                const QVariant resource = doc->resource(QTextDocument::ImageResource, QUrl(image.name()));
                QSizeF shown = resource.value<QImage>().size();
                if (image.width() > 0)
                    shown = QSizeF(image.width(), image.height() > 0 ? image.height() : shown.height() * image.width() / shown.width());
                QVERIFY2(!natural.isEmpty() && !shown.isEmpty(), qPrintable(c.id + ": " + image.name()));
                QVERIFY2(shown.width() <= page && shown.width() <= natural.width(), qPrintable(c.id + ": " + image.name()));
                QVERIFY2(qAbs(shown.height() / shown.width() - qreal(natural.height()) / natural.width()) < 0.01,
                         qPrintable(c.id + ": " + image.name()));
                ++pictures;
                shrunk += shown.width() < natural.width() ? 1 : 0;
            }
        QVERIFY2(sources.isEmpty(), qPrintable(c.id));
        // At the size the guide opens nothing scrolls sideways; narrower, a command line may.
        if (width == 0)
            QVERIFY2(guide->browser->horizontalScrollBar()->maximum() == 0, qPrintable(c.id));
    }
    QVERIFY(pictures > 10);
    QCOMPARE(shrunk > 0, width != 1800);
}

// What the articles chapter says of a long title is what "添  加" does with it: the title is cut
// to the bytes its column holds, without an error.
void HelpTest::articlesChapterTellsOfTheTitleCut()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db);
    VERIFY_SET_UP(p);
    p.form->N14->trigger();
    QWidget *panel = p.form->houseform()->panel(workspace::Panel::Knowledge);
    auto *title = panel->findChild<QLineEdit *>(QStringLiteral("csedit2"));
    QVERIFY(title);
    title->setFocus();
    for (int i = 0; i < 60; ++i)
        QTest::sendKeyEvent(QTest::Click, title, Qt::Key_unknown, QStringLiteral("房"), Qt::NoModifier);
    QCOMPARE(title->text().size(), 60);
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("Button9")), Qt::LeftButton);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.last()));
    QCOMPARE(db.scalar("select 标题 from cs"), QString(50, QChar(u'房')));

    QTest::keyClick(title, Qt::Key_F1);
    expectShown(QStringLiteral("articles"));
    const QString text = help::openGuide()->browser->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("只保存前 100 个字节")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("标题太长")));
}

// Each message the guide quotes (marked class="msg", and every row of a table of 提示) is a text the
// program says, so the guide cannot fall behind the program.
void HelpTest::quotedMessagesAreTheProgramsOwn()
{
    QStringList program;
    for (const QString &text : programTexts())
        program << openParts(text);
    const QRegularExpression marked(QStringLiteral("<span class=\"msg\">(.*?)</span>"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression tipRow(QStringLiteral("<tr><td>(.*?)</td>"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression tipTable(QStringLiteral("<table[^>]*>\\s*<tr><th>提示.*?</table>"), QRegularExpression::DotMatchesEverythingOption);
    int quotes = 0;
    QStringList missing;
    for (const help::Chapter &c : help::chapters()) {
        QFile file(QStringLiteral(":/help/%1.html").arg(c.id));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(file.readAll());
        for (auto t = tipTable.globalMatch(page); t.hasNext();)
            for (auto r = tipRow.globalMatch(t.next().captured(0)); r.hasNext();) {
                const QString cell = r.next().captured(1);
                QVERIFY2(cell.contains(QStringLiteral("class=\"msg\"")), qPrintable(c.id + QStringLiteral(": a 提示 not marked: ") + cell));
            }
        for (auto it = marked.globalMatch(page); it.hasNext();) {
            QString quote = QTextDocumentFragment::fromHtml(it.next().captured(1)).toPlainText();
            if (quote.startsWith(u'“') && quote.endsWith(u'”'))
                quote = quote.mid(1, quote.size() - 2);
            const QString wanted = openParts(quote);
            const bool found = std::any_of(program.cbegin(), program.cend(), [&](const QString &p) { return sameMessage(wanted, p); });
            if (!found)
                missing << c.id + QStringLiteral(": “") + quote + QStringLiteral("”");
            ++quotes;
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("the program never says:\n") + missing.join(u'\n')));
    QVERIFY(quotes > 50);
}

QTEST_MAIN(HelpTest)
#include "tst_help.moc"
