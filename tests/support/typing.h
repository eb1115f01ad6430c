#pragma once
// Text typed into a control as the operator types it: Latin letters and digits as key presses,
// Chinese characters as an input method commits them, one at a time.

#include <QApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QWidget>
#include <QtTest>

namespace testing {

inline void typeText(QWidget *control, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(control, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(c);
            QApplication::sendEvent(control, &commit);
        }
    }
}

} // namespace testing
