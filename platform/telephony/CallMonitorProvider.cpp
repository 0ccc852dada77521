/*
 * Connects to each configured router's call monitor over TCP and turns its events into calls on
 * the provider's lines. startLines gives each router a line of its own and one line per own
 * number. Opening any of a router's lines connects it, and closing its last open line disconnects
 * it. Socket data runs through the router's parser into take, which starts, connects and ends
 * calls by connection id. A lost connection is retried with doubling pauses, which start again at
 * the first pause only after a connection has lasted LastingMs.
 */
#include "CallMonitorProvider.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace kestrin::telephony {

namespace {

// Handles and call references of their own range, clear of the other providers'.
constexpr qint32 FirstHandle = 0x00400001;
constexpr qint32 FirstCallRef = 0x24000001;
constexpr int FirstRetryMs = 1000;
// Pauses after each loss go 1, 2, 4, 8, 16 and 32 seconds, then stay at 60.
constexpr int LastRetryMs = 60000;
// A connection that stays this long counts as made: only then do the pauses start again at the
// first one.
constexpr int LastingMs = 60000;
// What a socket holds at most; the rest waits in the system until it has been read.
constexpr qint64 ReadBufferSize = 64 * 1024;

// A router that dies without closing the connection is noticed within about two minutes.
void keepAlive(QTcpSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // The descriptor exists only once connected, which is when the connected handler calls this.
    const int fd = int(socket.socketDescriptor());
    // After 60 idle seconds come up to 5 probes 10 s apart, so a silent peer fails after about 60
    // + 5 × 10 = 110 s.
    const int idle = 60, interval = 10, count = 5;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// The live calls of a router: connection id and handle, oldest first.
using LiveCalls = QList<std::pair<qint32, qint32>>;

qint32 handleOf(const LiveCalls& calls, qint32 connectionId)
{
    for (const auto& [id, handle] : calls) {
        if (id == connectionId)
            return handle;
    }
    // 0 means the id has no live call.
    return 0;
}

// The call's handle, no longer among the live calls; 0 when there was none.
qint32 takeCall(LiveCalls& calls, qint32 connectionId)
{
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i].first == connectionId)
            return calls.takeAt(i).second;
    }
    return 0;
}

} // namespace

// Each Router sits in its own heap block, so the references and raw pointers that the lambdas
// capture stay valid while m_routers grows.
struct CallMonitorProvider::Router {
    qsizetype index = 0;
    RouterConfig config;
    QString name;
    QPointer<QTcpSocket> socket;
    QTimer retry;
    QTimer lasting;
    // The pause the next loss waits before retrying.
    int retryMs = FirstRetryMs;
    CallMonitorParser parser;
    LiveCalls calls;
    // reportedDown is set on a loss and cleared by connectionBack or disconnectRouter;
    // connectRouter clears the other three for each new connection.
    bool reportedDown = false;
    bool reportedOverlong = false;
    bool reportedIgnored = false;
    bool reportedTooManyCalls = false;
};

CallMonitorProvider::CallMonitorProvider(QList<RouterConfig> routers, QObject* parent)
    : WatchingProvider(FirstHandle, FirstCallRef, parent)
    , m_configs(std::move(routers))
{
}

CallMonitorProvider::~CallMonitorProvider() = default;

QStringList CallMonitorProvider::startLines()
{
    m_routers.clear();
    m_lines.clear();
    // Line indices are positions in m_lines, with each router's own line first and then its
    // numbers' lines, in the order of the names returned. For routers A (numbers 1, 2) and B: 0 A,
    // 1 "A 1", 2 "A 2", 3 B.
    const QList<QStringList> lineNames = routerLineNames(m_configs);
    QStringList names;
    for (qsizetype index = 0; index < m_configs.size(); ++index) {
        auto router = std::make_unique<Router>();
        router->index = index;
        router->config = m_configs[index];
        router->name = lineNames[index].first();
        router->retry.setSingleShot(true);
        router->lasting.setSingleShot(true);
        router->lasting.setInterval(LastingMs);
        Router* raw = router.get();
        connect(&router->retry, &QTimer::timeout, this, [this, raw] { connectRouter(*raw); });
        connect(&router->lasting, &QTimer::timeout, this, [this, raw] { connectionLasted(*raw); });
        m_lines.append(Line{index, {}});
        for (const QString& number : router->config.numbers)
            m_lines.append(Line{index, number});
        names += lineNames[index];
        m_routers.push_back(std::move(router));
    }
    return names;
}

