#pragma once

#include "common/KeyedCollection.h"
#include "main/engine/CCall.h"

#include <QList>

#include <memory>

namespace kestrin {

// The live calls, under "K" + call id in insertion order. Handlers keep their own
// shared_ptr, so a call removed by a nested event stays valid while they use it.
// A call reported a second time under another id (see Find) is one call: both ids reach it.
class ColCalls {
public:
    using CallPtr = std::shared_ptr<CCall>;
    // How long after its start a call can be reported a second time.
    static constexpr qint64 DuplicateWindowMs = 10 * 1000;

    // A new call with CallStart now; an id already listed raises the duplicate-key error.
    CallPtr Add(qint32 lngCallID);
    // The call listed under that id (0: the first call); else the call that the id reports a
    // second time; else a new call.
    CallPtr Item(qint32 vntIndexKey);
    qsizetype Count() const { return m_calls.Count(); }
    // Removes the id (0: the first listed); a missing id is ignored. A second report's id
    // stops naming its call; a call still reported under a second id stays listed under it.
    void Remove(qint32 vntIndexKey);
    // The call under exactly this id, 0 being an id like any other: the call listed under it,
    // else the call it reports a second time. Null when none; creates nothing.
    CallPtr ItemExact(qint32 CallID) const;
    // Removes exactly this id (0 too) as Remove does; a missing id is ignored.
    void RemoveExact(qint32 CallID);
    // The calls in insertion order; a copy.
    QList<CallPtr> calls() const { return m_calls.items(); }
    void Clear();
    // The first listed call with exactly these first-reported numbers (both non-empty) that
    // started less than 10 seconds ago. An id that names no call yet is recorded as a second
    // report of it. Null when none.
    CallPtr Find(const QString& CallerID, const QString& CalledID, qint32 CallID);

    // Whether CallID is recorded as a second report.
    bool isAlias(qint32 CallID) const;
    // The call that CallID reports a second time is listed under CallID from now on, and the
    // id it was listed under becomes its second report. Nothing for an id that is none.
    void followUnder(qint32 CallID);

private:
    static QString key(qint32 id) { return QStringLiteral("K") + QString::number(id); }
    void removeKey(const QString& callKey);
    // The key the call is listed under, or a key recording a second report of it; "" if none.
    static QString keyOf(const KeyedCollection<CallPtr>& collection, const CallPtr& call);

    KeyedCollection<CallPtr> m_calls;
    // "K" + the second report's id -> the call it repeats; never a listed key.
    KeyedCollection<CallPtr> m_aliases;
};

} // namespace kestrin
