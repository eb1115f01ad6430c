#pragma once
// The machine-readable line every benchmark prints once per measured step, besides its own table,
// for scripts/bench.sh to gather into one table:
//
//   BENCH <TAB> step <TAB> ours <TAB> tool <TAB> unit <TAB> target <TAB> note
//
//   ours, tool  figures in `unit` (ms, s or MB), "-" when there is none
//   target      "x1.5": ours may take at most 1.5 times the tool's figure;
//               "<200": ours must stay under 200 (a limit without a tool, e.g. peak memory);
//               "-": nothing to hold (the step was not measured, see the note)
//   note        what the tool was, or why the step was not measured
//
// Tabs and line breaks inside a field are replaced by spaces, so a line is always seven fields.

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace bench {

// A line of a benchmark's own report, at once.
inline void say(const QString &text)
{
    std::fputs(qPrintable(text), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline QString field(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.isEmpty() ? QStringLiteral("-") : text;
}

inline QString figure(double value)
{
    return std::isfinite(value) && value >= 0 ? QString::number(value, 'f', 3) : QStringLiteral("-");
}

inline void line(const QString &step, double ours, double tool, const QString &unit, const QString &target,
                 const QString &note = {})
{
    const QString text = QStringList{QStringLiteral("BENCH"), field(step), figure(ours), figure(tool), field(unit),
                                     field(target), field(note)}
                             .join(QLatin1Char('\t'));
    std::fflush(stdout);
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A ratio step: ours against the tool, at most `ratio` times its time.
inline void ratio(const QString &step, double oursMs, double toolMs, double target, const QString &note = {})
{
    line(step, oursMs, toolMs, QStringLiteral("ms"), QStringLiteral("x%1").arg(target), note);
}

// A limit without a tool: ours must stay under `limit`.
inline void limit(const QString &step, double ours, const QString &unit, double limit, const QString &note = {})
{
    line(step, ours, NAN, unit, QStringLiteral("<%1").arg(limit), note);
}

// A step that could not be measured in this run, and why.
inline void skipped(const QString &step, const QString &why)
{
    line(step, NAN, NAN, QStringLiteral("-"), QStringLiteral("-"), why);
}

// The server a run should use instead of the embedded engine, from AGENCY_BENCH_POSTGRESQL.
inline QString server()
{
    return qEnvironmentVariable("AGENCY_BENCH_POSTGRESQL");
}

} // namespace bench