qint32 CallMonitorProvider::lineOpened(qint32 line, QString&)
{
    Router& router = *m_routers[m_lines[line].router];
    // A socket or a pending retry already covers the router, so opening another of its lines
    // starts nothing.
    if (!router.socket && !router.retry.isActive())
        connectRouter(router);
    return 0;
}

void CallMonitorProvider::lineClosed(qint32 line)
{
    const qsizetype router = m_lines[line].router;
    // The connection stays up while any other line of the same router is open.
    if (!routerWanted(router))
        disconnectRouter(*m_routers[router]);
}

void CallMonitorProvider::shuttingDown()
{
    for (auto& router : m_routers)
        disconnectRouter(*router);
}

// --- connection ---------------------------------------------------------------------------

bool CallMonitorProvider::routerWanted(qsizetype router) const
{
    return anyOpen([this, router](qint32 line) { return m_lines[line].router == router; });
}

void CallMonitorProvider::connectRouter(Router& router)
{
    // Drops any partial line left over from the previous connection.
    router.parser.reset();
    router.reportedOverlong = router.reportedIgnored = router.reportedTooManyCalls = false;
    // router.socket is a QPointer, so it reads null once the socket is deleted.
    auto* socket = new QTcpSocket(this);
    socket->setReadBufferSize(ReadBufferSize);
    router.socket = socket;
    connect(socket, &QTcpSocket::connected, this, [&router] {
        keepAlive(*router.socket);
        // lasting starts only on a real connect, so a failed attempt never resets the pauses.
        router.lasting.start();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, &router] { readRouter(router); });
    // Both signals may come for one loss; the guard in connectionLost makes the second do nothing.
    connect(socket, &QTcpSocket::errorOccurred, this, [this, &router] { connectionLost(router); });
    connect(socket, &QTcpSocket::disconnected, this, [this, &router] { connectionLost(router); });
    socket->connectToHost(router.config.host, router.config.port);
}

void CallMonitorProvider::disconnectRouter(Router& router)
{
    router.retry.stop();
    router.lasting.stop();
    router.retryMs = FirstRetryMs;
    router.reportedDown = false;
    if (router.socket) {
        // Disconnecting first keeps abort's signals out of connectionLost, so no retry gets
        // scheduled.
        router.socket->disconnect(this);
        router.socket->abort();
        router.socket->deleteLater();
        router.socket = nullptr;
    }
    // Live calls are ended here because no Disconnect will arrive for them any more.
    endCalls(router);
}

// The router speaks again: said once per outage.
void CallMonitorProvider::connectionBack(Router& router)
{
    // exchange clears the flag and returns its old value, so the message follows only a reported
    // outage.
    if (std::exchange(router.reportedDown, false))
        emit message(QStringLiteral("%1: connected again").arg(router.name));
}

// A peer that accepts and closes, at once or after a line, is no connection: only one that
// lasts ends an outage's growing pauses.
void CallMonitorProvider::connectionLasted(Router& router)
{
    router.retryMs = FirstRetryMs;
    connectionBack(router);
}

void CallMonitorProvider::connectionLost(Router& router)
{
    // A repeat signal for the same loss finds the socket null and returns, and so does a signal
    // while a retry waits.
    if (router.retry.isActive() || !router.socket)
        return;
    // Stopping lasting here means a short-lived connection never resets the pauses.
    router.lasting.stop();
    // The reason is read before the socket is scheduled for deletion.
    const QString reason = router.socket->errorString();
    router.socket->disconnect(this);
    router.socket->deleteLater();
    router.socket = nullptr;
    endCalls(router);
    if (once(router.reportedDown))
        emit message(QStringLiteral("%1: no connection to %2:%3 (%4), trying again")
                         .arg(router.name, router.config.host)
                         .arg(router.config.port)
                         .arg(reason));
    // Waits the current pause and then doubles it for the next loss, capped at LastRetryMs.
    router.retry.start(router.retryMs);
    router.retryMs = qMin(router.retryMs * 2, LastRetryMs);
}

