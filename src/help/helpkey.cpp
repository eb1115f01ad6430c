#include "help/helpkey.h"

#include "help/guide.h"
#include "help/guidewindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace help {

namespace {

// Watches key presses of the whole program: a modal dialog's too, where a shortcut of the main
// window would not fire.
class HelpKey : public QObject {
public:
    explicit HelpKey(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("helpKey")); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        GuideWindow *open = openGuide();
        if (open && widget->window() == open)
            return true; // the guide itself: it stays at its chapter
        showGuide(chapterFor(widget), widget);
        return true;
    }
};

} // namespace

void installHelpKey()
{
    if (!qApp || qApp->findChild<QObject *>(QStringLiteral("helpKey"), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new HelpKey(qApp));
}

} // namespace help
