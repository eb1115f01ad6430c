#include "ui/keyboard.h"

#include "ui/accessibility.h"
#include "ui/dbcontrols.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

namespace ui {

namespace {

bool isEnter(const QKeyEvent *e)
{
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// The control that owns a line edit: the combo box or spin box around it, or the edit itself.
QWidget *owner(QWidget *w)
{
    QWidget *p = w->parentWidget();
    if (p && (qobject_cast<QComboBox *>(p) || qobject_cast<QAbstractSpinBox *>(p)))
        return p;
    return w;
}

class EnterFilter : public QObject {
public:
    EnterFilter(QObject *parent, std::optional<KeyFilter> keys) : QObject(parent), m_keys(keys) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        if (isEnter(key)) {
            focusNextControl(owner(widget));
            return true;
        }
        if (!m_keys || key->text().isEmpty())
            return false;
        for (QChar c : key->text()) {
            if (c.unicode() < 32)
                continue; // control characters pass: Backspace, Ctrl+V, ...
            if (c >= u'0' && c <= u'9')
                continue;
            if (*m_keys == KeyFilter::Decimal && c == u'.' && !currentText(widget).contains(u'.'))
                continue;
            return true; // discarded
        }
        return false;
    }

private:
    static QString currentText(QWidget *w)
    {
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            return edit->text();
        if (auto *combo = qobject_cast<QComboBox *>(w))
            return combo->currentText();
        return {};
    }
    std::optional<KeyFilter> m_keys;
};

// Application-wide: a key press of Enter or Return that reaches the focused push or tool button
// clicks it, before the button or its dialog sees the key.
class ButtonEnterRule : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (!isEnter(key) || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button))
            return false;
        if (button->window()->focusWidget() != button || !button->isEnabled())
            return false; // the key is passing up from a child, or the button cannot be pressed
        if (!key->isAutoRepeat())
            button->click(); // holding the key down presses once
        return true;
    }
};

void install(QWidget *control, std::optional<KeyFilter> keys)
{
    auto *filter = new EnterFilter(control, keys);
    control->installEventFilter(filter);
    if (auto *combo = qobject_cast<QComboBox *>(control); combo && combo->lineEdit())
        combo->lineEdit()->installEventFilter(filter);
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(control))
        for (QLineEdit *edit : spin->findChildren<QLineEdit *>())
            edit->installEventFilter(filter);
}

// A control that Tab stops at in the window of `in`.
bool isTabStop(const QWidget *w, const QWidget *in)
{
    return !w->isWindow() && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(in->window())
           && !w->focusProxy() && w->window() == in->window();
}

} // namespace

void focusNextControl(QWidget *from)
{
    QWidget *w = from;
    for (;;) {
        w = w->nextInFocusChain();
        if (!w || w == from)
            return;
        if (isTabStop(w, from) && !qobject_cast<QCheckBox *>(w)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void focusFirstControl(QWidget *container)
{
    // The tab order is one chain through the window: its first stop inside the container.
    QWidget *w = container;
    for (;;) {
        w = w->nextInFocusChain();
        if (!w || w == container)
            return;
        if (container->isAncestorOf(w) && isTabStop(w, container) && !qobject_cast<QTabBar *>(w)) {
            w->setFocus(Qt::TabFocusReason);
            if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->lineEdit())
                combo->lineEdit()->selectAll();
            return;
        }
    }
}

void enterMovesFocus(QWidget *control)
{
    install(control, std::nullopt);
}

void filterKeys(QWidget *control, KeyFilter filter)
{
    install(control, filter);
}

void enterPressesFocusedButton()
{
    static QPointer<ButtonEnterRule> rule; // one per application object
    if (rule || !qApp)
        return;
    rule = new ButtonEnterRule(qApp);
    qApp->installEventFilter(rule);
}

void pressOnEnter(QPushButton *button)
{
    button->setAutoDefault(true);
    enterPressesFocusedButton();
}

QPushButton *commandButton(QWidget *parent, const char *objectName, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setAccessibleName(accessibleText(caption));
    b->setMinimumWidth(76);
    pressOnEnter(b);
    return b;
}

DatePicker::DatePicker(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy/M/d"));
    setMinimumDate(QDate(1899, 12, 30));
    setDate(QDate::currentDate());
    typeDatesExactly(this); // a typed date is that date or refused
}

} // namespace ui
