/*
 * Drives the periodic rebuild of the contact number buffer. The first tick comes after firstMs; it
 * clears the fresh-start flag, switches to periodMs and forgets the last rebuild, so that tick
 * rebuilds at once. Later ticks rebuild only after more than RebuildAfterHours hour boundaries.
 * restart and setIntervals keep the interval matched to the fresh-start state.
 */
#include "OutlookNumberBuffer.h"

#include "common/Error.h"
#include "common/Log.h"
#include "common/Settings.h"

namespace kestrin {

namespace {

// Hours between two full hours: more than this and the buffer is rebuilt.
constexpr qint64 RebuildAfterHours = 23;

QDateTime cutToHour(QDateTime when)
{
    // Minutes, seconds and milliseconds are dropped, so 10:59 to 11:00 counts one boundary and
    // 10:00 to 10:59 none.
    when.setTime(QTime(when.time().hour(), 0));
    return when;
}

} // namespace

qint64 hourBoundariesBetween(const QDateTime& from, const QDateTime& to)
{
    return cutToHour(from).secsTo(cutToHour(to)) / 3600;
}

OutlookNumberBuffer::OutlookNumberBuffer(OutlookLookupAccess access, std::function<bool()> outlookAvailable,
                                         QObject* parent)
    : QObject(parent)
    , m_outlookAvailable(std::move(outlookAvailable))
    , m_clock([] { return currentDateTime(); })
    , m_rebuild(std::move(access))
{
    m_timer.setInterval(m_intervals.firstMs);
    connect(&m_timer, &QTimer::timeout, this, &OutlookNumberBuffer::tmrBufferOutlookContacts_Timer);
}

void OutlookNumberBuffer::setIntervals(Intervals intervals)
{
    m_intervals = intervals;
    m_timer.setInterval(m_freshStart ? intervals.firstMs : intervals.periodMs);
}

void OutlookNumberBuffer::setEnabled(bool enabled)
{
    if (enabled)
        m_timer.start();
    else
        m_timer.stop();
}

void OutlookNumberBuffer::restart()
{
    m_timer.stop();
    m_freshStart = true;
    m_timer.setInterval(m_intervals.firstMs);
    m_timer.start();
}

void OutlookNumberBuffer::tmrBufferOutlookContacts_Timer()
{
    trapErrors(QString(), [this] {
        if (m_freshStart) {
            m_freshStart = false;
            m_timer.setInterval(m_intervals.periodMs);
            m_lastRebuild.reset();
        }
        // BufferContacts defaults to 1; when it is 0, or the mail client is out of reach, the
        // timer stops, and only setEnabled or restart starts it again.
        if (!m_outlookAvailable() || userNumber(QStringLiteral("Outlook"), QStringLiteral("BufferContacts"), 1) == 0) {
            m_timer.stop();
            return;
        }
        const QDateTime now = m_clock();
        // Example: last rebuild 09:40, then 08:10 the next day gives 23 boundaries and waits; at
        // 09:00 it is 24 and a rebuild starts.
        if (m_lastRebuild && hourBoundariesBetween(*m_lastRebuild, now) <= RebuildAfterHours)
            return;
        // Set first: a failing rebuild waits for the next period, and none starts twice.
        m_lastRebuild = now;
        m_rebuild.start();
    });
}

} // namespace kestrin
