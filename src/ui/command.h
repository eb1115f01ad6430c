#pragma once
// Commands as actions. A window's command is a QAction: its caption with the access key, its
// enabled state, any key of its own and what it does. The button that shows it and any menu item
// or key that stands for it elsewhere reach the same action, never a control by its name.

class QAbstractButton;
class QAction;
class QObject;
class QPushButton;
class QString;
class QWidget;

namespace ui {

// A command with the caption `text` ("修  改(&M)"), owned by `owner`.
QAction *command(QObject *owner, const QString &text);

// How a button shows its command: by the command's caption, or by its picture alone, with the
// caption as the button's tip and accessible name (no text, so no access key of its own).
enum class Shown { Caption, Picture };

// Keeps a button in step with `command`, as a tool button's setDefaultAction does for a caption
// with its access key: what it shows and its enabled state follow the command, and a click
// triggers it. Visibility stays the button's own.
void showCommand(QAbstractButton *button, QAction *command, Shown shown = Shown::Caption);

// A form's command button (keyboard.h) for `command`, kept in step with it.
QPushButton *commandButton(QWidget *parent, const char *objectName, QAction *command);

} // namespace ui
