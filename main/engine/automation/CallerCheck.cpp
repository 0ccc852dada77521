#include "CallerCheck.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace kestrin {

CallerCheck::CallerCheck(uint ownUid)
    : m_ownUid(ownUid)
{
}

bool CallerCheck::admits(const QDBusConnection& bus, const QString& sender)
{
    if (const auto known = m_known.constFind(sender); known != m_known.constEnd())
        return *known;
    std::optional<uint> uid;
    if (m_lookup) {
        uid = m_lookup(sender);
    } else if (QDBusConnectionInterface* daemon = bus.interface()) {
        const QDBusReply<uint> reply = daemon->serviceUid(sender);
        if (reply.isValid())
            uid = reply.value();
    }
    const bool admitted = uid && *uid == m_ownUid;
    m_known.insert(sender, admitted);
    return admitted;
}

} // namespace kestrin
