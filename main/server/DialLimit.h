#pragma once

#include <QPointer>
#include <QString>

#include <deque>

namespace kestrin {

class CConnection;

// Bounds the live dials clients asked for, per session and in all. A dial handed on counts
// from the request until the end of the outgoing call it started. Calls are tied to such dials
// in order, the first outgoing call after a dial to the oldest untied one; since an outgoing
// call of the server's own user can take a client's place in that order, a dial stops counting
// after lifetimeMs at the latest. A dial the server refused starts no call: it counts for
// refusedLifetimeMs.
class DialLimit {
public:
    DialLimit(int perSession, int inAll, qint64 lifetimeMs, qint64 refusedLifetimeMs);

    // Whether session may dial once more at now (monotonic ms).
    bool mayDial(const CConnection* session, qint64 now);
    // session dialled at now; handedOn: the line or plug-in took the dial.
    void dialled(CConnection* session, qint64 now, bool handedOn);
    void callStarted(const QString& callId);
    void callEnded(const QString& callId);
    void clear() { m_dials.clear(); }

    int live(const CConnection* session) const;
    int live() const { return int(m_dials.size()); }

private:
    void expire(qint64 now);

    struct Dial {
        QPointer<CConnection> session; // gone with its session; the dial still counts in all
        qint64 until;                  // stops counting then
        bool awaitsCall;               // handed on, no outgoing call tied to it yet
        QString callId;
    };
    int m_perSession;
    int m_inAll;
    qint64 m_lifetimeMs;
    qint64 m_refusedLifetimeMs;
    std::deque<Dial> m_dials; // oldest first; never more than inAll
};

} // namespace kestrin
