#pragma once
// Reading a text file line by line without holding more of it than a buffer: CR LF, LF and CR
// alone each end a line, and a last line without a line end counts.

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace common {

// The lines of `device` from where it stands to its end, as LineReader reads them; it is then
// put back at its start.
qint64 countLines(QIODevice &device);

// Reads a file line by line, through a buffer of its own: CR LF, LF and CR alone each end a line.
// A line longer than a limit is given cut to the limit; what follows is skipped when the next
// line is asked for, in chunks, so that memory never grows with the length of a line.
class LineReader {
public:
    LineReader(QIODevice &device, qsizetype limit) : m_device(device), m_limit(limit) {}

    // The next line, without its line end; false at the end of the file or on a read error.
    // `cut` tells that the line is longer than the limit: `line` holds its start, and the rest is
    // read past only when a further line is asked for.
    bool next(QByteArray &line, bool &cut);

    // Whether a read failed, and the device's own text for it.
    bool failed() const { return m_failed; }
    QString errorString() const { return m_error; }

private:
    const char *lineEnd(const char *p);
    qsizetype nextOf(char c, qsizetype from) const;
    bool skipRest();
    bool fill();

    QIODevice &m_device;
    qsizetype m_limit;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    qsizetype m_nextCr = -1; // positions of the next CR and LF found, m_end when there is none
    qsizetype m_nextLf = -1;
    bool m_skipLf = false;   // a CR ended the last line: a LF right after it belongs to that end
    bool m_skipRest = false; // the last line was cut: its rest is still to be read past
    bool m_failed = false;
    QString m_error;
};

} // namespace common
