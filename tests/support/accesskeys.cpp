#include "support/accesskeys.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QCalendarWidget>
#include <QLabel>
#include <QMap>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTabBar>
#include <QWidget>
#include <algorithm>

namespace testing {

namespace {

// Parts Qt builds itself: tab scroll arrows, the calendar's month buttons, a table's corner, a
// subwindow's own menu, the tool bar's extension.
bool isQtsOwn(const QObject *o)
{
    // Compared by class name because this class is private to Qt and has no public header to cast
    // with.
    if (o->inherits("QTableCornerButton"))
        return true;
    if (qobject_cast<const QMenu *>(o) && qobject_cast<const QMdiSubWindow *>(o->parent()))
        return true;
    if (o->objectName().startsWith(QLatin1String("qt_")))
        return true;
    // Looks through all ancestors, since such buttons may sit several levels below the tab bar or
    // calendar.
    for (const QObject *p = o->parent(); p; p = p->parent())
        if (qobject_cast<const QTabBar *>(p) || qobject_cast<const QCalendarWidget *>(p))
            return true;
    return false;
}

// A caption in words: a picture made of signs ("▶|") is not.
bool isWords(const QString &caption)
{
    // One letter of any script is enough, so Chinese captions count; an empty caption or one of
    // digits only does not.
    return std::any_of(caption.begin(), caption.end(), [](QChar c) { return c.isLetter(); });
}

QString nameOf(const QObject *o, const QString &caption)
{
    // Objects without a name are reported by class, for example QAction “&Open”.
    const QString name = o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
    return QStringLiteral("%1 “%2”").arg(name, caption);
}

// Keys that reach more than one of their takers.
void clashes(const QMap<QChar, QStringList> &takers, const QString &where, QStringList &faults)
{
    // A map iterates in key order, so the faults come out sorted by key. Two buttons “&Save” and
    // “&Send” both stand under S and give one line naming both.
    for (auto it = takers.begin(); it != takers.end(); ++it)
        if (it.value().size() > 1)
            faults << QStringLiteral("%1: Alt+%2 reaches %3").arg(where, QString(it.key()), it.value().join(QStringLiteral(", ")));
}

// Screen readers say a menu title's or menu item's caption, not the key after it: the name its
// menu bar or menu `owner` tells for it.
void checkSpoken(const QString &where, QWidget *owner, const QAction *a, QChar key, QStringList &faults)
{
    QAccessibleInterface *menu = owner ? QAccessible::queryAccessibleInterface(owner) : nullptr;
    const QAccessibleInterface *item = menu ? menu->child(int(owner->actions().indexOf(a))) : nullptr;
    const QString spoken = item ? item->text(QAccessible::Name) : QString();
    if (spoken.contains(QStringLiteral("(%1)").arg(key)) || spoken.contains(QLatin1Char('&')))
        faults << QStringLiteral("%1: %2 is named “%3”").arg(where, nameOf(a, a->text()), spoken);
}

// The items of a menu, or of a context menu made from a control's actions (`owner` null).
void checkMenu(const QString &where, QWidget *owner, const QList<QAction *> &actions, QStringList &faults)
{
    QMap<QChar, QStringList> takers;
    for (const QAction *a : actions) {
        if (a->isSeparator() || !a->isVisible() || !isWords(a->text()))
            continue;
        const QChar key = accessKey(a->text());
        if (key.isNull()) {
            faults << QStringLiteral("%1: %2 has no access key").arg(where, nameOf(a, a->text()));
        } else {
            takers[key] << nameOf(a, a->text());
            checkSpoken(where, owner, a, key, faults);
        }
    }
    clashes(takers, where, faults);
}

} // namespace

QChar accessKey(const QString &caption)
{
    // Stopping one short of the end keeps caption[i + 1] in range and ignores a lone “&” at the
    // end. In “A && &B” the pair at 2 and 3 is skipped, and the “&” at 5 gives B.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i; // "&&" is an ampersand
            continue;
        }
        // Upper case makes “&s” and “&S” the same key, so they are found as a clash.
        return caption[i + 1].toUpper();
    }
    // A null QChar means no key; callers test it with isNull().
    return {};
}

QStringList accessKeyFaults(QWidget *window)
{
    QStringList faults;
    const QString where = window->objectName();
    QMap<QChar, QStringList> takers; // the keys of the controls shown together in the window
    for (const QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (b->window() != window || isQtsOwn(b) || !isWords(b->text()))
            continue;
        const QChar key = accessKey(b->text());
        if (key.isNull())
            faults << QStringLiteral("%1: %2 has no access key").arg(where, nameOf(b, b->text()));
        else if (b->isVisibleTo(window))
            takers[key] << nameOf(b, b->text());
        // Screen readers say the caption, not the key after it.
        const QAccessibleInterface *told = QAccessible::queryAccessibleInterface(const_cast<QAbstractButton *>(b));
        const QString spoken = told ? told->text(QAccessible::Name) : QString();
        if (!key.isNull() && spoken.contains(QStringLiteral("(%1)").arg(key)))
            faults << QStringLiteral("%1: %2 is named “%3”").arg(where, nameOf(b, b->text()), spoken);
    }
    for (const QLabel *l : window->findChildren<QLabel *>())
        if (l->window() == window && l->buddy() && l->isVisibleTo(window) && !accessKey(l->text()).isNull())
            takers[accessKey(l->text())] << nameOf(l, l->text());

    QSet<const QMenu *> menus;
    for (QMenuBar *bar : window->findChildren<QMenuBar *>()) {
        if (bar->window() != window || !bar->isVisibleTo(window))
            continue;
        for (QAction *a : bar->actions()) {
            if (a->isSeparator() || !a->isVisible() || !isWords(a->text()))
                continue;
            const QChar key = accessKey(a->text());
            if (key.isNull()) {
                faults << QStringLiteral("%1: menu title %2 has no access key").arg(where, nameOf(a, a->text()));
            } else {
                takers[key] << nameOf(a, a->text());
                checkSpoken(where, bar, a, key, faults);
            }
        }
    }
    clashes(takers, where, faults);

    for (QMenu *menu : window->findChildren<QMenu *>())
        if (!isQtsOwn(menu) && !menus.contains(menu)) {
            menus.insert(menu);
            checkMenu(where + QLatin1Char('/') + nameOf(menu, menu->title()), menu, menu->actions(), faults);
        }
    // A context menu made of a control's own actions (a grid's: save as spreadsheet, sort).
    for (const QWidget *w : window->findChildren<QWidget *>())
        if (w->window() == window && w->contextMenuPolicy() == Qt::ActionsContextMenu && !isQtsOwn(w))
            checkMenu(where + QLatin1Char('/') + nameOf(w, QStringLiteral("context menu")), nullptr, w->actions(), faults);
    return faults;
}

} // namespace testing
