/*
 * Runs the TCP listener for client sessions. acceptConnections admits sockets within the waiting
 * limits and wraps each in a CConnection, whose messages reach handleMessage and are dispatched by
 * carryOut. A "listen" checks password and version, replaces an older session of the same machine,
 * enforces maxClients, registers the client and starts a replay of live and missed calls.
 * PushToClients updates the dial limit, hands the engine's call messages to CallPushes, then lets
 * waiting replays recheck. keepAliveTick closes silent sessions, and closeAll clears sessions,
 * client list, pushes and dials together.
 */
#include "CallerIdServer.h"

#include "main/server/OldCallReplay.h"
#include "main/server/PasswordCheck.h"

#include "main/engine/CCall.h"
#include "main/engine/CallPipelineParts.h"
#include "main/engine/IncomingCallPipeline.h"
#include "main/engine/LocalMachine.h"
#include "main/engine/MainForm.h"
#include "main/engine/WaitingLookups.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "common/wire/WireDate.h"
#include "common/wire/WireMessage.h"

#include <QRegularExpression>

namespace kestrin {

namespace {

constexpr qsizetype LoggedMessageLength = 256;
constexpr int HighestPort = 65535;

// A port typed as 1 to 65535 in digits; 0 for any other text.
quint16 portOf(const QString& text)
{
    // "80" and "00080" give 80; "99999" matches but exceeds 65535 and gives 0, as do "0", " 80"
    // and "-1".
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return 0;
    const int port = text.toInt();
    return port <= HighestPort ? quint16(port) : 0;
}

bool logsData()
{
    return component().logMode || component().debugMode;
}

} // namespace

// m_pushes and m_requests keep references to m_sessions, m_msns and m_pushes, which the header
// declares before them, so those exist first.
CallerIdServer::CallerIdServer(MainForm& form, ServerLimits limits, QObject* parent)
    : QObject(parent)
    , m_form(form)
    , m_limits(limits)
    , m_pushes(m_sessions, m_msns, [this](const QString& line) { log(line); })
    , m_requests(form, m_pushes)
    , m_dials(m_limits.maxDialsPerSession, m_limits.maxDials, m_limits.dialLifetimeMs, m_limits.refusedDialLifetimeMs)
    , m_refusedConnections(1, m_limits.logWindowMs, [this](const QString& line) { log(line); },
                           [](int count) {
                               // Refusals pass 1 where connection lines pass connectionLogLines;
                               // this text reports how many refusals were not logged.
                               return translated(QStringLiteral("(%s more connections refused)"),
                                                 {QString::number(count)});
                           })
    , m_connectionLines(m_limits.connectionLogLines, m_limits.logWindowMs, [this](const QString& line) { log(line); },
                        [](int count) {
                            return translated(QStringLiteral("(%s more lines of connections not logged)"),
                                              {QString::number(count)});
                        })
{
    m_started.start();
    // Unless a test calls setClock, every time the server compares is milliseconds since
    // construction.
    m_clock = [this] { return m_started.elapsed(); };
    m_keepAlive.setInterval(m_limits.keepAliveIntervalMs);
    connect(&m_keepAlive, &QTimer::timeout, this, &CallerIdServer::keepAliveTick);
    connect(&m_listener, &QTcpServer::newConnection, this, &CallerIdServer::acceptConnections);
}

CallerIdServer::~CallerIdServer()
{
    m_listener.close();
}

void CallerIdServer::install(MainForm& form)
{
    form.setCallerIdServer(*this);
}

void CallerIdServer::StartServer(const QString& portText)
{
    // The port is checked before anything is read or opened, so a bad port leaves the server
    // stopped.
    const quint16 port = portOf(portText);
    if (port == 0)
        throw Error(-1, translated(QStringLiteral("The server port must be a number from 1 to 65535: %s"), {portText}));
    // Password and version are read once per start and stay in force until the next start.
    m_password = m_form.options().txtPassword.value();
    m_version = machineText(QString(), QStringLiteral("InstalledVersion"));
    // Listens on every interface; on failure Qt's error text goes into the thrown Error and
    // keep-alive never starts.
    if (!m_listener.listen(QHostAddress::Any, port))
        throw Error(-1, translated(QStringLiteral("The server cannot listen on port %s: %s"),
                                   {portText, m_listener.errorString()}));
    const LocalMachine machine = thisMachine();
    log(translated(QStringLiteral("Enabled server %s (%s)"), {machine.hostName, machine.address}));
    m_keepAlive.start();
}

void CallerIdServer::StopServer()
{
    closeAll(QStringLiteral("Disconnected %s"));
    m_listener.close();
    const LocalMachine machine = thisMachine();
    log(translated(QStringLiteral("Stopped server %s (%s)"), {machine.hostName, machine.address}));
}

void CallerIdServer::unloadServer()
{
    closeAll(QStringLiteral("Disconnected: %s"));
    m_listener.close();
}

void CallerIdServer::closeAll(const QString& logText)
{
    m_keepAlive.stop();
    // Each session is cut off from this server, so its closed signal no longer reaches forget; it
    // deletes itself on closed instead, while the lists are cleared in one step below.
    for (const QPointer<CConnection>& session : m_sessions.items()) {
        if (!session)
            continue;
        log(translated(logText, {session->target()}));
        session->disconnect(this);
        connect(session, &CConnection::closed, session, &QObject::deleteLater);
        session->close();
    }
    m_sessions.Clear();
    m_clientList.clear();
    m_pushes.clear();
    m_dials.clear();
}

void CallerIdServer::PushToClients(const QString& keyword, const QStringList& fields, const QString& testedNumber,
                                   const QString& callId, bool logMisses)
{
    // While not listening, pushes are dropped, the dial bookkeeping included.
    if (!isListening())
        return;
    if (keyword == u"outgoingcall")
        m_dials.callStarted(callId);
    else if (keyword == u"disconnect")
        m_dials.callEnded(callId);
    m_pushes.PushToClients(keyword, fields, testedNumber, callId, logMisses);
    // Replays deleted in the meantime are null here and dropped before the rest recheck.
    m_waitingReplays.removeAll(nullptr);
    for (const QPointer<OldCallReplay>& replay : std::as_const(m_waitingReplays))
        replay->recheck();
}

void CallerIdServer::acceptConnections()
{
    // Takes every pending connection in one call, so a burst of accepts is handled at once.
    while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
        const QString address = CConnection::peerAddressText(*socket);
        if (!makeRoomFor(address)) {
            m_refusedConnections.log(
                translated(QStringLiteral("Refused connection from %s: too many clients waiting to log in"), {address}));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Every line about a session that has not logged in goes through the connection burst, so
        // churn costs a summary rather than a line each.
        m_connectionLines.log(translated(QStringLiteral("Connection request: %s (%s)"), {address, address}));
        // Pushes are small and must not wait for the client's delayed acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* session = new CConnection(socket, m_limits, [this](const QString& line) { log(line); }, now(), this);
        connect(session, &CConnection::messageReceived, this, &CallerIdServer::handleMessage);
        connect(session, &CConnection::unreadable, this, [this](CConnection* from, wire::FrameReader::Error) {
            log(translated(QStringLiteral("Client %s sent no message of the protocol, disconnecting"),
                           {from->target()}));
        });
        connect(session, &CConnection::closed, this, &CallerIdServer::forget);
        m_sessions.Add(session);
        // Its line is one of the connection's: churning connections cost a burst, not a line each.
        session->SendData(QStringLiteral("connect"), {}, [this](const QString& line) { m_connectionLines.log(line); });
    }
}

bool CallerIdServer::makeRoomFor(const QString& address)
{
    // Example with maxWaiting 10 and maxWaitingPerAddress 3: an address already holding 3 is
    // refused. When all 10 are taken and the busiest address holds 3, a newcomer holding 0 takes
    // that address's oldest place, while a newcomer holding 3 itself is refused.
    const int own = m_sessions.waitingCount(address);
    if (own >= m_limits.maxWaitingPerAddress)
        return false;
    if (m_sessions.waitingCount() < m_limits.maxWaiting)
        return true;
    const ColConnections::WaitingAddress busiest = m_sessions.busiestWaitingAddress();
    if (!busiest.oldest || busiest.waiting <= own)
        return false;
    m_connectionLines.log(translated(QStringLiteral("The oldest waiting connection of %s gives its place to %s"),
                                     {busiest.oldest->IP(), address}));
    // Forgotten at once: the place is free before the next connection is looked at.
    busiest.oldest->abort();
    return true;
}

void CallerIdServer::handleMessage(CConnection* session, const wire::WireMessage& message)
{
    logData(*session, message);
    // carryOut may destroy the session; the pointer tells whether its log can still take the error
    // line.
    const QPointer<CConnection> alive(session);
    try {
        carryOut(*session, message);
    } catch (const std::exception&) {
        // A client's bytes never open a box on the server.
        const ErrorInfo failure = caughtError();
        const QString line =
            translated(QStringLiteral("Error ocured: %s (line %s)"), {failure.description, QString::number(failure.line)});
        if (alive)
            alive->dataLog.log(line);
        else
            log(line);
    }
}

void CallerIdServer::carryOut(CConnection& session, const wire::WireMessage& message)
{
    const QString keyword = message.keyword();
    if (keyword == u"listen") {
        listen(session, message);
        return;
    }
    // Only a verified session's ping counts; an unverified one is timed from greetedAt, so pings
    // cannot stretch its login deadline.
    if (keyword == u"ping") {
        if (session.Verified)
            session.lastSignOfLife = now();
        return;
    }
    // Any other request before login closes the session.
    if (!session.Verified) {
        log(translated(QStringLiteral("Client %s sent \"%s\" before logging in, disconnecting"),
                       {session.target(), keyword}));
        session.close();
        return;
    }
    if (keyword == u"rejectcall") {
        m_requests.rejectCall(session, message.field(1));
    } else if (keyword == u"getoutgoingdevices") {
        const QString answer = QStringLiteral("outgoingdevices");
        session.sendAnswer(answer, wire::encodeMessage(answer, m_requests.outgoingDevices()));
    } else if (keyword == u"startcall") {
        startCall(session, message.field(2));
    } else {
        session.dataLog.log(translated(QStringLiteral("Kestrin Server %s sent an unknown command: %s"),
                                       {session.IP(), keyword.left(LoggedMessageLength)}));
    }
}

void CallerIdServer::startCall(CConnection& session, const QString& number)
{
    // A refused dial is logged on the session and answered with nothing.
    if (!m_dials.mayDial(&session, now())) {
        session.dataLog.log(translated(QStringLiteral("Refused dial for %s: too many calls dialled for clients"),
                                       {session.target()}));
        return;
    }
    // The request may end the session, so dialled gets a pointer that turns null rather than a
    // reference.
    const QPointer<CConnection> alive(&session);
    const bool handedOn = m_requests.startCall(session, number);
    // A refused dial counts too, so failing requests cost no more than dials; no call frees it.
    m_dials.dialled(alive, now(), handedOn);
}

void CallerIdServer::listen(CConnection& session, const wire::WireMessage& message)
{
    const QString hostName = message.field(3);
    // A wrong password is not answered at once: reading stops, and after wrongPasswordDelayMs
    // "wrongpass" is sent. The timer is tied to the session, so a session deleted first cancels
    // it.
    if (!passwordMatches(message.field(2), m_password)) {
        log(translated(QStringLiteral("Wrong password from: %s"), {session.target()}));
        // Guessing slows down; nothing else waits.
        session.holdReading();
        QTimer::singleShot(m_limits.wrongPasswordDelayMs, &session,
                           [this, guarded = QPointer<CConnection>(&session)] {
                               if (guarded)
                                   refuse(*guarded, QStringLiteral("wrongpass"));
                           });
        return;
    }
    const QString version = message.field(5);
    // The version must equal the installed one exactly; the refusal carries the server's version.
    if (version != m_version) {
        log(translated(QStringLiteral("Client %s rejected: Wrong protocol version (Client: %s vs. Server: %s)"),
                       {session.IP(), version, m_version}));
        refuse(session, QStringLiteral("wrongprotocol"), {m_version});
        return;
    }

    // A new login of the same machine takes the place of its older session.
    QList<QPointer<CConnection>> replaced;
    // Same address and host name, ignoring case, verified, and not this session.
    for (const QPointer<CConnection>& other : m_sessions.items()) {
        if (other && other != &session && other->Verified && other->IP() == session.IP()
            && other->HostName.compare(hostName, Qt::CaseInsensitive) == 0)
            replaced << other;
    }
    // Example: 5 verified clients, this session among them after an earlier login, and one
    // replaced gives 5 - 1 - 1 = 3 others; with maxClients 3 it is refused.
    const int others = clientCount() - (session.Verified ? 1 : 0) - int(replaced.size());
    if (others >= m_limits.maxClients) {
        log(translated(QStringLiteral("Client %s rejected: Maximum number of clients reached"), {session.target()}));
        refuse(session, QStringLiteral("maxreached"));
        return;
    }
    // forget runs while the old session is not closing yet, so it is only unlisted; its later
    // closed signal calls forget again, which finds it unlisted and deletes it.
    for (const QPointer<CConnection>& other : replaced) {
        if (!other)
            continue;
        forget(other);
        other->close();
    }

    session.ListenNumber = message.field(1);
    session.HostName = hostName;
    session.Verified = true;
    session.lastSignOfLife = now();
    session.dtConnected = currentDateTime();
    m_clientList.setClient(&session, session.dtConnected, hostName, session.IP());

    replay(session, message.field(4));
}

void CallerIdServer::replay(CConnection& session, const QString& lastCall)
{
    // A login again replaces the answer of the one before.
    for (OldCallReplay* earlier : session.findChildren<OldCallReplay*>(Qt::FindDirectChildrenOnly)) {
        earlier->cancel();
        delete earlier;
    }
    QDateTime since;
    // An empty lastCall leaves since invalid; an unreadable one also leaves it invalid, after a
    // log line.
    if (!lastCall.isEmpty()) {
        since = wire::ParseCallDate(lastCall, true);
        if (!since.isValid())
            log(translated(QStringLiteral("Client %s sent an unreadable time of its last call: %s"),
                           {session.target(), lastCall.left(LoggedMessageLength)}));
    }
    const QPointer<CConnection> guarded(&session);
    auto* calls = new OldCallReplay(
        session, since, m_limits,
        {[this] { return m_form.gCallsConnection().database(); },
         [this, guarded](const QString& number) { return guarded && m_pushes.served(*guarded, number); },
         [guarded](const QString& line) {
             if (guarded)
                 guarded->dataLog.log(line);
         },
         [this](const QString& line) { log(line); }});
    // The "Client connected" line comes only after the replay ends, and only while the session is
    // still open.
    connect(calls, &OldCallReplay::finished, this, [this, calls, guarded] {
        m_waitingReplays.removeAll(calls);
        calls->deleteLater();
        if (guarded && guarded->isOpen())
            log(translated(QStringLiteral("Client connected: %s (%s)"), {guarded->loggedHostName(), guarded->IP()}));
    });
    // Live calls are told before the replay starts, so their starts precede the replayed rows.
    const QList<std::weak_ptr<CCall>> awaited = tellLiveCalls(session);
    if (awaited.isEmpty()) {
        calls->start();
        return;
    }
    m_waitingReplays << calls;
    // The replay waits while any awaited call is still connected and its lookup still pending.
    // Weak pointers keep ended calls from being held, and each PushToClients rechecks.
    calls->start([this, awaited] {
        const WaitingLookups& lookups = m_form.incomingPipeline().lookups();
        return std::any_of(awaited.cbegin(), awaited.cend(), [&lookups](const std::weak_ptr<CCall>& weak) {
            const std::shared_ptr<CCall> call = weak.lock();
            return call && call->IsConnected() && lookups.waitsFor(call.get());
        });
    });
}

QList<std::weak_ptr<CCall>> CallerIdServer::tellLiveCalls(CConnection& session)
{
    QList<std::weak_ptr<CCall>> awaited;
    const WaitingLookups& lookups = m_form.incomingPipeline().lookups();
    for (const std::shared_ptr<CCall>& call : m_form.colCalls().calls()) {
        if (!call->IsConnected())
            continue;
        // The number its row is replayed by.
        if (!m_pushes.served(session, call->Outgoing ? call->CallerID() : call->CalledID()))
            continue;
        // A call is awaited only when no start was at hand to tell and its lookup is still
        // pending, so its start push is yet to come.
        if (!m_pushes.tellAgain(call->CallID, clientCallIdentity(*call), session) && lookups.waitsFor(call.get()))
            awaited << call;
    }
    return awaited;
}

void CallerIdServer::refuse(CConnection& session, const QString& keyword, const QStringList& fields)
{
    // Verified is cleared first, so the session stops counting as a client before its close
    // completes.
    session.Verified = false;
    m_clientList.removeClient(&session);
    session.SendData(keyword, fields);
    session.close();
}

void CallerIdServer::forget(CConnection* session)
{
    const QList<QPointer<CConnection>> listed = m_sessions.items();
    // A session already unlisted, replaced or closed by closeAll, skips this and is only deleted
    // below.
    if (listed.contains(session)) {
        const QString line =
            translated(QStringLiteral("Client disconnected: %s (%s)"), {session->loggedHostName(), session->IP()});
        if (session->Verified)
            log(line);
        else
            m_connectionLines.log(line);
        m_sessions.Remove(session);
        m_clientList.removeClient(session);
        session->Verified = false;
    }
    // A replaced session is forgotten before it closes; it goes once it has.
    if (session->closing())
        session->deleteLater();
}

void CallerIdServer::keepAliveTick()
{
    const qint64 moment = now();
    for (const QPointer<CConnection>& session : m_sessions.items()) {
        // Closing sessions are skipped, so "timeout" is not sent twice.
        if (!session || session->closing())
            continue;
        // Example with silenceMs 60000: a verified session last heard at 10000 is silent at 70001.
        // An unverified one is measured from greetedAt against listenDueMs.
        const bool silent = session->Verified ? moment - session->lastSignOfLife > m_limits.silenceMs
                                              : moment - session->greetedAt > m_limits.listenDueMs;
        if (!silent)
            continue;
        log(translated(QStringLiteral("Client %s timed out, disconnecting"), {session->target()}));
        session->SendData(QStringLiteral("timeout"));
        session->close();
    }
}

void CallerIdServer::logData(CConnection& session, const wire::WireMessage& message)
{
    const QString keyword = message.keyword();
    if (!logsData() || keyword == u"ping")
        return;
    QString text = keyword;
    const bool listen = keyword == u"listen";
    // The password, field 2 of "listen", is masked. Fields stop once the text reaches 256
    // characters, and the result is cut to 256.
    for (int field = 1; field <= message.fieldCount() && text.size() < LoggedMessageLength; ++field)
        text += QStringLiteral(" | ") + (listen && field == 2 ? QStringLiteral("*****") : message.field(field));
    session.dataLog.log(translated(QStringLiteral("Data from %s: %s"), {session.target(), text.left(LoggedMessageLength)}));
}

void CallerIdServer::log(const QString& line)
{
    m_form.LogStr(line);
}

} // namespace kestrin
