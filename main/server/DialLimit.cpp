/*
 * Keeps a deque of dials, oldest first. dialled appends a dial with its deadline. callStarted ties
 * the oldest handed-on, untied dial to a call id, and callEnded removes the dial tied to that id.
 * mayDial first drops the dials past their deadline, then compares the remaining counts with both
 * limits.
 */
#include "DialLimit.h"

#include "main/server/CConnection.h"

#include <algorithm>

namespace kestrin {

DialLimit::DialLimit(int perSession, int inAll, qint64 lifetimeMs, qint64 refusedLifetimeMs)
    : m_perSession(perSession)
    , m_inAll(inAll)
    , m_lifetimeMs(lifetimeMs)
    , m_refusedLifetimeMs(refusedLifetimeMs)
{
}

bool DialLimit::mayDial(const CConnection* session, qint64 now)
{
    expire(now);
    // A dial whose session was deleted still counts in the total, but in no session's own count.
    return live() < m_inAll && live(session) < m_perSession;
}

void DialLimit::dialled(CConnection* session, qint64 now, bool handedOn)
{
    // A refused dial gets awaitsCall false, so no call is ever tied to it. It leaves only by
    // expiring.
    m_dials.push_back({session, now + (handedOn ? m_lifetimeMs : m_refusedLifetimeMs), handedOn, {}});
}

void DialLimit::callStarted(const QString& callId)
{
    // The first match is the oldest, because dials are only ever appended at the back.
    const auto untied = std::find_if(m_dials.begin(), m_dials.end(), [](const Dial& dial) { return dial.awaitsCall; });
    if (untied == m_dials.end())
        return;
    untied->awaitsCall = false;
    untied->callId = callId;
}

void DialLimit::callEnded(const QString& callId)
{
    // Untied dials keep an empty callId, so an empty id never removes them.
    std::erase_if(m_dials, [&callId](const Dial& dial) { return !dial.callId.isEmpty() && dial.callId == callId; });
}

int DialLimit::live(const CConnection* session) const
{
    // The dial of a deleted session holds null, so it matches only a null session argument.
    return int(std::count_if(m_dials.begin(), m_dials.end(), [session](const Dial& dial) { return dial.session.data() == session; }));
}

void DialLimit::expire(qint64 now)
{
    // A dial made at 1000 with a lifetime of 90000 has until 91000. At now 91000 it is gone.
    std::erase_if(m_dials, [now](const Dial& dial) { return now >= dial.until; });
}

} // namespace kestrin
