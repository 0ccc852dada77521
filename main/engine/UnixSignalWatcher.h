#pragma once

#include <QObject>

#include <csignal>
#include <iterator>

class QSocketNotifier;

namespace kestrin {

// The system asking the program to end: SIGTERM, SIGHUP and SIGINT arrive as a Qt signal on
// the event loop of the watcher's thread, never inside the signal handler. One watcher at a
// time; the previous handlers come back when it goes.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int watchedSignals[] = {SIGTERM, SIGHUP, SIGINT};

    explicit UnixSignalWatcher(QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readPendingSignals();

    int m_readEnd = -1;
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[std::size(watchedSignals)] = {};
};

} // namespace kestrin
