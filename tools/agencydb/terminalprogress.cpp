/*
 * Draws a command's progress as a self-overwriting line on standard error. Counts pass a rate
 * limit and steps do not; both end in one drawing routine that remembers the last text and
 * restarts the clock. The callbacks hold a pointer to the object, so it must outlive them.
 */
#include "terminalprogress.h"

#include <QLocale>
#include <cstdio>
#include <unistd.h>

namespace agencydb {

bool progressTerminal()
{
    // An unset TERM reads as empty and so passes this test.
    return isatty(STDERR_FILENO) && qEnvironmentVariable("TERM") != QLatin1String("dumb");
}

TerminalProgress::TerminalProgress(const QString &what) : m_what(what), m_active(progressTerminal()) {}

TerminalProgress::~TerminalProgress()
{
    finish();
}

std::function<bool(qint64, qint64)> TerminalProgress::counter(const QString &unit)
{
    if (!m_active)
        return {};
    return [this, unit](qint64 done, qint64 total) {
        show(done, total, unit);
        return true;
    };
}

std::function<bool(int, int)> TerminalProgress::intCounter(const QString &unit)
{
    if (!m_active)
        return {};
    return [this, unit](int done, int total) {
        show(done, total, unit);
        return true;
    };
}

std::function<void(const QString &)> TerminalProgress::stepper()
{
    if (!m_active)
        return {};
    return [this](const QString &text) { step(text); };
}

void TerminalProgress::show(qint64 done, qint64 total, const QString &unit)
{
    // The final count gets past the limit, so 40 of 40 appears even 5 ms after 39.
    if (!m_active || (m_drawn && m_since.isValid() && m_since.elapsed() < 100 && done != total))
        return;
    const QLocale locale(QLocale::Chinese, QLocale::China);
    QString text = QStringLiteral("%1……%2").arg(m_what, locale.toString(done));
    // Integer division rounds down: 999 of 1000 shows 99%.
    if (total > 0)
        text += QStringLiteral(" / %1 %2（%3%）").arg(locale.toString(total), unit).arg(done * 100 / total);
    else
        text += QStringLiteral(" %1").arg(unit);
    draw(text);
}

void TerminalProgress::step(const QString &text)
{
    if (m_active)
        draw(text + QStringLiteral("……"));
}

void TerminalProgress::draw(const QString &text)
{
    if (m_drawn && text == m_shown)
        return;
    m_shown = text;
    // Erasing to the line's end keeps the tail of a longer earlier text from showing after a
    // shorter one.
    const QByteArray line = "\r" + text.toUtf8() + "\x1b[K";
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    m_drawn = true;
    m_since.start();
}

void TerminalProgress::finish()
{
    if (!m_drawn)
        return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    // Makes a repeated call, such as the destructor's, do nothing, and lets the next count draw at
    // once.
    m_drawn = false;
}

} // namespace agencydb
