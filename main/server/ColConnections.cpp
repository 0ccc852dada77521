/*
 * Counts and prunes the server's list of sessions. The entries are QPointers, so a deleted session
 * stays as a null entry until the next Remove, and every count skips nulls. busiestWaitingAddress
 * makes two passes: the first counts the unaccepted sessions of each address and finds the largest
 * count, the second walks in connection order and returns the first session whose address reaches
 * it.
 */
#include "ColConnections.h"

#include <QHash>

#include <algorithm>

namespace kestrin {

void ColConnections::Remove(const CConnection* session)
{
    // Null entries are dropped as well, so each Remove also clears out sessions that were already
    // deleted.
    m_sessions.removeIf([session](const QPointer<CConnection>& listed) { return !listed || listed == session; });
}

int ColConnections::verifiedCount() const
{
    return int(std::count_if(m_sessions.cbegin(), m_sessions.cend(),
                             [](const QPointer<CConnection>& session) { return session && session->Verified; }));
}

int ColConnections::waitingCount() const
{
    return int(std::count_if(m_sessions.cbegin(), m_sessions.cend(),
                             [](const QPointer<CConnection>& session) { return session && !session->Verified; }));
}

int ColConnections::waitingCount(const QString& address) const
{
    return int(std::count_if(m_sessions.cbegin(), m_sessions.cend(), [&](const QPointer<CConnection>& session) {
        return session && !session->Verified && session->IP() == address;
    }));
}

ColConnections::WaitingAddress ColConnections::busiestWaitingAddress() const
{
    QHash<QString, int> waiting;
    int most = 0;
    for (const QPointer<CConnection>& session : m_sessions) {
        // The pre-increment feeds max: for waiting sessions from addresses A, B, A the counts go
        // 1, 1, 2, and most ends at 2.
        if (session && !session->Verified)
            most = std::max(most, ++waiting[session->IP()]);
    }
    for (const QPointer<CConnection>& session : m_sessions) {
        // The first match in connection order is the oldest session among all the tied addresses.
        if (session && !session->Verified && waiting.value(session->IP()) == most)
            return {session, most};
    }
    return {};
}

} // namespace kestrin
