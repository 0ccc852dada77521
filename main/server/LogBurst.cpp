#include "LogBurst.h"

#include <utility>

namespace kestrin {

LogBurst::LogBurst(int linesPerInterval, qint64 intervalMs)
    : m_linesPerInterval(linesPerInterval)
    , m_intervalMs(intervalMs)
{
}

bool LogBurst::admit(qint64 now)
{
    if (!m_started || now - m_intervalStart >= m_intervalMs) {
        m_started = true;
        m_intervalStart = now;
        m_linesInInterval = 0;
    }
    if (m_linesInInterval >= m_linesPerInterval) {
        ++m_heldBack;
        return false;
    }
    ++m_linesInInterval;
    return true;
}

int LogBurst::takeHeldBack()
{
    return std::exchange(m_heldBack, 0);
}

} // namespace kestrin
