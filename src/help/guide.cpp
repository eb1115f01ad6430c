/*
 * Holds the guide's list of chapters and answers lookups on it: from id to page address and back,
 * from id to title and plain text, and from a widget to the chapter that explains it. The first
 * call of chapters() registers the compiled-in pages, so it has to come before any page is read.
 * An id without a page yields itself as title and an empty text.
 */
#include "help/guide.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextDocument>
#include <QWidget>

// The pages live in this static library: its resources are registered by name.
static void registerGuideResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside `help`.
    Q_INIT_RESOURCE(guide);
}

namespace help {

// Chapters with an empty window list, such as "backup", are not found by chapterFor(); they open
// from the contents or a link.
const QList<Chapter> &chapters()
{
    // The initializer of the static runs once, on the first call; the comma operator only supplies
    // the value to store.
    static const bool registered = (registerGuideResources(), true);
    Q_UNUSED(registered);
    // A new chapter is one line here and its page (with its pictures) in guide.qrc.
    static const QList<Chapter> list = {
        {QStringLiteral("start"), {QStringLiteral("mainform"), QStringLiteral("helpwindow"), QStringLiteral("aboutform")}},
        {QStringLiteral("login"), {QStringLiteral("passwordform"), QStringLiteral("changeuserform"), QStringLiteral("changepasswordform")}},
        {QStringLiteral("entry"), {QStringLiteral("inputpanel")}},
        {QStringLiteral("search"), {QStringLiteral("searchpanel")}},
        {QStringLiteral("exchange"), {QStringLiteral("outform"), QStringLiteral("inputform")}},
        {QStringLiteral("deals"), {QStringLiteral("successpanel"), QStringLiteral("TbuyForm"), QStringLiteral("ThireForm")}},
        {QStringLiteral("statistics"), {QStringLiteral("planpanel")}},
        {QStringLiteral("printing"), {QStringLiteral("printpanel"), QStringLiteral("previewwindow")}},
        {QStringLiteral("articles"), {QStringLiteral("cs"), QStringLiteral("fg")}},
        {QStringLiteral("customers"), {QStringLiteral("customerpanel"), QStringLiteral("matchcustomerform")}},
        {QStringLiteral("backup"), {}},
        {QStringLiteral("server"), {}},
    };
    return list;
}

// The pointer leads into the static list and stays valid while the program runs.
const Chapter *chapter(const QString &id)
{
    for (const Chapter &c : chapters())
        if (c.id == id)
            return &c;
    return nullptr;
}

QUrl chapterUrl(const QString &id)
{
    return QUrl(QStringLiteral("qrc:/help/%1.html").arg(id));
}

// Reverses chapterUrl(): qrc:/help/login.html gives "login", while a picture or an unlisted page
// gives an empty string. An anchor is not part of path(), so a link into the middle of a chapter
// still counts as that chapter.
QString chapterOf(const QUrl &url)
{
    // A new chapter id must keep to these characters; one with a capital letter would not be
    // recognised.
    static const QRegularExpression page(QStringLiteral("^/help/([a-z0-9_-]+)\\.html$"));
    const QRegularExpressionMatch m = page.match(url.path());
    if (url.scheme() != QLatin1String("qrc") || !m.hasMatch() || !chapter(m.captured(1)))
        return {};
    return m.captured(1);
}

namespace {

QString pageSource(const QString &id)
{
    chapters(); // registers the resources
    // QFile takes the ":/" form of a resource path; the browser's address needs "qrc:/".
    QFile file(QStringLiteral(":/help/%1.html").arg(id));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

const Chapter *namedChapter(const QWidget *w)
{
    const QString name = w->objectName();
    if (name.isEmpty())
        return nullptr;
    // Names must match exactly, including case; the first chapter that lists the name wins.
    for (const Chapter &c : chapters())
        if (c.windows.contains(name))
            return &c;
    return nullptr;
}

} // namespace

QString chapterTitle(const QString &id)
{
    // The lazy match stops at the first closing tag, and the option lets a title run over several
    // lines.
    static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = title.match(pageSource(id));
    return m.hasMatch() ? m.captured(1).trimmed() : id;
}

// Parses the whole page on each call and keeps nothing.
QString chapterText(const QString &id)
{
    QTextDocument document;
    document.setHtml(pageSource(id));
    return document.toPlainText();
}

// The window comes last because its own name would hide the panel: focus in a field of
// customerpanel gives "customers", not the "start" of mainform around it.
QString chapterFor(const QWidget *widget)
{
    if (!widget)
        return {};
    const QWidget *window = widget->window();
    // The innermost named part around the widget, below its window.
    for (const QWidget *w = widget; w && w != window; w = w->parentWidget())
        if (const Chapter *c = namedChapter(w))
            return c->id;
    // A panel the window shows (the workspace's current panel while the focus is on its tool bar).
    const QList<QWidget *> parts = window->findChildren<QWidget *>();
    // findChildren() also returns the contents of dialogs owned by this window; comparing window()
    // leaves those out.
    for (const QWidget *w : parts)
        if (w->isVisible() && w->window() == window)
            if (const Chapter *c = namedChapter(w))
                return c->id;
    if (const Chapter *c = namedChapter(window))
        return c->id;
    return {};
}

} // namespace help
