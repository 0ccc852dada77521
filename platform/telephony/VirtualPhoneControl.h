#pragma once

#include "VirtualTapiProvider.h"

namespace kestrin::telephony {

// The far side of the virtual lines: what a telephone, the exchange and a test can do to the
// provider. Results are a call handle or 0, else a negative TapiError.
class VirtualPhoneControl {
public:
    struct Offer {
        QString caller;
        QString called;          // null: the line's own number
        QString name;
        bool withholdCaller = false; // caller and name follow in a caller-id event
        qint32 handle = 0;       // 0: a fresh handle
    };

    explicit VirtualPhoneControl(VirtualTapiProvider& provider);

    VirtualTapiProvider& provider() { return m_provider; }

    // Replaces the hive's lines from the next TapiLineInitEx on.
    void setLines(const QList<VirtualLine>& lines);
    QList<VirtualLine> lines() const { return m_provider.lines(); }

    // A call arrives: offering, with caller (2), called (6) and name (11) items.
    qint32 ring(qint32 line, const Offer& offer);
    // Caller id (2) and called id (3) events; the call's items change as they are delivered.
    qint32 sendCallerId(qint32 handle, const QString& number, const QString& name = {});
    qint32 sendCalledId(qint32 handle, const QString& number, const QString& name = {});
    // Picked up at the phone, or the far end answers a dialled call: connected.
    qint32 answer(qint32 handle);
    // The far end hangs up: disconnected, then idle.
    qint32 hangUp(qint32 handle);
    // The far end of a dialled call is busy.
    qint32 busy(qint32 handle);
    // A number dialled at the phone: dialing, then ringback.
    qint32 dial(qint32 line, const QString& number);

    // Any state for any handle; an unknown handle needs its line.
    qint32 postState(qint32 handle, qint32 state, std::optional<qint32> line = std::nullopt);
    // Any event, as it stands.
    void postEvent(const TapiEvent& event);
    qint32 setItem(qint32 handle, qint32 item, const QString& text);
    // Fixes the call's features whatever its state and privilege.
    qint32 setFeatures(qint32 handle, qint32 features);
    // The routine's next call answers code; false for a routine that answers no code.
    bool failNext(const QString& routine, qint32 code);

    QList<VirtualCallInfo> calls() const;
    QList<OpenLineInfo> openLines() const;
    // Events posted and not yet delivered or dropped.
    qsizetype pendingEvents() const { return qsizetype(m_provider.m_queue.size()); }
    QList<JournalEntry> journal() const { return m_provider.m_journal; }
    void clearJournal() { m_provider.m_journal.clear(); }

private:
    VirtualTapiProvider::Call* call(qint32 handle) { return m_provider.callByHandle(handle); }

    VirtualTapiProvider& m_provider;
};

} // namespace kestrin::telephony
