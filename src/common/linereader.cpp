#include "common/linereader.h"

#include <algorithm>
#include <cstring>

namespace common {

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

} // namespace

qint64 countLines(QIODevice &device)
{
    qint64 lines = 0;
    bool open = false;      // bytes read since the last line end
    bool afterCr = false;   // the last byte read was a CR
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        const char *p = chunk.constData();
        for (qint64 i = 0; i < n; ++i) {
            const char c = p[i];
            if (c == '\n') {
                if (!afterCr)
                    ++lines;
                afterCr = false;
                open = false;
            } else if (c == '\r') {
                ++lines;
                afterCr = true;
                open = false;
            } else {
                afterCr = false;
                open = true;
            }
        }
    }
    if (open)
        ++lines;
    device.seek(0);
    return lines;
}

bool LineReader::next(QByteArray &line, bool &cut)
{
    line.clear();
    cut = false;
    if (m_skipRest && !skipRest())
        return false;
    bool started = false;
    for (;;) {
        if (m_pos == m_end && !fill())
            return started;
        if (m_skipLf) {
            m_skipLf = false;
            if (m_buffer[m_pos] == '\n') {
                ++m_pos;
                continue;
            }
        }
        started = true;
        const char *begin = m_buffer.constData() + m_pos;
        const char *end = lineEnd(begin);
        const qsizetype room = m_limit - line.size();
        if (end - begin > room) {
            line.append(begin, room);
            m_pos += room;
            cut = true;
            m_skipRest = true;
            return true;
        }
        line.append(begin, end - begin);
        m_pos += end - begin;
        if (m_pos != m_end) {
            m_skipLf = *end == '\r';
            ++m_pos;
            return true;
        }
    }
}

// The first CR or LF from `p` on in the buffer, or the end of what it holds. The next CR and the
// next LF are looked for once each and remembered, so that a file without one of them is not
// searched to the end of the buffer for every line.
const char *LineReader::lineEnd(const char *p)
{
    const qsizetype at = p - m_buffer.constData();
    if (m_nextCr < at)
        m_nextCr = nextOf('\r', at);
    if (m_nextLf < at)
        m_nextLf = nextOf('\n', at);
    return m_buffer.constData() + std::min(m_nextCr, m_nextLf);
}

qsizetype LineReader::nextOf(char c, qsizetype from) const
{
    const void *found = std::memchr(m_buffer.constData() + from, c, size_t(m_end - from));
    return found ? static_cast<const char *>(found) - m_buffer.constData() : m_end;
}

// Reads past the rest of a cut line and its line end; false at the end of the file.
bool LineReader::skipRest()
{
    m_skipRest = false;
    for (;;) {
        if (m_pos == m_end && !fill())
            return false;
        const char *begin = m_buffer.constData() + m_pos;
        const char *end = lineEnd(begin);
        m_pos += end - begin;
        if (m_pos != m_end) {
            m_skipLf = *end == '\r';
            ++m_pos;
            return true;
        }
    }
}

bool LineReader::fill()
{
    if (m_buffer.isEmpty())
        m_buffer.resize(kChunkBytes);
    const qint64 n = m_device.read(m_buffer.data(), m_buffer.size());
    if (n < 0) {
        m_failed = true;
        m_error = m_device.errorString();
    }
    m_pos = 0;
    m_end = n > 0 ? n : 0;
    m_nextCr = m_nextLf = -1;
    return n > 0;
}

} // namespace common
