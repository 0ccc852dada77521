#pragma once

#include "common/KeyedCollection.h"
#include "main/engine/CCall.h"

#include <QList>

#include <memory>

namespace kestrin {

// The live calls, under "K" + call id in insertion order. Handlers keep their own
// shared_ptr, so a call removed by a nested event stays valid while they use it.
class ColCalls {
public:
    using CallPtr = std::shared_ptr<CCall>;
    // How long after its start a call can be reported a second time.
    static constexpr qint64 DuplicateWindowMs = 10 * 1000;

    // A new call with CallStart now; an id already listed raises the duplicate-key error.
    CallPtr Add(qint32 lngCallID);
    // The call of that id (0: the first call), created when missing. An id recorded as a
    // second report of another call (see Find) gets its own record marked Secondary.
    CallPtr Item(qint32 vntIndexKey);
    qsizetype Count() const { return m_calls.Count(); }
    // Removes the call (0: the first) and its alias; a missing id is ignored.
    void Remove(qint32 vntIndexKey);
    // The calls in insertion order; a copy.
    QList<CallPtr> calls() const { return m_calls.items(); }
    void Clear();
    // The first listed call with exactly these first-reported numbers (both non-empty) that
    // started less than 10 seconds ago. When it is another call than CallID, CallID is recorded
    // as its second report (once). Null when none.
    CallPtr Find(const QString& CallerID, const QString& CalledID, qint32 CallID);

    // Whether CallID is recorded as a second report.
    bool isAlias(qint32 CallID) const;

private:
    static QString key(qint32 id) { return QStringLiteral("K") + QString::number(id); }

    KeyedCollection<CallPtr> m_calls;
    // key: "K" + the second report's id, value: "K" + the id of the call it repeats.
    KeyedCollection<QString> m_aliases;
};

} // namespace kestrin
