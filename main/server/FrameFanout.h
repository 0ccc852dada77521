#pragma once

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kestrin {

// Hands a frame to the kernel on a socket without waiting and answers how much of it was taken:
// 0 when the socket is full or failed (its own write then finds out which).
qsizetype sendWithoutWaiting(qintptr descriptor, const QByteArray& frame);

// Writes one frame to many sockets from a thread of its own that sleeps between pushes. The
// scheduler lets a thread that just woke finish such a burst, while the UI thread, busy with
// the call's pass, would lose the processor to each client it wakes, one write at a time.
class FrameFanout {
public:
    FrameFanout();
    ~FrameFanout();
    FrameFanout(const FrameFanout&) = delete;
    FrameFanout& operator=(const FrameFanout&) = delete;

    // Sends frame on each descriptor as sendWithoutWaiting does and answers what each took;
    // returns when every one is done.
    QList<qsizetype> send(const QByteArray& frame, const QList<qintptr>& descriptors);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_workGiven;
    std::condition_variable m_workDone;
    const QByteArray* m_frame = nullptr;
    const QList<qintptr>* m_descriptors = nullptr;
    QList<qsizetype> m_taken;
    bool m_working = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace kestrin
