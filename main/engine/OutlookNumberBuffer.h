#pragma once

#include "main/lookup/ContactBufferRebuild.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace kestrin {

// The hour boundaries passed from `from` to `to`: both cut to the full hour, the difference in
// hours (10:59 to 11:00 is one).
qint64 hourBoundariesBetween(const QDateTime& from, const QDateTime& to);

// tmrBufferOutlookContacts and the rebuild it starts: the first tick after an enable from a
// fresh start rebuilds, later ticks only once more than 23 hour boundaries have passed since
// the last rebuild of this run. Buffering off (BufferContacts 0) or the mail client out of
// reach switches the timer off; the buffer keeps its rows.
class OutlookNumberBuffer : public QObject {
    Q_OBJECT
public:
    struct Intervals {
        int firstMs = 100;
        int periodMs = 30000;
    };

    OutlookNumberBuffer(OutlookLookupAccess access, std::function<bool()> outlookAvailable,
                        QObject* parent = nullptr);

    void setIntervals(Intervals intervals);
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    QTimer& tmrBufferOutlookContacts() { return m_timer; }
    ContactBufferRebuild& rebuild() { return m_rebuild; }
    // Unset until the first rebuild of the run.
    const std::optional<QDateTime>& LastBufferRebuild() const { return m_lastRebuild; }

    // The start of monitoring: on exactly when the mail client is the contact source.
    void setEnabled(bool enabled);
    // Off, fresh start, on: the next tick rebuilds.
    void restart();

    void tmrBufferOutlookContacts_Timer();

private:
    std::function<bool()> m_outlookAvailable;
    std::function<QDateTime()> m_clock;
    Intervals m_intervals;
    QTimer m_timer;
    bool m_freshStart = true;
    std::optional<QDateTime> m_lastRebuild;
    ContactBufferRebuild m_rebuild;
};

} // namespace kestrin
