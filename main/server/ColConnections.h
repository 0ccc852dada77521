#pragma once

#include "main/server/CConnection.h"

#include <QList>
#include <QPointer>

namespace kestrin {

// The caller-ID server's client sessions in the order they connected, one per connection
// (several may come from one address).
class ColConnections {
public:
    void Add(CConnection* session) { m_sessions.append(session); }
    void Remove(const CConnection* session);
    void Clear() { m_sessions.clear(); }
    qsizetype Count() const { return m_sessions.size(); }
    // A snapshot: a step may close sessions while it walks it.
    QList<QPointer<CConnection>> items() const { return m_sessions; }

    int verifiedCount() const;
    // Sessions not yet accepted, of every address or of one.
    int waitingCount() const;
    int waitingCount(const QString& address) const;

    // An address holding the most sessions not yet accepted: how many, and the oldest of them
    // (of all such addresses); none when no session waits.
    struct WaitingAddress {
        QPointer<CConnection> oldest;
        int waiting = 0;
    };
    WaitingAddress busiestWaitingAddress() const;

private:
    QList<QPointer<CConnection>> m_sessions;
};

} // namespace kestrin
