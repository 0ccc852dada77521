/*
 * Throttles log lines per timer window. log counts the lines and passes at most linesPerWindow of
 * them per window. When the single-shot timer times out it calls close, which resets the count and
 * writes one line with the number of lines held back.
 */
#include "LogBurst.h"

#include <utility>

namespace kestrin {

LogBurst::LogBurst(int linesPerWindow, int windowMs, LogLine log, HeldBackLine heldBackLine)
    : m_linesPerWindow(linesPerWindow)
    , m_log(std::move(log))
    , m_heldBackLine(std::move(heldBackLine))
{
    m_window.setSingleShot(true);
    m_window.setInterval(windowMs);
    // The timer itself is the context object, so the connection ends with the LogBurst that owns
    // it.
    QObject::connect(&m_window, &QTimer::timeout, &m_window, [this] { close(); });
}

void LogBurst::log(const QString& line)
{
    // The timer starts only when it is idle, so the lines that follow do not stretch the window.
    if (!m_window.isActive())
        m_window.start();
    if (m_linesInWindow >= m_linesPerWindow) {
        ++m_heldBack;
        return;
    }
    ++m_linesInWindow;
    m_log(line);
}

void LogBurst::close()
{
    m_window.stop();
    m_linesInWindow = 0;
    // If no line was held back, nothing is written.
    if (const int heldBack = std::exchange(m_heldBack, 0); heldBack > 0)
        m_log(m_heldBackLine(heldBack));
}

} // namespace kestrin
