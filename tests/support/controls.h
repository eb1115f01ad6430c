#pragma once
// A named control of a window or panel, looked up the way the operator's keyboard path would
// reach it: by the object name the form gives it.

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <functional>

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

// Runs `check` on the modal dialog called `name` once it is open (the click that opens it returns
// only when it is closed); `check` closes it through its buttons.
inline void whenDialogOpens(const QString &name, std::function<void(QDialog *)> check)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, check] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != name)
            return;
        timer->stop();
        timer->deleteLater();
        check(dialog);
    });
    timer->start(20);
}

} // namespace testing
