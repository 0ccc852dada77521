#pragma once

#include "main/server/CallPushes.h"
#include "main/server/ClientRequests.h"
#include "main/server/ColConnections.h"
#include "main/server/DialLimit.h"
#include "main/server/LogBurst.h"
#include "main/server/ServerLimits.h"

#include "main/engine/CallerIdServerPort.h"
#include "main/engine/ClientListModel.h"
#include "main/engine/ColMSNs.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <memory>

namespace kestrin {

class CCall;
class MainForm;
class OldCallReplay;

// The caller-ID server: listens while monitoring runs with the server ticked, greets and
// checks clients, replays their missed calls, pushes the engine's call messages to them and
// drops the silent ones. One thread; nothing waits.
class CallerIdServer : public QObject, public CallerIdServerPort {
    Q_OBJECT
public:
    explicit CallerIdServer(MainForm& form, ServerLimits limits = {}, QObject* parent = nullptr);
    ~CallerIdServer() override;

    // Becomes the engine's caller-ID server.
    void install(MainForm& form);

    // portText: 1-65535 in digits. Throws Error when it is no port or listening fails.
    void StartServer(const QString& portText) override;
    void StopServer() override;
    // At shut-down: every client and the listener closed, the list released.
    void unloadServer() override;
    bool isListening() const { return m_listener.isListening(); }
    quint16 port() const { return m_listener.serverPort(); }

    void PushToClients(const QString& keyword, const QStringList& fields, const QString& testedNumber,
                       const QString& callId, bool logMisses) override;
    // Accepted sessions.
    int clientCount() const override { return m_sessions.verifiedCount(); }
    void CreateColConnections() override { m_sessions.Clear(); }
    void loadMsnList() override { m_msns.Load(); }
    QList<CMSN> msnEntries() const override { return m_msns.entries(); }

    // The keep-alive check, every keepAliveIntervalMs while the server runs.
    void keepAliveTick();
    // Tests put a clock of their own here.
    void setClock(MonotonicClock clock) { m_clock = std::move(clock); }

    ColMSNs& msns() { return m_msns; }
    ClientListModel& clientList() { return m_clientList; }
    const ColConnections& sessions() const { return m_sessions; }
    const CallPushes& pushes() const { return m_pushes; }

private:
    void acceptConnections();
    // At most maxWaiting sessions wait for their login, maxWaitingPerAddress of one address.
    // When every place is taken, an address holding fewer than the busiest address takes that
    // address's oldest place, so a client of an address of its own always gets in. False when
    // address gets none.
    bool makeRoomFor(const QString& address);
    void handleMessage(CConnection* session, const wire::WireMessage& message);
    void carryOut(CConnection& session, const wire::WireMessage& message);
    void listen(CConnection& session, const wire::WireMessage& message);
    // Sends the refusal, then closes.
    void refuse(CConnection& session, const QString& keyword, const QStringList& fields = {});
    // The session's "accepted" with the calls since lastCall; the calls still going on are
    // told to it first.
    void replay(CConnection& session, const QString& lastCall);
    // Sends the session the start of each call it serves that is still going on, whenever it
    // began, and gives it their later pushes; the calls whose start their pass has yet to push.
    QList<std::weak_ptr<CCall>> tellLiveCalls(CConnection& session);
    void forget(CConnection* session);
    void closeAll(const QString& logText);
    void startCall(CConnection& session, const QString& number);
    void logData(CConnection& session, const wire::WireMessage& message);
    void log(const QString& line);
    qint64 now() const { return m_clock(); }

    MainForm& m_form;
    ServerLimits m_limits;
    QElapsedTimer m_started;
    MonotonicClock m_clock;
    QTcpServer m_listener;
    QTimer m_keepAlive;
    ColConnections m_sessions;
    ColMSNs m_msns;
    ClientListModel m_clientList;
    CallPushes m_pushes;
    ClientRequests m_requests;
    // In force while the server runs.
    QString m_password;
    QString m_version;
    DialLimit m_dials;
    // Replays that wait for the start of a call: each push may end their wait.
    QList<QPointer<OldCallReplay>> m_waitingReplays;
    LogBurst m_refusedConnections;
    // The lines of sessions that never logged in: their requests, their places and their closes.
    LogBurst m_connectionLines;
};

} // namespace kestrin
