/*
 * Runs the connection's synchronous waits as local event loops that may nest. Each loop ends at
 * its deadline, or earlier when recheck finds its condition true.
 */
#include "LinkWaits.h"

#include <QEventLoop>
#include <QTimer>

namespace kestrin::serverconnection {

LinkWaitLengths& linkWaitLengths()
{
    static LinkWaitLengths lengths;
    return lengths;
}

bool LinkWaits::waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(limit);
    // Registered only while running, so that recheck can quit it.
    m_active.append({&loop, &done});
    loop.exec();
    // Removed by its own loop pointer, so an inner wait that finishes drops only itself.
    m_active.removeIf([&loop](const Active& active) { return active.loop == &loop; });
    return done();
}

void LinkWaits::recheck()
{
    for (const Active& active : std::as_const(m_active)) {
        if (active.loop && (*active.done)())
            active.loop->quit();
    }
}

} // namespace kestrin::serverconnection
