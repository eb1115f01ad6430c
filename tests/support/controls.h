#pragma once
// A named control of a window or panel, looked up the way the operator's keyboard path would
// reach it: by the object name the form gives it; with the waits for the dialogs they open.

#include "support/dialogs.h"

#include <QObject>
#include <QString>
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

} // namespace testing
