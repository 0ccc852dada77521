/*
 * Tests PowerMonitor against a fake logind program running on a private D-Bus bus. The monitor
 * takes a delay inhibitor when built, emits goingToSleep on sleep, releases the inhibitor when
 * suspendHandled is called, and on wake takes it again before emitting resumed. FakeLogind reports
 * what it sees as lines on its output and takes commands on its input; BusConnection gives each
 * test a named connection that is closed when the test ends. Other tests check that
 * PrepareForSleep from another sender is ignored, that a restarted logind is followed, and that
 * without a bus or without logind the monitor stays idle and logs one line.
 */
#include "main/engine/PowerMonitor.h"

#include "common/Component.h"
#include "common/Log.h"
#include "common/testsupport/PrivateDBus.h"
#include "common/testsupport/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrin;
using kestrin::testing::PrivateDBus;

namespace {

// The line fake-logind prints when the monitor takes its inhibitor: what, who, why and mode,
// separated by "|".
const QString inhibitLine = QStringLiteral("inhibit sleep|Kestrin|Stopping the call monitor|delay");
constexpr int processTimeoutMs = 10000;

// A named connection to a bus, closed when it goes.
class BusConnection {
public:
    BusConnection(const QString& address, const QString& name)
        : m_connection(QDBusConnection::connectToBus(address, name))
    {
    }
    // Disconnecting by name removes the connection from Qt's registry, so a later test can connect
    // again under the same name.
    ~BusConnection() { QDBusConnection::disconnectFromBus(m_connection.name()); }
    QDBusConnection& operator*() { return m_connection; }
    QDBusConnection* operator->() { return &m_connection; }

private:
    QDBusConnection m_connection;
};

// The fake-logind program on a private bus, read line by line.
class FakeLogind {
public:
    explicit FakeLogind(const QString& busAddress)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the child's system bus at the private bus, so the fake serves there and not on
        // the real system bus.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/fake-logind"), {});
    }
    ~FakeLogind() { stop(); }

    // Its next line of output; empty when it ends or stays silent.
    QString nextLine()
    {
        // Waits up to processTimeoutMs at a time for a whole line; a wait with no new data ends
        // the read with an empty string.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(processTimeoutMs))
                return {};
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    void command(const QByteArray& line) { m_process.write(line + '\n'); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Closing its input lets the program end by itself; if it has not finished within
        // processTimeoutMs it is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(processTimeoutMs))
            m_process.kill();
    }

private:
    QProcess m_process;
};

// Tells when a marker signal sent after the signals under test has arrived.
class MarkerReceiver : public QObject {
    Q_OBJECT
public:
    bool seen = false;
public slots:
    void marker() { seen = true; }
};

int lineCount(const QString& file)
{
    QFile log(file);
    // Counts newline bytes; a missing or unreadable file counts as 0.
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
}

} // namespace

class PowerMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void sleepWaitsForTheEngineAndWakeTakesTheInhibitorAgain();
    void ignoresPrepareForSleepFromOthers_data();
    void ignoresPrepareForSleepFromOthers();
    void followsARestartedLogind();
    void staysIdleWithoutLogind_data();
    void staysIdleWithoutLogind();
};

void PowerMonitorTest::sleepWaitsForTheEngineAndWakeTakesTheInhibitorAgain()
{
    PrivateDBus bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    FakeLogind logind(bus.address());
    // The monitor is built only after fake-logind reports ready, so the inhibitor request it makes
    // at construction reaches the fake, which echoes it as inhibitLine.
    QCOMPARE(logind.nextLine(), QStringLiteral("ready"));
    BusConnection connection(bus.address(), QStringLiteral("monitor"));
    PowerMonitor monitor(*connection);
    QVERIFY(monitor.isWatching());
    QCOMPARE(logind.nextLine(), inhibitLine);

    int sleeps = 0;
    // The handler runs while the inhibitor is still held and calls suspendHandled, which releases
    // it; fake-logind then prints released.
    connect(&monitor, &PowerMonitor::goingToSleep, this, [&] {
        ++sleeps;
        QVERIFY(monitor.holdsInhibitor());
        monitor.suspendHandled();
    });
    int resumes = 0;
    connect(&monitor, &PowerMonitor::resumed, this, [&] {
        ++resumes;
        // By the time resumed is emitted the inhibitor is held again.
        QVERIFY(monitor.holdsInhibitor());
    });

    logind.command("sleep");
    QTRY_COMPARE(sleeps, 1);
    QCOMPARE(logind.nextLine(), QStringLiteral("released"));
    QVERIFY(!monitor.holdsInhibitor());

    logind.command("wake");
    QTRY_COMPARE(resumes, 1);
    QCOMPARE(logind.nextLine(), inhibitLine);
    // Waking does not emit goingToSleep a second time.
    QCOMPARE(sleeps, 1);
}

