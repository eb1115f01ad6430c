/*
 * Shows the guide's chapters in a text browser beside a contents list, with search, zoom and
 * history. The browser's source decides which chapter is current: the list, showChapter(),
 * findNext() and links all change it, and sourceChanged then moves the list's selection and fits
 * the pictures. showGuide() keeps its window in g_guide and creates it, reuses it or moves it to
 * another owner. Closing the window deletes it, and the next request makes a new one.
 */
#include "help/guidewindow.h"

#include "help/guide.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace help {

namespace {

// The tip is also the accessible name, so a screen reader gets the plain word and its key instead
// of a caption with an arrow and an & mark.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &tip)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// Becomes null by itself when the window is deleted, whether by closing or along with its owner.
QPointer<GuideWindow> g_guide;

// Screen readers take a plain widget for a filler inside another window: the guide is a window
// of its own, named by its title.
QAccessibleInterface *guideAccessible(const QString &className, QObject *object)
{
    // Compared with the class name Qt records, namespace included: renaming either must be
    // followed here. Null leaves the object to Qt's other factories.
    if (className == QLatin1String("help::GuideWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

// The page's own name of a picture, kept while a smaller copy is shown in its place.
constexpr int kPictureSource = QTextFormat::UserProperty + 1;

// The document may hold a picture as an image, a pixmap or encoded bytes, and the bytes are
// decoded here. Anything else gives a null image, which fitPictures() skips.
QImage imageOf(const QVariant &resource)
{
    if (resource.canConvert<QImage>() && !resource.value<QImage>().isNull())
        return resource.value<QImage>();
    if (resource.canConvert<QPixmap>())
        return resource.value<QPixmap>().toImage();
    return QImage::fromData(resource.toByteArray());
}

// A picture is shown at most as wide as the page leaves room for, in its own proportions and
// smoothly scaled, so the text in a screenshot stays readable; a smaller one keeps its size.
void fitPictures(QTextBrowser *browser)
{
    QTextDocument *doc = browser->document();
    // Room for the vertical scroll bar too: the pictures themselves may make it appear, after
    // which the viewport is narrower than when they were fitted.
    const QScrollBar *bar = browser->verticalScrollBar();
    // A visible bar has already narrowed the viewport, so only a hidden one is subtracted.
    const int barRoom = bar->isVisibleTo(browser) ? 0 : bar->sizeHint().width();
    // A viewport of 640 with a hidden bar of 16 and a margin of 4 leaves 640 - 16 - 8 - 4 = 612.
    const int room = browser->viewport()->width() - barRoom - int(2 * doc->documentMargin()) - 4;
    if (room <= 0)
        return;
    QTextCursor cursor(doc);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            // After an earlier fit name() is that of the scaled copy. Going back to the page's own
            // name makes each fit start from the full picture instead of shrinking a shrunken one.
            const QString source = image.hasProperty(kPictureSource) ? image.stringProperty(kPictureSource) : image.name();
            const QImage natural = imageOf(doc->resource(QTextDocument::ImageResource, QUrl(source)));
            if (natural.isNull())
                continue;
            // A picture that fits gets its own name back, so widening the window restores the
            // original.
            QString shown = source;
            if (natural.width() > room) {
                // A name of its own that no page resolves against its address.
                const QUrl scaled(QStringLiteral("scaled:%1?width=%2").arg(source).arg(room));
                shown = scaled.toString();
                // The width is part of the name, so each width has its own copy, and one made
                // earlier for the same width is used again.
                if (!doc->resource(QTextDocument::ImageResource, scaled).isValid())
                    doc->addResource(QTextDocument::ImageResource, scaled,
                                     natural.scaledToWidth(room, Qt::SmoothTransformation));
            }
            // Changing a format lays the page out anew, which can resize the viewport and lead
            // back here through eventFilter(). Leaving a picture that already has the right name
            // lets that come to rest.
            if (shown == image.name())
                continue;
            image.setProperty(kPictureSource, source);
            image.setName(shown);
            // A size given by the page would stretch the copy; without it the picture's own size
            // counts.
            image.clearProperty(QTextFormat::ImageWidth);
            image.clearProperty(QTextFormat::ImageHeight);
            // Selects exactly this fragment, so the new format does not touch the text around it.
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

} // namespace

GuideWindow::GuideWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    // The static installs the factory once per program, however many guide windows are opened.
    static const bool describedAsWindow = (QAccessible::installFactory(guideAccessible), true);
    Q_UNUSED(describedAsWindow);
    setObjectName(QStringLiteral("helpwindow"));
    setWindowTitle(QStringLiteral("中介管理系统 用户指南"));
    setAttribute(Qt::WA_DeleteOnClose);

    backButton = toolButton(this, "helpBack", QStringLiteral("◀ 后退(&B)"), QStringLiteral("后退（Alt+←）"));
    forwardButton = toolButton(this, "helpForward", QStringLiteral("前进(&F) ▶"), QStringLiteral("前进（Alt+→）"));
    zoomInButton = toolButton(this, "helpZoomIn", QStringLiteral("放大(&I)"), QStringLiteral("放大文字（Ctrl++）"));
    zoomOutButton = toolButton(this, "helpZoomOut", QStringLiteral("缩小(&O)"), QStringLiteral("缩小文字（Ctrl+-）"));
    auto *searchLabel = new QLabel(QStringLiteral("查找："), this);
    searchBox = new QLineEdit(this);
    searchBox->setObjectName(QStringLiteral("helpSearch"));
    searchBox->setPlaceholderText(QStringLiteral("输入要找的字，按回车"));
    searchBox->setClearButtonEnabled(true);
    // The buddy label gives the search box its name for screen readers.
    searchLabel->setBuddy(searchBox);
    searchNote = new QLabel(this);
    searchNote->setObjectName(QStringLiteral("helpSearchNote"));

    auto *bar = new QHBoxLayout;
    bar->addWidget(backButton);
    bar->addWidget(forwardButton);
    bar->addSpacing(12);
    bar->addWidget(zoomOutButton);
    bar->addWidget(zoomInButton);
    bar->addSpacing(12);
    bar->addWidget(searchLabel);
    bar->addWidget(searchBox, 1);
    bar->addWidget(searchNote);

    contents = new QListWidget(this);
    contents->setObjectName(QStringLiteral("helpContents"));
    contents->setAccessibleName(QStringLiteral("目录"));
    for (const Chapter &c : chapters()) {
        auto *item = new QListWidgetItem(chapterTitle(c.id), contents);
        // Titles are only for display; the code finds a chapter through the id kept here.
        item->setData(Qt::UserRole, c.id);
    }
    browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("helpBrowser"));
    browser->setAccessibleName(QStringLiteral("指南内容"));
    browser->setOpenExternalLinks(false);

    auto *split = new QSplitter(this);
    split->addWidget(contents);
    split->addWidget(browser);
    // Extra width goes to the page, while the contents list keeps its own.
    split->setStretchFactor(1, 1);
    split->setSizes({220, 640});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(split, 1);

    // There is no history yet; the browser's signals below switch the buttons on and off from
    // here.
    backButton->setEnabled(false);
    forwardButton->setEnabled(false);
    connect(backButton, &QToolButton::clicked, browser, &QTextBrowser::backward);
    connect(forwardButton, &QToolButton::clicked, browser, &QTextBrowser::forward);
    connect(browser, &QTextBrowser::backwardAvailable, backButton, &QToolButton::setEnabled);
    connect(browser, &QTextBrowser::forwardAvailable, forwardButton, &QToolButton::setEnabled);
    connect(zoomInButton, &QToolButton::clicked, this, [this] {
        // m_zoom counts the steps taken, which limits the text to 8 steps up and 3 down. Both
        // handlers must change it together with the browser.
        if (m_zoom < 8) {
            browser->zoomIn(1);
            ++m_zoom;
        }
    });
    connect(zoomOutButton, &QToolButton::clicked, this, [this] {
        if (m_zoom > -3) {
            browser->zoomOut(1);
            --m_zoom;
        }
    });
    // The keys click the button instead of calling the browser, so a disabled button also disables
    // its key.
    auto shortcut = [this](const QKeySequence &keys, QToolButton *button) {
        auto *s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, button, &QToolButton::click);
    };
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Left), backButton);
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Right), forwardButton);
    shortcut(QKeySequence::ZoomIn, zoomInButton);
    // On many keyboards plus is Shift with the equals key; this accepts it without Shift.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), zoomInButton);
    shortcut(QKeySequence::ZoomOut, zoomOutButton);
    auto *findKey = new QShortcut(QKeySequence::Find, this);
    connect(findKey, &QShortcut::activated, this, [this] {
        searchBox->setFocus();
        searchBox->selectAll();
    });

    connect(contents, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        // `item` can be null. The comparison keeps the chapter already on show from loading again
        // and losing its place.
        if (item && item->data(Qt::UserRole).toString() != currentChapter())
            browser->setSource(chapterUrl(item->data(Qt::UserRole).toString()));
    });
    connect(browser, &QTextBrowser::sourceChanged, this, &GuideWindow::followBrowser);
    // The scaled pictures belong to the page just left, so each new page has to be fitted afresh.
    connect(browser, &QTextBrowser::sourceChanged, this, [this] { fitPictures(browser); });
    // The viewport is watched rather than the window, because the splitter and the scroll bar
    // change its width too.
    browser->viewport()->installEventFilter(this);
    connect(searchBox, &QLineEdit::textChanged, this, &GuideWindow::filterContents);
    connect(searchBox, &QLineEdit::returnPressed, this, &GuideWindow::findNext);

    resize(900, 640);
}

