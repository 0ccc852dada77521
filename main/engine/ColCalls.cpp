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
    if (vntIndexKey != 0 && m_calls.contains(key(vntIndexKey)))
        return m_calls.Item(key(vntIndexKey));
    CallPtr call = Add(vntIndexKey);
    call->Secondary = isAlias(vntIndexKey);
    return call;
}

void ColCalls::Remove(qint32 vntIndexKey)
{
    QString callKey = key(vntIndexKey);
    if (vntIndexKey == 0) {
        if (m_calls.Count() == 0)
            return;
        callKey = m_calls.Key(1);
    }
    if (m_calls.contains(callKey))
        m_calls.Remove(callKey);
    if (m_aliases.contains(callKey))
        m_aliases.Remove(callKey);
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

ColCalls::CallPtr ColCalls::Find(const QString& CallerID, const QString& CalledID, qint32 CallID)
{
    if (CallerID.isEmpty() || CalledID.isEmpty())
        return nullptr;
    const QDateTime earliest = currentDateTime().addMSecs(-DuplicateWindowMs);
    for (const CallPtr& call : m_calls.items()) {
        if (call->OriginalCallerID != CallerID || call->OriginalCalledID != CalledID || !(call->CallStart > earliest))
            continue;
        const QString callKey = key(CallID);
        if (call->CallID != QString::number(CallID) && !m_aliases.contains(callKey))
            m_aliases.Add(callKey, QStringLiteral("K") + call->CallID);
        return call;
    }
    return nullptr;
}

} // namespace kestrin
