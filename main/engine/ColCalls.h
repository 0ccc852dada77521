#pragma once

#include "common/KeyedCollection.h"
#include "main/engine/CCall.h"

#include <QList>

#include <memory>

namespace kestrin {

// The live calls in insertion order. Handlers keep their own shared_ptr, so a call removed by a
// nested event stays valid while they use it.
// Telephone-line calls are listed under "K" + their line handle. A handle that reports a call a
// second time (see Find) reaches that call too. Reported calls (a connection plug-in's by its
// ProgID, the simulation's) are numbered by their reporter, so their ids may equal line handles
// or each other's: each reporter's calls have keys of their own. Id 0 is the key of reports that
// bring no id of their own, whoever sends them.
class ColCalls {
public:
    using CallPtr = std::shared_ptr<CCall>;
    // How long after its start a call can be reported a second time.
    static constexpr qint64 DuplicateWindowMs = 10 * 1000;

    // New calls are records in context.
    explicit ColCalls(CallRecordContext& context)
        : m_context(context)
    {
    }

    // A new line call with CallStart now; an id already listed raises the duplicate-key error.
    CallPtr Add(qint32 lngCallID);
    // The line call listed under that handle (0: the first call); else the call that the handle
    // reports a second time; else a new call.
    CallPtr Item(qint32 vntIndexKey);
    qsizetype Count() const { return m_calls.Count(); }
    // Removes the handle (0: the first listed); a missing handle is ignored. A second report's
    // handle stops naming its call; a call still reported under a second handle stays listed
    // under it. A call no longer listed lets go of its picture file (CCall::pictureFileOwner).
    void Remove(qint32 vntIndexKey);
    // The calls in insertion order; a copy.
    QList<CallPtr> calls() const { return m_calls.items(); }
    void Clear();
    // The first listed call, of any source, with exactly these first-reported numbers (both
    // non-empty) that started less than 10 seconds ago. A handle that names no call yet is
    // recorded as a second report of it. Null when none.
    CallPtr Find(const QString& CallerID, const QString& CalledID, qint32 CallID);

    // Whether the handle is recorded as a second report.
    bool isAlias(qint32 CallID) const;
    // Whether some handle reports the call a second time.
    bool reportedTwice(const CallPtr& call) const;
    // The call that the handle reports a second time is listed under the handle from now on, and
    // the key it was listed under becomes its second report. Nothing for a handle that is none.
    void followUnder(qint32 CallID);
    // The handle reports call a second time from now on; the record it had leaves the list.
    void reportAgain(qint32 CallID, const CallPtr& call);

    // A new call of reporter under CallID, with CallStart now; a key already listed raises the
    // duplicate-key error.
    CallPtr AddReport(const QString& reporter, qint32 CallID);
    // The call of reporter under CallID (listed, or reached as a second report); null when none.
    CallPtr ReportItem(const QString& reporter, qint32 CallID) const;
    // Removes reporter's CallID as Remove does; a missing one is ignored.
    void RemoveReport(const QString& reporter, qint32 CallID);

    // A call any source names CallID (0 too), for requests that name a call by its id alone:
    // the latest listed under it, else the call the line handle reports a second time. Null when
    // none; creates nothing.
    CallPtr ItemExact(qint32 CallID) const;

private:
    static QString lineKey(qint32 handle) { return QStringLiteral("K") + QString::number(handle); }
    static QString reportKey(const QString& reporter, qint32 CallID);
    CallPtr itemOfKey(const QString& callKey) const;
    CallPtr addUnder(const QString& callKey, qint32 CallID);

    CallRecordContext& m_context;
    void removeKey(const QString& callKey);
    // A call is no longer listed: it lets go of its picture file.
    static void left(CCall& call);
    // The key the call is listed under, or a key recording a second report of it; "" if none.
    static QString keyOf(const KeyedCollection<CallPtr>& collection, const CallPtr& call);

    KeyedCollection<CallPtr> m_calls;
    // "K" + the second report's handle -> the call it repeats; never a listed key.
    KeyedCollection<CallPtr> m_aliases;
};

} // namespace kestrin