bool GuideWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == browser->viewport() && event->type() == QEvent::Resize)
        fitPictures(browser);
    // The event is passed on, so the browser still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// An unknown or empty id, such as chapterFor() gives for an unnamed window, opens the first
// chapter. A chapter already on show is left alone, with its scroll position.
void GuideWindow::showChapter(const QString &id)
{
    const QString target = chapter(id) ? id : chapters().constFirst().id;
    if (target != currentChapter())
        browser->setSource(chapterUrl(target));
}

// Empty until a first page is set, and for an address that is no chapter.
QString GuideWindow::currentChapter() const
{
    return chapterOf(browser->source());
}

void GuideWindow::followBrowser(const QUrl &url)
{
    const QString id = chapterOf(url);
    for (int i = 0; i < contents->count(); ++i) {
        if (contents->item(i)->data(Qt::UserRole).toString() == id) {
            // Without the block, the selection made here would be handled as a choice by the
            // operator.
            const QSignalBlocker block(contents);
            contents->setCurrentRow(i);
        }
    }
}

// Items are hidden, not removed, so emptying the box brings back the whole list in its order.
void GuideWindow::filterContents(const QString &text)
{
    const QString wanted = text.trimmed();
    int shown = 0;
    for (int i = 0; i < contents->count(); ++i) {
        QListWidgetItem *item = contents->item(i);
        // The title is tested first; the page is read and parsed only when the title does not
        // match.
        const bool holds = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive)
                           || chapterText(item->data(Qt::UserRole).toString()).contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!holds);
        shown += holds ? 1 : 0;
    }
    // The typed text is inserted last: a "%1" in it would otherwise be taken for a place to fill.
    searchNote->setText(wanted.isEmpty() ? QString()
                        : shown ? QStringLiteral("%1 章含有“%2”").arg(shown).arg(wanted)
                                : QStringLiteral("没有一章含有“%1”").arg(wanted));
}

