/*
 * Sends each message to the installed responder or, when none is set, to a modal box. All three
 * functions test current() first, so with a responder no box opens and nothing waits for the
 * operator.
 */
#include "ui/messages.h"

#include <QMessageBox>

namespace ui {

namespace {
Responder &current()
{
    static Responder r;
    return r;
}
} // namespace

Responder setResponder(Responder responder)
{
    Responder old = std::move(current());
    current() = std::move(responder);
    return old;
}

void information(QWidget *parent, const QString &text)
{
    if (current()) {
        current()(MessageKind::Information, text);
        return;
    }
    QMessageBox::information(parent, QStringLiteral("信息"), text);
}

bool askYesNo(QWidget *parent, const QString &text)
{
    if (current())
        return current()(MessageKind::Question, text);
    // No is the default button, and any result other than Yes counts as a refusal.
    return QMessageBox::information(parent, QStringLiteral("信息"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void error(QWidget *parent, const QString &text)
{
    if (current()) {
        current()(MessageKind::Error, text);
        return;
    }
    QMessageBox::critical(parent, QStringLiteral("错误"), text);
}

} // namespace ui
