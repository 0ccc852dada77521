#include "ColCalls.h"

#include "common/Log.h"

namespace kestrin {

ColCalls::CallPtr ColCalls::Add(qint32 lngCallID)
{
    auto call = std::make_shared<CCall>();
    call->CallID = QString::number(lngCallID);
    call->CallStart = currentDateTime();
    m_calls.Add(key(lngCallID), call);
    return call;
}

ColCalls::CallPtr ColCalls::Item(qint32 vntIndexKey)
{
    if (vntIndexKey == 0 && m_calls.Count() > 0)
        return m_calls.Item(1);
    const QString callKey = key(vntIndexKey);
    if (vntIndexKey != 0 && m_calls.contains(callKey))
        return m_calls.Item(callKey);
    if (m_aliases.contains(callKey))
        return m_aliases.Item(callKey);
    return Add(vntIndexKey);
}

ColCalls::CallPtr ColCalls::ItemExact(qint32 CallID) const
{
    const QString callKey = key(CallID);
    if (m_calls.contains(callKey))
        return m_calls.Item(callKey);
    if (m_aliases.contains(callKey))
        return m_aliases.Item(callKey);
    return nullptr;
}

void ColCalls::Remove(qint32 vntIndexKey)
{
    if (vntIndexKey != 0)
        removeKey(key(vntIndexKey));
    else if (m_calls.Count() > 0)
        removeKey(m_calls.Key(1));
}

void ColCalls::RemoveExact(qint32 CallID)
{
    removeKey(key(CallID));
}

void ColCalls::removeKey(const QString& callKey)
{
    if (m_aliases.contains(callKey)) {
        m_aliases.Remove(callKey);
        return;
    }
    if (!m_calls.contains(callKey))
        return;
    const CallPtr call = m_calls.Item(callKey);
    m_calls.Remove(callKey);
    if (const QString secondKey = keyOf(m_aliases, call); !secondKey.isEmpty()) {
        m_aliases.Remove(secondKey);
        m_calls.Add(secondKey, call);
    }
}

void ColCalls::Clear()
{
    m_calls.Clear();
    m_aliases.Clear();
}

bool ColCalls::isAlias(qint32 CallID) const
{
    return m_aliases.contains(key(CallID));
}

void ColCalls::followUnder(qint32 CallID)
{
    const QString secondKey = key(CallID);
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

QString ColCalls::keyOf(const KeyedCollection<CallPtr>& collection, const CallPtr& call)
{
    for (qsizetype position = 1; position <= collection.Count(); ++position) {
        if (collection.Item(position) == call)
            return collection.Key(position);
    }
    return {};
}

ColCalls::CallPtr ColCalls::Find(const QString& CallerID, const QString& CalledID, qint32 CallID)
{
    if (CallerID.isEmpty() || CalledID.isEmpty())
        return nullptr;
    const QDateTime earliest = currentDateTime().addMSecs(-DuplicateWindowMs);
    for (const CallPtr& call : m_calls.items()) {
        if (call->OriginalCallerID != CallerID || call->OriginalCalledID != CalledID || !(call->CallStart > earliest))
            continue;
        const QString callKey = key(CallID);
        if (!m_calls.contains(callKey) && !m_aliases.contains(callKey))
            m_aliases.Add(callKey, call);
        return call;
    }
    return nullptr;
}

} // namespace kestrin
