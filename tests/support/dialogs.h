#pragma once
// Modal dialogs answered through their controls while they run: the click or menu item that opens
// one returns only once it is closed, so the answer comes from the event loop.

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace testing {

// Runs `act` on the modal dialog that the next step opens; a dialog still open afterwards is
// rejected so that a failing test cannot hang. `seen` tells whether a dialog came up at all.
inline void onNextDialog(std::function<void(QDialog *)> act, bool *seen = nullptr)
{
    QTimer::singleShot(0, [act = std::move(act), seen] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (seen)
            *seen = dialog != nullptr;
        if (!dialog)
            return;
        act(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Runs `check` on the modal dialog called `name` once it is open, however long the step takes to
// open it; `check` closes it through its buttons.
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
