/*
 * Tests that UnixSignalWatcher turns a raised SIGTERM, SIGHUP or SIGINT into its
 * terminationRequested signal, delivered later on the main thread's event loop and not from inside
 * the handler. It also checks that a handler installed before the watcher is back in place once
 * the watcher is destroyed.
 */
#include "main/engine/UnixSignalWatcher.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <csignal>

using namespace kestrin;

namespace {

// Written from signal context, so it is volatile sig_atomic_t.
volatile std::sig_atomic_t earlierHandlerRan = 0;

extern "C" void earlierHandler(int)
{
    earlierHandlerRan = 1;
}

} // namespace

class UnixSignalWatcherTest : public QObject {
    Q_OBJECT
private slots:
    void deliversOnTheEventLoop_data();
    void deliversOnTheEventLoop();
    void earlierHandlerComesBack();
};

void UnixSignalWatcherTest::deliversOnTheEventLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void UnixSignalWatcherTest::deliversOnTheEventLoop()
{
    QFETCH(int, signalNumber);
    UnixSignalWatcher watcher;
    QList<int> received;
    QThread* deliveredOn = nullptr;
    connect(&watcher, &UnixSignalWatcher::terminationRequested, this, [&](int number) {
        received.append(number);
        deliveredOn = QThread::currentThread();
    });

    QCOMPARE(std::raise(signalNumber), 0);
    QVERIFY(received.isEmpty()); // never from inside the handler
    // QTRY_COMPARE spins the event loop until the queued delivery arrives, and the list must hold
    // the number exactly once.
    QTRY_COMPARE(received, QList<int>{signalNumber});
    QCOMPARE(deliveredOn, QCoreApplication::instance()->thread());
}

void UnixSignalWatcherTest::earlierHandlerComesBack()
{
    // The earlier handler goes in first so the watcher has something to restore; previous is put
    // back at the end.
    const auto previous = std::signal(SIGTERM, earlierHandler);
    {
        UnixSignalWatcher watcher;
        QSignalSpy spy(&watcher, &UnixSignalWatcher::terminationRequested);
        std::raise(SIGTERM);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(earlierHandlerRan, 0);
    }
    // Only now, with the watcher gone, does SIGTERM reach earlierHandler.
    std::raise(SIGTERM);
    QCOMPARE(earlierHandlerRan, 1);
    std::signal(SIGTERM, previous);
}

QTEST_GUILESS_MAIN(UnixSignalWatcherTest)
#include "tst_unixsignalwatcher.moc"
