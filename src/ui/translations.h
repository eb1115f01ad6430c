#pragma once
// Qt's own texts in Chinese: the buttons of message boxes and button boxes, the file and print
// dialogs, the context menus of edit boxes come from Qt's catalogues, loaded once at start.

#include <QStringList>

namespace ui {

// Installs Qt's Simplified Chinese catalogues from Qt's translations folder on the running
// application (once; later calls change nothing) and returns the files in use. Empty when Qt's
// translations are not installed: Qt's texts then stay in English.
QStringList loadQtTranslations();

} // namespace ui
