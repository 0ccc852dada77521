/*
 * Writes one frame to many sockets on a worker thread. send places pointers to the frame and the
 * descriptor list under the mutex, wakes run, and blocks until run has tried every descriptor and
 * cleared m_working. Because send does not return before then, the pointed-to frame and list
 * outlive their use. The destructor sets m_stopping and joins the thread.
 */
#include "FrameFanout.h"

#include <cerrno>
#include <utility>
#include <sys/socket.h>

namespace kestrin {

qsizetype sendWithoutWaiting(qintptr descriptor, const QByteArray& frame)
{
    // A negative descriptor is counted as taking 0 bytes, with no system call.
    if (descriptor < 0)
        return 0;
    for (;;) {
        // MSG_DONTWAIT keeps a full socket from blocking. MSG_NOSIGNAL keeps a peer that has
        // closed from raising SIGPIPE in the process.
        const ssize_t sent =
            ::send(int(descriptor), frame.constData(), size_t(frame.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return qsizetype(sent);
        // EINTR retries the send. Any other error, including EAGAIN from a full socket, answers 0.
        if (errno != EINTR)
            return 0;
    }
}

FrameFanout::FrameFanout()
    : m_thread([this] { run(); })
{
}

FrameFanout::~FrameFanout()
{
    {
        const std::lock_guard lock(m_mutex);
        // The flag is set under the lock, so run cannot miss it between checking its predicate and
        // going to sleep.
        m_stopping = true;
    }
    m_workGiven.notify_one();
    m_thread.join();
}

QList<qsizetype> FrameFanout::send(const QByteArray& frame, const QList<qintptr>& descriptors)
{
    if (descriptors.isEmpty())
        return {};
    std::unique_lock lock(m_mutex);
    // Only pointers are stored: the caller's frame and list stay in place while send waits.
    m_frame = &frame;
    m_descriptors = &descriptors;
    m_working = true;
    // Each side wakes the other with the lock free, so the woken one need not wait for it.
    lock.unlock();
    m_workGiven.notify_one();
    lock.lock();
    m_workDone.wait(lock, [this] { return !m_working; });
    // exchange hands the results back and leaves m_taken empty for the next push.
    return std::exchange(m_taken, {});
}

void FrameFanout::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_workGiven.wait(lock, [this] { return m_working || m_stopping; });
        if (m_stopping)
            return;
        // Results come back in the same order as the descriptors.
        m_taken.reserve(m_descriptors->size());
        for (const qintptr descriptor : *m_descriptors)
            m_taken.append(sendWithoutWaiting(descriptor, *m_frame));
        m_working = false;
        lock.unlock();
        m_workDone.notify_one();
        lock.lock();
    }
}

} // namespace kestrin
