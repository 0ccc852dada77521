/*
 * Walks the bytes one at a time and keeps the unfinished line in m_line between calls, so a line
 * split over several feeds is handed on whole once its end arrives.
 */
#include "LineSplitter.h"

#include <utility>

namespace kestrin::telephony {

void LineSplitter::feed(QByteArrayView bytes, const LineHandler& take)
{
    for (const char byte : bytes) {
        if (byte == '\n' && std::exchange(m_afterCr, false))
            continue; // the LF of a CR LF
        m_afterCr = byte == '\r';
        if (byte == '\r' || byte == '\n') {
            if (!m_skipping)
                take({m_line, false});
            m_line.resize(0); // keeps its capacity for the next line
            m_skipping = false;
        } else if (m_skipping) {
            continue;
        } else if (m_line.size() < MaxLine) {
            m_line.append(byte);
        } else {
            take({{}, true});
            m_line.resize(0);
            m_skipping = true;
        }
    }
}

void LineSplitter::reset()
{
    m_line.clear();
    m_skipping = false;
    m_afterCr = false;
}

} // namespace kestrin::telephony