void CallMonitorProvider::readRouter(Router& router)
{
    // The socket is checked again on each pass, because handling the data may leave it gone.
    while (router.socket && router.socket->bytesAvailable() > 0)
        received(router.index, router.socket->read(ReadBufferSize));
}

void CallMonitorProvider::received(qsizetype router, QByteArrayView bytes)
{
    // An index outside m_routers is dropped.
    if (router < 0 || router >= qsizetype(m_routers.size()))
        return;
    Router& from = *m_routers[router];
    from.parser.feed(bytes, [this, &from](const CallMonitorEvent& event) {
        // Any whole line, even one not understood, counts as the router speaking again.
        connectionBack(from);
        take(from, event);
    });
}

void CallMonitorProvider::take(Router& router, const CallMonitorEvent& event)
{
    switch (event.kind) {
    case CallMonitorEvent::Ring:
        // An incoming call goes on the line of the number called, and an outgoing call (Call) on
        // that of its own caller number.
        startCall(router, event.connectionId, lineFor(router.index, event.called), event);
        break;
    case CallMonitorEvent::Call:
        startCall(router, event.connectionId, lineFor(router.index, event.caller), event);
        break;
    case CallMonitorEvent::Connect:
        // A Connect for an id with no live call has no call to update and changes nothing.
        if (Call* call = callByHandle(handleOf(router.calls, event.connectionId))) {
            call->items.insert(ItemConnectedId, event.caller);
            setState(*call, CallStateConnected);
        }
        break;
    case CallMonitorEvent::Disconnect:
        endCall(takeCall(router.calls, event.connectionId));
        break;
    case CallMonitorEvent::Ignored:
        if (once(router.reportedIgnored))
            emit message(QStringLiteral("%1: line not understood, passed over: %2").arg(router.name, event.text));
        break;
    case CallMonitorEvent::Overlong:
        if (once(router.reportedOverlong))
            emit message(
                QStringLiteral("%1: line longer than %2 bytes passed over").arg(router.name).arg(LineSplitter::MaxLine));
        break;
    }
}

qint32 CallMonitorProvider::lineFor(qsizetype router, const QString& ownNumber) const
{
    qint32 routerLine = 0;
    for (qint32 line = 0; line < m_lines.size(); ++line) {
        if (m_lines[line].router != router)
            continue;
        if (m_lines[line].ownNumber.isEmpty())
            routerLine = line;
        else if (m_lines[line].ownNumber == ownNumber)
            return line;
    }
    return routerLine;
}

// --- calls --------------------------------------------------------------------------------

void CallMonitorProvider::startCall(Router& router, qint32 connectionId, qint32 line, const CallMonitorEvent& event)
{
    // A connection id names one call while it lives: a new call on it ends the old one.
    endCall(takeCall(router.calls, connectionId));
    // At MaxLiveCalls the oldest call, first in the list, ends before the new one is added, so the
    // list never grows past the cap.
    if (router.calls.size() >= MaxLiveCalls) {
        if (once(router.reportedTooManyCalls))
            emit message(QStringLiteral("%1: more than %2 calls at once; each new one ends the oldest")
                             .arg(router.name)
                             .arg(MaxLiveCalls));
        endCall(router.calls.takeFirst().second);
    }
    Call& call = newCall(line, {{ItemCallerId, event.caller}, {ItemCalledId, event.called}, {ItemTrunk, event.trunk}});
    router.calls.append({connectionId, call.handle});
    if (event.kind == CallMonitorEvent::Ring) {
        setState(call, CallStateOffering);
    } else {
        // An outgoing call passes through Dialing to Ringback.
        setState(call, CallStateDialing);
        setState(call, CallStateRingback);
    }
}

void CallMonitorProvider::endCalls(Router& router)
{
    // exchange empties the list before any call ends, so endCall sees no calls left on the router.
    for (const auto& [connectionId, handle] : std::exchange(router.calls, {}))
        endCall(handle);
}

} // namespace kestrin::telephony
