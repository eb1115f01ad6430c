#pragma once
// The access keys of a window as the operator meets them: every caption of a button, menu title
// and menu item carries one ("修改(&M)"), and no key reaches two controls at once.

#include <QStringList>

class QWidget;

namespace testing {

// What is wrong with the access keys of `window` as it is shown now, one line per fault naming the
// control: a caption without an access key, and a key that two controls shown together share (the
// buttons and menu bar titles of the window, or the items of one menu). Buttons hidden now are
// checked for their key but not for clashes. Empty when all is well.
QStringList accessKeyFaults(QWidget *window);

// The access key of a caption ("修改(&M)" -> 'M'), or a null character when it has none.
QChar accessKey(const QString &caption);

} // namespace testing
