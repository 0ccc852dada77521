/*
 * Turns termination signals into a Qt signal through a self-pipe. The handler writes each signal
 * number as one byte into a non-blocking pipe. A QSocketNotifier on the read end wakes the event
 * loop, and readPendingSignals emits terminationRequested for each byte. The write end lives in a
 * global atomic, so only one watcher may exist at a time. The destructor restores the handlers
 * saved in m_previous before it closes the pipe.
 */
#include "UnixSignalWatcher.h"

#include <QByteArray>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrin {

namespace {

// Where the handler writes; -1 while no watcher exists.
std::atomic<int> pipeWriteEnd{-1};
// The handler reads the global with load(), which is usable in a signal handler only when the
// atomic is lock-free.
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe work here: one byte into the pipe, errno kept.
extern "C" void writeSignalByte(int signalNumber)
{
    const int savedErrno = errno;
    // The signal number is sent as one byte and read back as unsigned char when emitted.
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeWriteEnd.load(), &byte, 1);
    errno = savedErrno;
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(QObject* parent)
    : QObject(parent)
{
    // The global write end holds only one pipe, so a second watcher would take it over.
    Q_ASSERT(pipeWriteEnd.load() < 0);
    int ends[2];
    // Non-blocking: a flood of signals drops bytes instead of blocking the handler.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("UnixSignalWatcher: no pipe, termination signals keep their handlers: %s", std::strerror(errno));
        return;
    }
    m_readEnd = ends[0];
    pipeWriteEnd.store(ends[1]);
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readPendingSignals);

    struct sigaction action = {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(watchedSignals); ++i)
        ::sigaction(watchedSignals[i], &action, &m_previous[i]);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    if (m_readEnd < 0)
        return;
    for (std::size_t i = 0; i < std::size(watchedSignals); ++i)
        ::sigaction(watchedSignals[i], &m_previous[i], nullptr);
    ::close(pipeWriteEnd.exchange(-1));
    delete m_notifier;
    ::close(m_readEnd);
}

void UnixSignalWatcher::readPendingSignals()
{
    QByteArray received;
    char bytes[16];
    ssize_t count;
    // The pipe is non-blocking, so reading stops once it is empty instead of waiting.
    while ((count = ::read(m_readEnd, bytes, sizeof bytes)) > 0)
        received.append(bytes, count);
    // A receiver may end the watcher.
    const QPointer<UnixSignalWatcher> self(this);
    for (const char byte : std::as_const(received)) {
        if (!self)
            return;
        emit terminationRequested(static_cast<unsigned char>(byte));
    }
}

} // namespace kestrin
