#pragma once
// What the operator arranged on screen, remembered between runs for each operator role: the main
// window's place, the last panel, each grid's columns and sort, the chart's choices, the folders
// the file dialogs opened last. Kept in the user's configuration folder (agency/layout.ini under
// $XDG_CONFIG_HOME, else ~/.config), one group per role, so the administrator's arrangement never
// becomes the ordinary user's. GUI thread only.

#include <QString>
#include <QVariant>

namespace ui::rememberedLayout {

// The value remembered under `key` for the operator's current role, or `fallback`.
QVariant value(const QString &key, const QVariant &fallback = {});
void setValue(const QString &key, const QVariant &value);

// Forgets everything remembered for the current role; the windows take their first-run layout
// the next time they are arranged.
void reset();

// The folder a file dialog for `purpose` (a short key such as "exchange") should open in: where
// the operator last chose a file for it, else the home folder.
QString folder(const QString &purpose);
// Remembers the folder of `fileOrFolder` (a chosen file's path, or a folder) for `purpose`.
void rememberFolder(const QString &purpose, const QString &fileOrFolder);

} // namespace ui::rememberedLayout