// Searches on from the cursor, then through the following chapters, and returns whether something
// was found. Repeated calls therefore walk through the matches one by one.
bool GuideWindow::findNext()
{
    const QString wanted = searchBox->text().trimmed();
    if (wanted.isEmpty())
        return false;
    if (browser->find(wanted))
        return true;
    // On to the next chapter that holds it, around to this one's start.
    const QList<Chapter> &all = chapters();
    // Stays 0 when the page on show is no chapter.
    int here = 0;
    for (int i = 0; i < all.size(); ++i)
        if (all[i].id == currentChapter())
            here = i;
    // The last step comes back to the present chapter, which covers matches above the cursor. With
    // 12 chapters and `here` at 10 the order is 11, 0, 1 and so on up to 10.
    for (int step = 1; step <= all.size(); ++step) {
        const QString id = all[(here + step) % all.size()].id;
        // Testing the text first avoids showing pages that do not hold it.
        if (!chapterText(id).contains(wanted, Qt::CaseInsensitive))
            continue;
        if (id != currentChapter())
            browser->setSource(chapterUrl(id));
        // find() only looks forward, so on the present page it would miss what lies above the
        // cursor.
        browser->moveCursor(QTextCursor::Start);
        if (browser->find(wanted))
            return true;
    }
    searchNote->setText(QStringLiteral("没有一章含有“%1”").arg(wanted));
    return false;
}

// Reuses the open guide if there is one. `from` may be null; without a modal dialog the guide then
// has no owner.
GuideWindow *showGuide(const QString &chapterId, QWidget *from)
{
    // A modal dialog blocks every window but its own: the guide then opens as the dialog's.
    // Otherwise it belongs to the window that asks for it, and closes with the main window.
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner && from)
        owner = from->window();
    // When the request comes from the guide itself it keeps its present owner, as a window cannot
    // be its own parent.
    if (g_guide && owner == g_guide.data())
        owner = g_guide->parentWidget();
    if (g_guide && g_guide->parentWidget() != owner) {
        // setParent() hides the window and can lose its place, so the geometry is put back here
        // and show() follows below.
        const QRect place = g_guide->geometry();
        g_guide->setParent(owner, Qt::Window);
        g_guide->setGeometry(place);
    }
    if (!g_guide)
        g_guide = new GuideWindow(owner);
    g_guide->showChapter(chapterId);
    g_guide->show();
    // show() alone does not bring forward a guide that is already open behind other windows.
    g_guide->raise();
    g_guide->activateWindow();
    return g_guide;
}

// Null when no guide exists; unlike showGuide(), this does not create one.
GuideWindow *openGuide()
{
    return g_guide.data();
}

} // namespace help
