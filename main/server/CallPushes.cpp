/*
 * Sends each call message to client sessions. A start ("incomingcall" or "outgoingcall") goes to
 * every listed session that served allows, while a later message of a remembered call goes only to
 * the sessions that took that call's start. Each push is encoded once, admitted session by
 * session, written to all of them at once through m_fanout, and what the kernel left is queued per
 * session. remember records each start's recipients in m_started, ordered oldest first in
 * m_startOrder, and "disconnect" drops the record. tellAgain and gotIncomingCall read that record
 * later.
 */
#include "CallPushes.h"

#include "main/engine/ColMSNs.h"

#include "common/Component.h"
#include "common/wire/WireCallIdentity.h"
#include "common/wire/WireMessage.h"

namespace kestrin {

namespace {

bool isStart(const QString& keyword)
{
    return keyword == u"incomingcall" || keyword == u"outgoingcall";
}

// An empty listen list takes every number; otherwise number must equal one ';'-separated entry
// exactly, so "100;200" allows "200" but not "20".
bool listenAllows(const QString& listenNumbers, const QString& number)
{
    return listenNumbers.isEmpty() || listenNumbers.split(u';').contains(number);
}

} // namespace

CallPushes::CallPushes(const ColConnections& sessions, const ColMSNs& msns, LogLine log)
    : m_sessions(sessions)
    , m_msns(msns)
    , m_log(std::move(log))
{
}

bool CallPushes::served(const CConnection& session, const QString& number) const
{
    return session.Verified && m_msns.ClientGetsNotification(number, session.HostName, session.IP())
           && listenAllows(session.ListenNumber, number);
}

void CallPushes::PushToClients(const QString& keyword, const QStringList& fields, const QString& testedNumber,
                               const QString& callId, bool logMisses)
{
    const QByteArray frame = wire::encodeMessage(keyword, fields);
    ++m_framesEncoded;

    const auto started = m_started.find(callId);
    // A later message of a remembered call skips the filter and reaches exactly the start's
    // recipients; one of an unknown or forgotten call falls back to the filter over all sessions.
    const bool toStartRecipients = !isStart(keyword) && started != m_started.end();
    if (toStartRecipients && keyword == u"answered")
        started->answered = true;
    // Only sessions that admit the frame are collected; for a start this list becomes the
    // remembered record.
    Started recipients{keyword, fields, {}};
    const QList<QPointer<CConnection>> targets = toStartRecipients ? started->sessions : m_sessions.items();
    QList<qintptr> descriptors;
    for (const QPointer<CConnection>& session : targets) {
        if (!session)
            continue;
        if (!toStartRecipients && !served(*session, testedNumber)) {
            if (logMisses) {
                QString wanted = testedNumber;
                if (!session->ListenNumber.isEmpty())
                    wanted += QStringLiteral(" (Listen: ") + session->ListenNumber + u')';
                m_log(u'[' + callId + QStringLiteral("] ")
                      + translated(QStringLiteral("%s does not match filter for %s"), {session->target(), wanted}));
            }
            continue;
        }
        if (session->admitsFrame(keyword, frame)) {
            recipients.sessions << session;
            descriptors << session->directDescriptor();
        }
    }
    // All at once first, then what the kernel left of it queued behind.
    const QList<qsizetype> taken = m_fanout.send(frame, descriptors);
    for (qsizetype position = 0; position < recipients.sessions.size(); ++position) {
        if (const QPointer<CConnection>& session = recipients.sessions[position])
            session->queueRest(frame, taken[position]);
    }

    // A start is remembered even when no session admitted it, so a later login can still get it
    // through tellAgain.
    if (isStart(keyword))
        remember(callId, recipients);
    else if (keyword == u"disconnect") {
        m_started.remove(callId);
        m_startOrder.removeOne(callId);
    }
}

bool CallPushes::tellAgain(const QString& callId, const QString& identity, CConnection& session)
{
    const auto started = m_started.find(callId);
    // Empty fields mean the start fell out of the newest RememberedStarts, so there is nothing
    // left to resend.
    if (started == m_started.end() || started->fields.isEmpty())
        return false;
    // Named as the call is known now: its start may have gone out before its row was written,
    // and that row may not have the id reserved for it.
    const QStringList fields = wire::withCallIdentity(started->fields, identity);
    // True without sending when the session already has this start, or when it takes no frame;
    // only a sent start joins the recipients.
    if (started->sessions.contains(&session)
        || !session.sendFrame(started->keyword, wire::encodeMessage(started->keyword, fields)))
        return true;
    started->sessions << &session;
    // "answered" follows the start so the session sees them in order; its fields are callId, plus
    // identity when that is not empty.
    if (started->answered) {
        const QString answered = QStringLiteral("answered");
        QStringList fields{callId};
        if (!identity.isEmpty())
            fields << identity;
        session.sendFrame(answered, wire::encodeMessage(answered, fields));
    }
    return true;
}

bool CallPushes::gotIncomingCall(const QString& callId, const CConnection* session) const
{
    const auto started = m_started.constFind(callId);
    if (started == m_started.cend() || started->keyword != u"incomingcall" || !session)
        return false;
    return std::any_of(started->sessions.cbegin(), started->sessions.cend(),
                       [session](const QPointer<CConnection>& pushedTo) { return pushedTo.data() == session; });
}

void CallPushes::clear()
{
    m_started.clear();
    m_startOrder.clear();
}

void CallPushes::remember(const QString& callId, Started started)
{
    // A call told again (its caller id came late) is the newest start.
    if (const auto earlier = m_started.constFind(callId); earlier != m_started.cend()) {
        // Telling a call again keeps its answered flag and moves it to the end of the order.
        started.answered = earlier->answered;
        m_startOrder.removeOne(callId);
    }
    m_startOrder << callId;
    m_started.insert(callId, std::move(started));
    // With 1001 calls remembered the oldest is dropped whole. With 65 remembered, index 65-64-1 =
    // 0 loses its fields, so only the newest 64 keep theirs. Each call adds at most one entry, so
    // clearing one entry per call keeps that bound.
    while (m_startOrder.size() > RememberedCalls)
        m_started.remove(m_startOrder.takeFirst());
    if (m_startOrder.size() > RememberedStarts) {
        const auto older = m_started.find(m_startOrder.at(m_startOrder.size() - RememberedStarts - 1));
        if (older != m_started.end())
            older->fields.clear();
    }
}

} // namespace kestrin
