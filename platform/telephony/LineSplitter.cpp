#include "LineSplitter.h"

namespace kestrin::telephony {

QList<LineSplitter::Line> LineSplitter::feed(QByteArrayView bytes)
{
    QList<Line> lines;
    for (const char byte : bytes) {
        const bool lineEnd = byte == '\r' || byte == '\n';
        if (byte == '\n' && m_afterCr) {
            m_afterCr = false; // the LF of a CR LF
            continue;
        }
        m_afterCr = byte == '\r';
        if (lineEnd) {
            if (!m_skipping)
                lines.append({m_line, false});
            m_line.clear();
            m_skipping = false;
        } else if (!m_skipping) {
            if (m_line.size() < MaxLine) {
                m_line.append(byte);
            } else {
                lines.append({{}, true});
                m_line.clear();
                m_skipping = true;
            }
        }
    }
    return lines;
}

void LineSplitter::reset()
{
    m_line.clear();
    m_skipping = false;
    m_afterCr = false;
}

} // namespace kestrin::telephony
