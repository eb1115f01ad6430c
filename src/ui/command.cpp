/*
 * Ties buttons to actions through Qt signals: the action's changes reach the button that shows it,
 * and the button's clicks go back to the action.
 */
#include "ui/command.h"

#include "ui/accessibility.h"
#include "ui/keyboard.h"

#include <QAction>
#include <QPushButton>

namespace ui {

QAction *command(QObject *owner, const QString &text)
{
    return new QAction(text, owner);
}

void showCommand(QAbstractButton *button, QAction *command, Shown shown)
{
    // Captured by value, because the lambda outlives this call inside the connection below.
    const auto follow = [button, command, shown] {
        if (shown == Shown::Caption) {
            button->setText(command->text());
        } else {
            button->setIcon(command->icon());
            button->setToolTip(accessibleText(command->text()));
        }
        button->setAccessibleName(accessibleText(command->text()));
        button->setEnabled(command->isEnabled());
    };
    // The first run is by hand, since changed() reports later changes and not the present state.
    follow();
    QObject::connect(command, &QAction::changed, button, follow);
    QObject::connect(button, &QAbstractButton::clicked, command, &QAction::trigger);
}

QPushButton *commandButton(QWidget *parent, const char *objectName, QAction *command)
{
    QPushButton *b = commandButton(parent, objectName, command->text());
    showCommand(b, command);
    return b;
}

} // namespace ui