void PowerMonitorTest::ignoresPrepareForSleepFromOthers_data()
{
    QTest::addColumn<bool>("targeted");
    QTest::newRow("broadcast") << false;
    QTest::newRow("sent to the monitor") << true;
}

void PowerMonitorTest::ignoresPrepareForSleepFromOthers()
{
    QFETCH(bool, targeted);
    PrivateDBus bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    FakeLogind logind(bus.address());
    QCOMPARE(logind.nextLine(), QStringLiteral("ready"));
    BusConnection connection(bus.address(), QStringLiteral("monitor"));
    PowerMonitor monitor(*connection);
    QSignalSpy sleeps(&monitor, &PowerMonitor::goingToSleep);
    MarkerReceiver receiver;
    // Listens for Marker signals from any sender on the monitor's own connection.
    QVERIFY(connection->connect(QString(), QStringLiteral("/"), QStringLiteral("org.kestrin.Test"),
                                QStringLiteral("Marker"), &receiver, SLOT(marker())));

    BusConnection intruder(bus.address(), QStringLiteral("intruder"));
    const QString monitorName = connection->baseService();
    // The fake PrepareForSleep carries true like a real one but comes from a connection that does
    // not own logind's name; one row broadcasts it, the other sends it to the monitor alone.
    QDBusMessage fake = targeted ? QDBusMessage::createTargetedSignal(monitorName, PowerMonitor::LogindPath,
                                                                      PowerMonitor::LogindManager, QStringLiteral("PrepareForSleep"))
                                 : QDBusMessage::createSignal(PowerMonitor::LogindPath, PowerMonitor::LogindManager,
                                                              QStringLiteral("PrepareForSleep"));
    fake << true;
    QVERIFY(intruder->send(fake));
    // Messages of one sender arrive in order: once the marker is in, the fake was handled.
    QVERIFY(intruder->send(QDBusMessage::createTargetedSignal(monitorName, QStringLiteral("/"),
                                                              QStringLiteral("org.kestrin.Test"), QStringLiteral("Marker"))));
    QTRY_VERIFY(receiver.seen);
    QCOMPARE(sleeps.count(), 0);
    // The ignored signal must not release the inhibitor either.
    QVERIFY(monitor.holdsInhibitor());
}

void PowerMonitorTest::followsARestartedLogind()
{
    PrivateDBus bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    auto logind = std::make_unique<FakeLogind>(bus.address());
    QCOMPARE(logind->nextLine(), QStringLiteral("ready"));
    BusConnection connection(bus.address(), QStringLiteral("monitor"));
    PowerMonitor monitor(*connection);
    QSignalSpy sleeps(&monitor, &PowerMonitor::goingToSleep);

    // Ending fake-logind and starting a new one gives logind's name a new owner; a sleep from that
    // new owner must still reach the monitor.
    logind.reset();
    logind = std::make_unique<FakeLogind>(bus.address());
    QCOMPARE(logind->nextLine(), QStringLiteral("ready"));
    logind->command("sleep");
    QTRY_COMPARE(sleeps.count(), 1);
}

void PowerMonitorTest::staysIdleWithoutLogind_data()
{
    QTest::addColumn<bool>("busRuns");
    QTest::newRow("no system bus") << false;
    QTest::newRow("no logind on it") << true;
}

void PowerMonitorTest::staysIdleWithoutLogind()
{
    QFETCH(bool, busRuns);
    testing::TestEnvironment environment;
    // Debug mode makes the monitor's failure to watch get written to the log file.
    component().debugMode = true;
    PrivateDBus bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    // With busRuns false the address names a socket path inside the test folder where no bus
    // listens, so connecting fails.
    const QString address = busRuns ? bus.address() : QStringLiteral("unix:path=") + environment.path("no-bus");
    BusConnection connection(address, QStringLiteral("monitor"));
    QCOMPARE(connection->isConnected(), busRuns);

    PowerMonitor monitor(*connection);
    QVERIFY(!monitor.isWatching());
    QVERIFY(!monitor.holdsInhibitor());
    // Exactly one line: the failure is logged once and nothing else is written.
    QCOMPARE(lineCount(GetLogfilename()), 1);
    QFile log(GetLogfilename());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Standby and resume not watched: "));
}

QTEST_GUILESS_MAIN(PowerMonitorTest)
#include "tst_powermonitor.moc"
