#include "ColConnections.h"

namespace kestrin {

void ColConnections::Remove(const CConnection* session)
{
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

} // namespace kestrin
