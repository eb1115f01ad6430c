#pragma once
// The one path for modal message boxes, and the guard that shows a failed operation's message.
// Tests install a responder that records the texts and gives the answers.

#include "common/dataerror.h"
#include "data/conflicterror.h"
#include "ui/conflict.h"

#include <QString>
#include <functional>

class QWidget;

namespace ui {

enum class MessageKind { Information, Question, Error };

// Shows the message; returns true for "Yes" (questions) and true otherwise.
using Responder = std::function<bool(MessageKind kind, const QString &text)>;

void information(QWidget *parent, const QString &text);
bool askYesNo(QWidget *parent, const QString &text);
void error(QWidget *parent, const QString &text);

// Replaces the message boxes (null restores them); returns the previous responder.
Responder setResponder(Responder responder);

// Runs a handler; a DataError ends it and its message is shown in the standard error box. A row
// that another desk changed or deleted meanwhile is told as showConflict() tells it.
template <typename F>
void guarded(QWidget *parent, F &&handler)
{
    try {
        handler();
    } catch (const data::ConflictError &e) {
        showConflict(parent, e);
    } catch (const common::DataError &e) {
        error(parent, e.message());
    }
}

} // namespace ui
