// The user guide as the operator reaches it: "系统帮助" and F1 open it at the chapter of the window
// in front; its pages name only pictures and chapters that exist; "关于..." names the database
// the program runs on.

#include "data/database.h"
#include "data/datamodule.h"
#include "data/version.h"
#include "help/aboutbox.h"
#include "help/guide.h"
#include "help/guidewindow.h"
#include "shell/mainfrm.h"
#include "shell/pass.h"
#include "support/testdb.h"
#include "ui/keyboard.h"
#include "ui/session.h"
#include "ui/style.h"
#include "workspace/housefrm.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

using shell::Tmainform;

namespace {

const QString kAdmin = QStringLiteral("系统管理员");

// The program after an administrator's login: the main window, then the data module.
struct Program {
    explicit Program(testing::TestDb &)
    {
        ui::session::setRole(QString());
        {
            shell::Tpasswordform login;
            login.show();
            login.ComboBox1->setEditText(kAdmin);
            login.Edit1->setText(testing::kAdminPassword);
            login.BitBtn1->click();
            if (login.result() != QDialog::Accepted)
                qFatal("the login was refused");
        }
        form = std::make_unique<Tmainform>();
        module = std::make_unique<data::TDataModule2>();
        form->setDataModule(module.get());
        form->show();
        QApplication::setActiveWindow(form.get());
    }
    ~Program()
    {
        delete help::openGuide();
        form.reset();
    }
    std::unique_ptr<Tmainform> form;
    std::unique_ptr<data::TDataModule2> module;
};

// Runs `act` on the modal dialog that the next step opens; rejects it afterwards so that a
// failing test cannot hang.
void onNextDialog(std::function<void(QDialog *)> act)
{
    QTimer::singleShot(0, [act = std::move(act)] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        act(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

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
    p.form->N10->trigger();
    QWidget *entry = p.form->houseform()->panel(workspace::Panel::Entry);
    auto *exportButton = entry->findChild<QPushButton *>(QStringLiteral("Button5"));
    QVERIFY(exportButton);
    bool guideUsable = false;
    onNextDialog([&](QDialog *dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("outform"));
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_F1);
        expectShown(QStringLiteral("exchange"));
        // The modal dialog does not block the guide: it belongs to the dialog.
        guideUsable = help::openGuide()->window()->parentWidget() == dialog;
    });
    exportButton->click();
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
    QString database, engine, schema, program;
    onNextDialog([&](QDialog *dialog) {
        auto *about = qobject_cast<help::Taboutform *>(dialog);
        QVERIFY(about);
        database = about->databaseLabel->text();
        engine = about->engineLabel->text();
        schema = about->schemaLabel->text();
        program = about->programLabel->text();
        about->okButton->click();
    });
    p.form->N22->trigger();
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

QTEST_MAIN(HelpTest)
#include "tst_help.moc"
