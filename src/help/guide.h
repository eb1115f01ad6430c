#pragma once
// The user guide's chapters: each is one HTML page in the program's resources (":/help/<id>.html",
// its pictures under ":/help/pictures/"), and names the windows whose F1 opens it.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace help {

struct Chapter {
    QString id;          // the page ":/help/<id>.html"
    QStringList windows; // object names of the windows, panels and dialogs this chapter explains
};

// Every chapter, in the order of the contents list.
const QList<Chapter> &chapters();
const Chapter *chapter(const QString &id);

// The page of a chapter, for the text browser.
QUrl chapterUrl(const QString &id);
// The chapter of a page the browser shows, empty for any other address.
QString chapterOf(const QUrl &url);
// The page's <title>, as the contents list shows it.
QString chapterTitle(const QString &id);
// The page's text without markup, for searching.
QString chapterText(const QString &id);

// The chapter explaining what `widget` shows: the innermost of the widget and its parents inside
// its window that a chapter names; else a shown panel of that window that a chapter names; else
// the window itself. Empty when none is named.
QString chapterFor(const QWidget *widget);

} // namespace help
