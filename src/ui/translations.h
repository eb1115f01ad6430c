#pragma once
// Qt's own texts in Chinese: the buttons of message boxes and button boxes, the file and print
// dialogs, the context menus of edit boxes come from Qt's catalogues, loaded once at start.

#include <QStringList>

class QFileDialog;

namespace ui {

// Installs Qt's Simplified Chinese catalogues from Qt's translations folder on the running
// application (once; later calls change nothing) and returns the files in use. Empty when Qt's
// translations are not installed: Qt's texts then stay in English. Every file dialog of the
// program is then shown as localFileDialog() arranges it, those of Qt's static functions too.
QStringList loadQtTranslations();

// A file dialog of Qt's own (not the desktop's) as an office reads it: the list's sizes and dates
// in the program's locale ("2027/1/4 09:30", not the system's "4 Jan 2027"), folders as "文件夹",
// where Qt's catalogue has no Chinese for them; the dialog and its columns wide enough on a
// screen of 1024×768 that no size, type or date is cut. Once per dialog; a desktop's dialog is
// left alone.
void localFileDialog(QFileDialog *dialog);

} // namespace ui
