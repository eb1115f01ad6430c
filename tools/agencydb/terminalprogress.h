#pragma once
// Progress of a long command on the terminal: one line on standard error, redrawn in place a few
// times a second and wiped when the work ends, so the summary line stands alone. Only when
// standard error is a terminal; into a pipe or a file nothing is written, and the callbacks are
// empty, so the work does not even count for them.

#include <QElapsedTimer>
#include <QString>
#include <functional>

namespace agencydb {

class TerminalProgress {
public:
    // `what` names the work: "正在导入房源".
    explicit TerminalProgress(const QString &what);
    ~TerminalProgress(); // wipes the line
    TerminalProgress(const TerminalProgress &) = delete;
    TerminalProgress &operator=(const TerminalProgress &) = delete;

    bool active() const { return m_active; }

    // A callback for (done, total) counts of `unit` ("行"); a total of 0 or less is not known yet.
    // It never stops the work. Empty when the progress is not shown.
    std::function<bool(qint64 done, qint64 total)> counter(const QString &unit);
    // The same for callbacks that count in int.
    std::function<bool(int done, int total)> intCounter(const QString &unit);
    // A callback for the steps of work that has no counts ("正在检查备份").
    std::function<void(const QString &step)> stepper();

    // Shows the work as `what` and the count, at most about ten times a second (always the first).
    void show(qint64 done, qint64 total, const QString &unit);
    // Shows a step of the work at once.
    void step(const QString &text);
    // Wipes the line.
    void finish();

private:
    void draw(const QString &text);

    QString m_what;
    bool m_active = false;
    bool m_drawn = false;
    QString m_shown; // the text on the line
    QElapsedTimer m_since;
};

// Whether standard error is a terminal that can redraw a line.
bool progressTerminal();

} // namespace agencydb
