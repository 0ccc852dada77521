#pragma once

#include "main/server/ColConnections.h"
#include "main/server/FrameFanout.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace kestrin {

class ColMSNs;

// Sends the call engine's call messages to the sessions the push rule allows, and remembers
// per call which sessions got its start, so they also hear of its answer and end, and the
// newest starts themselves, for a session that logs in while their calls go on.
class CallPushes {
public:
    static constexpr int RememberedCalls = 1000;
    // Of the newest calls only the start is kept for tellAgain.
    static constexpr int RememberedStarts = 64;

    using LogLine = std::function<void(const QString& line)>;

    CallPushes(const ColConnections& sessions, const ColMSNs& msns, LogLine log);

    void PushToClients(const QString& keyword, const QStringList& fields, const QString& testedNumber,
                       const QString& callId, bool logMisses);
    // A session that hears of callId, still going on, after its start was pushed gets that start
    // now (and "answered" when it was), named by identity, the call's as it stands (unless
    // empty), and the call's later pushes. False when no start of the call is at hand.
    bool tellAgain(const QString& callId, const QString& identity, CConnection& session);
    // Whether session got "incomingcall" for callId, which has not ended.
    bool gotIncomingCall(const QString& callId, const CConnection* session) const;
    void clear();

    // The rule for sessions that got no start of the call.
    bool served(const CConnection& session, const QString& number) const;

    // How many messages were framed: one per push, whatever the number of sessions.
    int framesEncoded() const { return m_framesEncoded; }

private:
    struct Started {
        QString keyword;
        // Kept for the newest starts only.
        QStringList fields;
        QList<QPointer<CConnection>> sessions;
        bool answered = false;
    };
    void remember(const QString& callId, Started started);

    const ColConnections& m_sessions;
    const ColMSNs& m_msns;
    LogLine m_log;
    QHash<QString, Started> m_started;
    QStringList m_startOrder; // oldest first
    int m_framesEncoded = 0;
    FrameFanout m_fanout;
};

} // namespace kestrin
