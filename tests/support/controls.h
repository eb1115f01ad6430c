#pragma once
// A named control of a window or panel, looked up the way the operator's keyboard path would
// reach it: by the object name the form gives it; with the waits for the dialogs they open.

#include "support/dialogs.h"

#include <QApplication>
#include <QObject>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace testing {

// The child of `parent` called `name`; the test cannot go on without it, so a missing one ends
// the run with the name in the message.
template <typename T>
T *control(const QObject *parent, const QString &name)
{
    T *c = parent->findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

// The name of the control that has the focus: a combo box or date picker for its line edit.
inline QString focused()
{
    QWidget *w = QApplication::focusWidget();
    while (w && w->objectName().isEmpty())
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

} // namespace testing
