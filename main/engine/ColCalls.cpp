/*
 * Keeps live calls in two keyed collections: m_calls lists each call under its primary key, and
 * m_aliases maps further line keys that report a listed call a second time. Lookups try m_calls
 * first, then m_aliases. Removing a primary key promotes an alias of the same call so the call
 * stays listed; only a call with no key left drops its picture-file owner. Find records new
 * aliases for duplicate reports, while followUnder and reportAgain move keys between the two
 * collections.
 */
#include "ColCalls.h"

#include "common/Log.h"

namespace kestrin {

QString ColCalls::reportKey(const QString& reporter, qint32 CallID)
{
    // Id 0 ignores the reporter and gives "K0", the line key of handle 0; id 7 from reporter "Sim"
    // gives "K7|Sim", which cannot collide with line key "K7".
    if (CallID == 0)
        return lineKey(0);
    return lineKey(CallID) + u'|' + reporter;
}

ColCalls::CallPtr ColCalls::addUnder(const QString& callKey, qint32 CallID)
{
    auto call = std::make_shared<CCall>(m_context);
    call->CallID = QString::number(CallID);
    call->CallStart = currentDateTime();
    // The key is not stored in the record, so keyOf has to search the collections to recover it.
    m_calls.Add(callKey, call);
    return call;
}

ColCalls::CallPtr ColCalls::Add(qint32 lngCallID)
{
    return addUnder(lineKey(lngCallID), lngCallID);
}

ColCalls::CallPtr ColCalls::AddReport(const QString& reporter, qint32 CallID)
{
    return addUnder(reportKey(reporter, CallID), CallID);
}

ColCalls::CallPtr ColCalls::Item(qint32 vntIndexKey)
{
    // Id 0 means the first listed call of any source; with an empty list it falls through to
    // Add(0), which lists a new call under "K0".
    if (vntIndexKey == 0 && m_calls.Count() > 0)
        return m_calls.Item(1);
    if (vntIndexKey != 0) {
        // Only the line key is tried: Item(7) never reaches a reporter's call under "K7|...".
        if (CallPtr call = itemOfKey(lineKey(vntIndexKey)))
            return call;
    }
    return Add(vntIndexKey);
}

ColCalls::CallPtr ColCalls::itemOfKey(const QString& callKey) const
{
    if (m_calls.contains(callKey))
        return m_calls.Item(callKey);
    if (m_aliases.contains(callKey))
        return m_aliases.Item(callKey);
    return nullptr;
}

ColCalls::CallPtr ColCalls::ReportItem(const QString& reporter, qint32 CallID) const
{
    return itemOfKey(reportKey(reporter, CallID));
}

ColCalls::CallPtr ColCalls::ItemExact(qint32 CallID) const
{
    const QString callKey = lineKey(CallID);
    const QString reportPrefix = callKey + u'|';
    // Scans from the last listed call back, so the latest call wins; a key matches as "K7" itself
    // or as "K7|..." from any reporter, while "K70" fails because "|" must follow.
    for (qsizetype position = m_calls.Count(); position >= 1; --position) {
        const QString listedKey = m_calls.Key(position);
        if (listedKey == callKey || listedKey.startsWith(reportPrefix))
            return m_calls.Item(position);
    }
    return m_aliases.contains(callKey) ? m_aliases.Item(callKey) : nullptr;
}

void ColCalls::Remove(qint32 vntIndexKey)
{
    // Id 0 removes whatever key is listed first, which may be a reporter's key rather than "K0".
    if (vntIndexKey != 0)
        removeKey(lineKey(vntIndexKey));
    else if (m_calls.Count() > 0)
        removeKey(m_calls.Key(1));
}

void ColCalls::RemoveReport(const QString& reporter, qint32 CallID)
{
    removeKey(reportKey(reporter, CallID));
}

void ColCalls::removeKey(const QString& callKey)
{
    // An alias only stops naming its call; the call stays listed under its primary key and keeps
    // its picture.
    if (m_aliases.contains(callKey)) {
        m_aliases.Remove(callKey);
        return;
    }
    if (!m_calls.contains(callKey))
        return;
    const CallPtr call = m_calls.Item(callKey);
    m_calls.Remove(callKey);
    // When a handle still reports this call a second time, that handle's key becomes the primary
    // key, so the call stays listed and keeps its picture; other aliases of it stay aliases.
    if (const QString secondKey = keyOf(m_aliases, call); !secondKey.isEmpty()) {
        m_aliases.Remove(secondKey);
        m_calls.Add(secondKey, call);
        return;
    }
    left(*call);
}

void ColCalls::Clear()
{
    // Only listed calls release their pictures; alias entries are dropped without that step.
    for (const CallPtr& call : m_calls.items())
        left(*call);
    m_calls.Clear();
    m_aliases.Clear();
}

void ColCalls::left(CCall& call)
{
    // Handlers and the current call may hold the record for long; its picture is kept only by
    // the windows that show it.
    call.pictureFileOwner.reset();
}

bool ColCalls::isAlias(qint32 CallID) const
{
    return m_aliases.contains(lineKey(CallID));
}

bool ColCalls::reportedTwice(const CallPtr& call) const
{
    return !keyOf(m_aliases, call).isEmpty();
}

void ColCalls::followUnder(qint32 CallID)
{
    // Swaps roles: a call listed under "K5" with alias "K9" is, after followUnder(9), listed under
    // "K9" with "K5" as its alias, so both handles still reach it.
    const QString secondKey = lineKey(CallID);
    if (!m_aliases.contains(secondKey))
        return;
    const CallPtr call = m_aliases.Item(secondKey);
    m_aliases.Remove(secondKey);
    if (const QString listedKey = keyOf(m_calls, call); !listedKey.isEmpty()) {
        m_calls.Remove(listedKey);
        m_aliases.Add(listedKey, call);
    }
    m_calls.Add(secondKey, call);
}

void ColCalls::reportAgain(qint32 CallID, const CallPtr& call)
{
    const QString secondKey = lineKey(CallID);
    // The handle's own record goes first, through removeKey's promotion and picture rules, so the
    // new alias never shares a key with m_calls.
    removeKey(secondKey);
    m_aliases.Add(secondKey, call);
}

QString ColCalls::keyOf(const KeyedCollection<CallPtr>& collection, const CallPtr& call)
{
    // Positions are 1-based; the first match wins.
    for (qsizetype position = 1; position <= collection.Count(); ++position) {
        if (collection.Item(position) == call)
            return collection.Key(position);
    }
    return {};
}

ColCalls::CallPtr ColCalls::Find(const QString& CallerID, const QString& CalledID, qint32 CallID)
{
    // Both numbers must be non-empty, so calls with unknown numbers never count as duplicates.
    if (CallerID.isEmpty() || CalledID.isEmpty())
        return nullptr;
    const QDateTime earliest = currentDateTime().addMSecs(-DuplicateWindowMs);
    for (const CallPtr& call : m_calls.items()) {
        // Compares the first-reported numbers, and the start must be strictly later than now minus
        // 10 000 ms, so a call started exactly 10 s ago no longer matches.
        if (call->OriginalCallerID != CallerID || call->OriginalCalledID != CalledID || !(call->CallStart > earliest))
            continue;
        const QString callKey = lineKey(CallID);
        // An existing key is never overwritten: handle 9 matching the call under "K5" adds alias
        // "K9" only when neither collection already has "K9".
        if (!m_calls.contains(callKey) && !m_aliases.contains(callKey))
            m_aliases.Add(callKey, call);
        return call;
    }
    return nullptr;
}

} // namespace kestrin
