#include "CallMonitorProvider.h"

#include <QMap>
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
constexpr int LastRetryMs = 60000;

// A router that dies without closing the connection is noticed within about two minutes.
void keepAlive(QTcpSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = int(socket.socketDescriptor());
    const int idle = 60, interval = 10, count = 5;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

} // namespace

struct CallMonitorProvider::Router {
    qsizetype index = 0;
    RouterConfig config;
    QString name;
    QPointer<QTcpSocket> socket;
    QTimer retry;
    int retryMs = FirstRetryMs;
    CallMonitorParser parser;
    QMap<qint32, qint32> calls; // connection id -> handle
    bool reportedDown = false;
    bool reportedOverlong = false;
    bool reportedIgnored = false;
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
    QStringList names;
    for (const RouterConfig& config : m_configs) {
        auto router = std::make_unique<Router>();
        router->index = qsizetype(m_routers.size());
        router->config = config;
        router->name = config.name.isEmpty() ? QStringLiteral("Router call monitor (%1)").arg(config.host)
                                             : config.name;
        router->retry.setSingleShot(true);
        Router* raw = router.get();
        connect(&router->retry, &QTimer::timeout, this, [this, raw] { connectRouter(*raw); });
        m_lines.append(Line{router->index, {}});
        names.append(router->name);
        for (const QString& number : config.numbers) {
            m_lines.append(Line{router->index, number});
            names.append(QStringLiteral("%1 %2").arg(router->name, number));
        }
        m_routers.push_back(std::move(router));
    }
    return names;
}

qint32 CallMonitorProvider::lineOpened(qint32 line, QString&)
{
    Router& router = *m_routers[m_lines[line].router];
    if (!router.socket && !router.retry.isActive())
        connectRouter(router);
    return 0;
}

void CallMonitorProvider::lineClosed(qint32 line)
{
    const qsizetype router = m_lines[line].router;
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
    router.parser.reset();
    router.reportedOverlong = router.reportedIgnored = false;
    auto* socket = new QTcpSocket(this);
    router.socket = socket;
    connect(socket, &QTcpSocket::connected, this, [this, &router] {
        keepAlive(*router.socket);
        router.retryMs = FirstRetryMs;
        if (router.reportedDown)
            emit message(QStringLiteral("%1: connected again").arg(router.name));
        router.reportedDown = false;
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, &router] { readRouter(router); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, &router] { connectionLost(router); });
    connect(socket, &QTcpSocket::disconnected, this, [this, &router] { connectionLost(router); });
    socket->connectToHost(router.config.host, router.config.port);
}

void CallMonitorProvider::disconnectRouter(Router& router)
{
    router.retry.stop();
    router.retryMs = FirstRetryMs;
    router.reportedDown = false;
    if (router.socket) {
        router.socket->disconnect(this);
        router.socket->abort();
        router.socket->deleteLater();
        router.socket = nullptr;
    }
    endCalls(router);
}

void CallMonitorProvider::connectionLost(Router& router)
{
    if (router.retry.isActive() || !router.socket)
        return;
    const QString reason = router.socket->errorString();
    router.socket->disconnect(this);
    router.socket->deleteLater();
    router.socket = nullptr;
    endCalls(router);
    reportOnce(router.reportedDown, QStringLiteral("%1: no connection to %2:%3 (%4), trying again")
                                        .arg(router.name, router.config.host)
                                        .arg(router.config.port)
                                        .arg(reason));
    router.retry.start(router.retryMs);
    router.retryMs = qMin(router.retryMs * 2, LastRetryMs);
}

void CallMonitorProvider::readRouter(Router& router)
{
    if (!router.socket)
        return;
    for (const CallMonitorEvent& event : router.parser.feed(router.socket->readAll()))
        take(router, event);
}

void CallMonitorProvider::take(Router& router, const CallMonitorEvent& event)
{
    switch (event.kind) {
    case CallMonitorEvent::Ring:
        startCall(router, event.connectionId, lineFor(router.index, event.called), event);
        break;
    case CallMonitorEvent::Call:
        startCall(router, event.connectionId, lineFor(router.index, event.caller), event);
        break;
    case CallMonitorEvent::Connect:
        if (Call* call = callByHandle(router.calls.value(event.connectionId))) {
            call->items.insert(ItemConnectedId, event.caller);
            setState(*call, CallStateConnected);
        }
        break;
    case CallMonitorEvent::Disconnect:
        endCall(router.calls.take(event.connectionId));
        break;
    case CallMonitorEvent::Ignored:
        reportOnce(router.reportedIgnored,
                   QStringLiteral("%1: line not understood, passed over: %2").arg(router.name, event.text));
        break;
    case CallMonitorEvent::Overlong:
        reportOnce(router.reportedOverlong,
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
    endCall(router.calls.take(connectionId));
    Call& call = newCall(line, {{ItemCallerId, event.caller}, {ItemCalledId, event.called}, {ItemTrunk, event.trunk}});
    router.calls.insert(connectionId, call.handle);
    if (event.kind == CallMonitorEvent::Ring) {
        setState(call, CallStateOffering);
    } else {
        setState(call, CallStateDialing);
        setState(call, CallStateRingback);
    }
}

void CallMonitorProvider::endCalls(Router& router)
{
    for (const qint32 handle : std::exchange(router.calls, {}))
        endCall(handle);
}

} // namespace kestrin::telephony
