/*
 * Derives plain names from captions and gives them to input controls and menu items for screen
 * readers. labelFor() names a control once, from its label. For menus, a factory registered with
 * QAccessible wraps an action in an interface that stores no menu state: it asks the action, and
 * the menu or bar found by owner(), at each call. Both ways share accessibleText(), so captions
 * are cleaned by the same rules.
 */
#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>
#include <QWindow>

namespace ui {

QString accessibleText(const QString &caption)
{
    // The order matters: the bracketed key is found by its '&', so it goes before the '&' marks
    // do, and blanks go before the colons so that a colon followed by a blank still ends the text.
    // "修改(&M)： " becomes "修改： ", then "修改：", then "修改".
    QString t = caption;
    // An access key written after the caption, "修改(&M)", is no part of the name.
    static const QRegularExpression accessKey(QStringLiteral("\\(&[^&)]\\)"));
    t.remove(accessKey);
    t.remove(QLatin1Char('&'));
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x3000));
    while (t.endsWith(QChar(0xFF1A)) || t.endsWith(QLatin1Char(':')))
        t.chop(1);
    return t;
}

// The name is copied at this moment; a later change of the label's text needs another call.
void labelFor(QLabel *label, QWidget *control)
{
    label->setBuddy(control);
    control->setAccessibleName(accessibleText(label->text()));
}

namespace {

// A menu title or menu item as screen readers meet it: what Qt's own menu item tells, but named
// by its caption without the access key. The menu or menu bar it stands in is looked up at each
// question: an item may stand in a context menu made afresh each time.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit MenuItemAccessible(QAction *action) : m_action(action) {}

    // Turns false once the action is destroyed or stands in no menu or menu bar.
    bool isValid() const override { return m_action && owner(); }
    QObject *object() const override { return m_action; }
    QWindow *window() const override
    {
        const QWidget *w = owner();
        if (!w)
            return nullptr;
        if (QWindow *own = w->windowHandle())
            return own;
        // A menu bar inside a window usually has no native window of its own, so the nearest
        // native parent's is told.
        const QWidget *native = w->nativeParentWidget();
        return native ? native->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(owner()); }
    QAccessibleInterface *child(int index) const override
    {
        // The one possible child is the submenu, at index 0; childCount() and indexOfChild() keep
        // to the same rule.
        return index == 0 && m_action && m_action->menu() ? QAccessible::queryAccessibleInterface(m_action->menu()) : nullptr;
    }
    int childCount() const override { return m_action && m_action->menu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && m_action && m_action->menu() && child->object() == m_action->menu() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *menu = child(0);
        return menu && menu->rect().contains(x, y) ? menu : nullptr;
    }
    QAccessible::Role role() const override
    {
        return m_action && m_action->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QRect rect() const override
    {
        QWidget *w = owner();
        QRect r;
        if (auto *bar = qobject_cast<QMenuBar *>(w))
            r = bar->actionGeometry(m_action);
        else if (auto *menu = qobject_cast<QMenu *>(w))
            r = menu->actionGeometry(m_action);
        // actionGeometry() counts from the menu's own corner, while accessibility wants screen
        // coordinates. Without an owner the rectangle stays empty.
        return w ? r.translated(w->mapToGlobal(QPoint(0, 0))) : r;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        QWidget *w = owner();
        if (!m_action || !w)
            return s;
        if (!w->isVisible())
            s.invisible = true;
        if (auto *bar = qobject_cast<QMenuBar *>(w); bar && bar->activeAction() == m_action)
            s.focused = true;
        if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->activeAction() == m_action)
            s.focused = true;
        if (w->style()->styleHint(QStyle::SH_Menu_MouseTracking))
            s.hotTracked = true;
        if (m_action->isSeparator() || !m_action->isEnabled())
            s.disabled = true;
        s.checkable = m_action->isCheckable();
        s.checked = m_action->isChecked();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!m_action)
            return {};
        switch (t) {
        case QAccessible::Name: return accessibleText(m_action->text());
        // A shortcut wins over the access key: "系统管理(&S)" without a shortcut gives Alt+S, and a
        // caption with neither gives an empty string.
        case QAccessible::Accelerator: {
            if (!m_action->shortcut().isEmpty())
                return m_action->shortcut().toString(QKeySequence::NativeText);
            const QKeySequence key = QKeySequence::mnemonic(m_action->text());
            return key.isEmpty() ? QString() : key.toString(QKeySequence::NativeText);
        }
        default: return {};
        }
    }
    // The name follows the caption, so a name set from outside is ignored.
    void setText(QAccessible::Text, const QString &) override {}
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt reaches actionNames() and doAction() through this cast; without it the item would
        // offer no actions.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!m_action || m_action->isSeparator())
            return {};
        // An item with a submenu offers to show it, a plain one to be pressed, and a separator
        // nothing.
        return {m_action->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString &name) override
    {
        if (!m_action || !m_action->isEnabled())
            return;
        if (name == pressAction()) {
            m_action->trigger();
        } else if (name == showMenuAction()) {
            // Works as a toggle: a submenu already open is hidden, otherwise the item is made the
            // active one of its bar or menu.
            if (m_action->menu() && m_action->menu()->isVisible())
                m_action->menu()->hide();
            else if (auto *bar = qobject_cast<QMenuBar *>(owner()))
                bar->setActiveAction(m_action);
            else if (auto *menu = qobject_cast<QMenu *>(owner()))
                menu->setActiveAction(m_action);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // The menu bar or menu the item stands in: the one shown, else any.
    QWidget *owner() const
    {
        if (!m_action)
            return nullptr;
        QWidget *any = nullptr;
        // One action can stand in several widgets, such as a menu and a tool bar. Others than
        // menus and menu bars are skipped; a visible one is returned at once, and the first hidden
        // one is kept as the fallback.
        for (QObject *o : m_action->associatedObjects()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (!qobject_cast<QMenu *>(w) && !qobject_cast<QMenuBar *>(w))
                continue;
            if (w->isVisible())
                return w;
            if (!any)
                any = w;
        }
        return any;
    }

    // A screen reader may hold this interface longer than the action lives; the pointer then turns
    // null, which the methods test before using it.
    QPointer<QAction> m_action;
};

// Null leaves the object to Qt's other factories. An action standing in at least one menu or menu
// bar gets the wrapper, even if a tool bar shows it too; QAccessible takes ownership of the new
// interface.
QAccessibleInterface *menuItemFactory(const QString &className, QObject *object)
{
    auto *action = className == QLatin1String("QAction") || qobject_cast<QAction *>(object) ? qobject_cast<QAction *>(object) : nullptr;
    if (!action)
        return nullptr;
    for (QObject *o : action->associatedObjects())
        if (qobject_cast<QMenu *>(o) || qobject_cast<QMenuBar *>(o))
            return new MenuItemAccessible(action);
    return nullptr; // a tool bar's or a widget's own: told by its button, as Qt tells it
}

} // namespace

void nameMenuItemsByTheirCaption()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(menuItemFactory);
}

} // namespace ui
