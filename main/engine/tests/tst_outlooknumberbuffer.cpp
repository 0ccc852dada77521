/*
 * Checks the timer-driven schedule of OutlookNumberBuffer against an injected clock and an
 * injected availability flag, with no real event loop: each test calls the timer slot by hand and
 * reads the timer's interval and activity and LastBufferRebuild. Enabling arms a short first
 * interval. The first tick rebuilds and then switches to the long interval, and later ticks
 * rebuild only after a full period of hour boundaries. The timer stops itself when buffering is
 * switched off or the mail client is out of reach, and restart() forces the next tick to rebuild.
 */
#include "main/engine/OutlookNumberBuffer.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"

#include <QtTest>

#include <memory>

using namespace kestrin;

namespace {

// Builds a test moment on the given day of one fixed month, so the checks differ only by day, hour
// and minute.
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

} // namespace

// The rebuild itself is tested with the lookup; here the store is out of reach, so every
// rebuild the timer starts ends at once with a report.
class OutlookNumberBufferTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstTickRebuildsThenOncePerPeriod();
    void switchesItselfOff_data();
    void switchesItselfOff();
    void restartForcesRebuild();

private:
    std::unique_ptr<testing::TestEnvironment> m_env;
    std::unique_ptr<DatabaseConnection> m_systemDb;
    std::unique_ptr<OutlookNumberBuffer> m_buffer;
    // Read by the availability callback given to the buffer, so each test decides whether the mail
    // client counts as reachable.
    bool m_available = true;
    // Returned by the clock injected in init(), so a test moves time just by assigning to it
    // before a tick.
    QDateTime m_now;
};

void OutlookNumberBufferTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_systemDb = std::make_unique<DatabaseConnection>();
    m_available = true;
    // The data source is a path inside the per-test environment, and the error callback drops its
    // messages, so the only report that can be counted is the one the environment records.
    const OutlookLookupAccess access{*m_systemDb, QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=")
                                                      + m_env->path(QStringLiteral("kssystem.db")),
                                     [](const QString&) {}};
    m_buffer = std::make_unique<OutlookNumberBuffer>(access, [this] { return m_available; });
    // The first value is the interval right after enabling and the second the interval after the
    // first tick, as firstTickRebuildsThenOncePerPeriod checks (100, then 30000).
    m_buffer->setIntervals({100, 30000});
    m_buffer->setClock([this] { return m_now; });
}

void OutlookNumberBufferTest::cleanup()
{
    // Torn down in reverse order of creation, so the buffer is gone before the connection and
    // environment it was built from.
    m_buffer.reset();
    m_systemDb.reset();
    m_env.reset();
}

void OutlookNumberBufferTest::firstTickRebuildsThenOncePerPeriod()
{
    QTimer& timer = m_buffer->tmrBufferOutlookContacts();
    QVERIFY(!timer.isActive());
    m_buffer->setEnabled(true);
    QCOMPARE(timer.interval(), 100);

    // The first tick rebuilds whatever the time, here 10:59 on day 1, and records that moment.
    m_now = at(1, 10, 59);
    m_buffer->tmrBufferOutlookContacts_Timer();
    QCOMPARE(timer.interval(), 30000);
    QCOMPARE(m_buffer->LastBufferRebuild(), m_now);
    QCOMPARE(m_env->boxes().requests.size(), 1); // the unreachable store

    // 23 hour boundaries later: not yet; the 24th: again.
    m_now = at(2, 9, 59);
    m_buffer->tmrBufferOutlookContacts_Timer();
    QCOMPARE(m_buffer->LastBufferRebuild(), at(1, 10, 59));
    // From 10:59 on day 1 to 10:00 on day 2 is only 23 h 01 min of time, but it crosses the 24th
    // hour boundary (11:00 … 23:00 is 13, 0:00 … 10:00 is 11), so the rebuild is due here and not
    // at 9:59.
    m_now = at(2, 10, 0);
    m_buffer->tmrBufferOutlookContacts_Timer();
    QCOMPARE(m_buffer->LastBufferRebuild(), at(2, 10, 0));
    QVERIFY(timer.isActive());

    // A stop and start of monitoring is no fresh start.
    m_buffer->setEnabled(false);
    m_buffer->setEnabled(true);
    // 11:00 is just one boundary past the 10:00 rebuild, so nothing happens: disabling and
    // enabling again kept the last rebuild time instead of treating the next tick as a first one.
    m_now = at(2, 11, 0);
    m_buffer->tmrBufferOutlookContacts_Timer();
    QCOMPARE(m_buffer->LastBufferRebuild(), at(2, 10, 0));
}

void OutlookNumberBufferTest::switchesItselfOff_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("bufferContacts");
    // Each row stops the timer for a different reason: the stored BufferContacts setting is "0",
    // or the availability callback returns false.
    QTest::newRow("buffering off") << true << "0";
    QTest::newRow("mail client out of reach") << false << "1";
}

void OutlookNumberBufferTest::switchesItselfOff()
{
    QFETCH(bool, available);
    QFETCH(QString, bufferContacts);
    m_available = available;
    SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("BufferContacts"), bufferContacts);
    m_buffer->setEnabled(true);
    m_now = at(1, 10, 0);
    m_buffer->tmrBufferOutlookContacts_Timer();
    // The tick stops the timer without rebuilding, so no rebuild time is set and the environment
    // records no report.
    QVERIFY(!m_buffer->tmrBufferOutlookContacts().isActive());
    QVERIFY(!m_buffer->LastBufferRebuild());
    QVERIFY(m_env->boxes().requests.isEmpty());
}

void OutlookNumberBufferTest::restartForcesRebuild()
{
    m_buffer->setEnabled(true);
    m_now = at(1, 10, 0);
    m_buffer->tmrBufferOutlookContacts_Timer();
    // After restart() the short interval is back, and the next tick rebuilds at 10:30, only half
    // an hour after the last rebuild.
    m_buffer->restart();
    QVERIFY(m_buffer->tmrBufferOutlookContacts().isActive());
    QCOMPARE(m_buffer->tmrBufferOutlookContacts().interval(), 100);
    m_now = at(1, 10, 30);
    m_buffer->tmrBufferOutlookContacts_Timer();
    QCOMPARE(m_buffer->LastBufferRebuild(), m_now);
}

QTEST_GUILESS_MAIN(OutlookNumberBufferTest)
#include "tst_outlooknumberbuffer.moc"
