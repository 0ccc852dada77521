#include "CallMonitorProvider.h"

#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace kestrin::telephony {

namespace {

// Handles and call references of their own range, clear of the virtual lines'.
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
    : QObject(parent)
    , m_configs(std::move(routers))
    , m_nextHandle(FirstHandle)
    , m_nextCallRef(FirstCallRef)
{
}

CallMonitorProvider::~CallMonitorProvider() = default;

qint32 CallMonitorProvider::TapiLineInitEx(TapiCallback callback, qint32& lineCount, const QString&)
{
    m_callback = std::move(callback);
    if (!m_initialised) {
        m_routers.clear();
        m_lines.clear();
        for (const RouterConfig& config : m_configs) {
            auto router = std::make_unique<Router>();
            router->index = qsizetype(m_routers.size());
            router->config = config;
            router->name = config.name.isEmpty() ? QStringLiteral("Router call monitor (%1)").arg(config.host)
                                                 : config.name;
            router->retry.setSingleShot(true);
            Router* raw = router.get();
            connect(&router->retry, &QTimer::timeout, this, [this, raw] { connectRouter(*raw); });
            m_lines.append({router->name, router->index, {}});
            for (const QString& number : config.numbers)
                m_lines.append({QStringLiteral("%1 %2").arg(router->name, number), router->index, number});
            m_routers.push_back(std::move(router));
        }
        m_initialised = true;
    }
    lineCount = m_lines.size();
    return 0;
}

qint32 CallMonitorProvider::getMediaModes(qint32 line)
{
    return isLine(line) ? MediaModeInteractiveVoice | MediaModeDataModem : 0;
}

QString CallMonitorProvider::getDeviceName(qint32 line)
{
    return isLine(line) ? m_lines[line].name : QString();
}

qint32 CallMonitorProvider::TapiLineOpen(qint32 line, qint32 mediaMode, qint32, qint32, qint32)
{
    if (!m_initialised)
        return TapiErrNotInitialised;
    if (!isLine(line))
        return TapiErrBadLine;
    if (mediaMode == 0 || (mediaMode & ~getMediaModes(line)) != 0)
        return TapiErrMediaModeUnsupported;
    m_openLines.insert(line, mediaMode);
    Router& router = *m_routers[m_lines[line].router];
    if (!router.socket && !router.retry.isActive())
        connectRouter(router);
    return 0;
}

qint32 CallMonitorProvider::TapiLineClose(qint32 line)
{
    if (!m_initialised)
        return TapiErrNotInitialised;
    if (!isLine(line))
        return TapiErrBadLine;
    m_openLines.remove(line);
    const qsizetype router = m_lines[line].router;
    if (!routerWanted(router))
        disconnectRouter(*m_routers[router]);
    return 0;
}

qint32 CallMonitorProvider::TapiLineShutDown()
{
    if (!m_initialised)
        return TapiErrNotInitialised;
    m_openLines.clear();
    for (auto& router : m_routers)
        disconnectRouter(*router);
    m_calls.clear();
    m_queue.clear();
    m_callback = nullptr;
    m_initialised = false;
    return 0;
}

qint32 CallMonitorProvider::TapiLineDial(qint32 line, const QString&, qint32, qint32, qint32, qint32, qint32,
                                         const QString&)
{
    return isLine(line) ? TapiErrOperationUnavailable : TapiErrBadLine;
}

qint32 CallMonitorProvider::TapiLineAnswer(qint32 line, qint32)
{
    return isLine(line) ? TapiErrOperationUnavailable : TapiErrBadLine;
}

qint32 CallMonitorProvider::TapiLineDrop(qint32 line, qint32)
{
    return isLine(line) ? TapiErrOperationUnavailable : TapiErrBadLine;
}

qint32 CallMonitorProvider::getActiveCallFeatures(qint32, qint32)
{
    return 0;
}

qint32 CallMonitorProvider::getAdvancedFeatures(qint32, qint32, qint32, qint32)
{
    return 0;
}

QString CallMonitorProvider::getCallRelevantInfos(qint32 line, qint32 callRef, qint32 item)
{
    const Call* call = callByRef(callRef);
    if (!call || call->line != line)
        return {};
    if (item == ItemCallState)
        return QString::number(call->state);
    if (item == ItemCallId)
        return QString::number(call->callRef);
    return call->items.value(item);
}

QString CallMonitorProvider::getStrFromValue(qint32 kind, qint32 value)
{
    return tapiValueName(kind, value);
}

qint32 CallMonitorProvider::getDeviceIdFromName(const QString& name)
{
    for (qint32 line = 0; line < m_lines.size(); ++line) {
        if (m_lines[line].name.trimmed() == name.trimmed())
            return line;
    }
    return -1;
}

// --- connection ---------------------------------------------------------------------------

bool CallMonitorProvider::routerWanted(qsizetype router) const
{
    for (auto it = m_openLines.cbegin(); it != m_openLines.cend(); ++it) {
        if (m_lines[it.key()].router == router)
            return true;
    }
    return false;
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
    for (const qint32 connectionId : router.calls.keys())
        endCall(router, connectionId);
}

void CallMonitorProvider::connectionLost(Router& router)
{
    if (router.retry.isActive() || !router.socket)
        return;
    const QString reason = router.socket->errorString();
    router.socket->disconnect(this);
    router.socket->deleteLater();
    router.socket = nullptr;
    for (const qint32 connectionId : router.calls.keys())
        endCall(router, connectionId);
    if (!router.reportedDown) {
        emit message(QStringLiteral("%1: no connection to %2:%3 (%4), trying again")
                         .arg(router.name, router.config.host)
                         .arg(router.config.port)
                         .arg(reason));
        router.reportedDown = true;
    }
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
    case CallMonitorEvent::Ring: {
        endCall(router, event.connectionId);
        Call& call = newCall(router, event.connectionId, lineFor(router.index, event.called));
        call.items = {{ItemCallerId, event.caller}, {ItemCalledId, event.called}, {ItemTrunk, event.trunk}};
        setState(call, CallStateOffering);
        break;
    }
    case CallMonitorEvent::Call: {
        endCall(router, event.connectionId);
        Call& call = newCall(router, event.connectionId, lineFor(router.index, event.caller));
        call.items = {{ItemCallerId, event.caller}, {ItemCalledId, event.called}, {ItemTrunk, event.trunk}};
        setState(call, CallStateDialing);
        setState(call, CallStateRingback);
        break;
    }
    case CallMonitorEvent::Connect:
        if (router.calls.contains(event.connectionId)) {
            for (Call& call : m_calls) {
                if (call.handle == router.calls.value(event.connectionId)) {
                    call.items.insert(ItemConnectedId, event.caller);
                    setState(call, CallStateConnected);
                }
            }
        }
        break;
    case CallMonitorEvent::Disconnect:
        endCall(router, event.connectionId);
        break;
    case CallMonitorEvent::Ignored:
        report(router.reportedIgnored, QStringLiteral("%1: line not understood, passed over: %2").arg(router.name, event.text));
        break;
    case CallMonitorEvent::Overlong:
        report(router.reportedOverlong,
               QStringLiteral("%1: line longer than %2 bytes passed over").arg(router.name).arg(LineSplitter::MaxLine));
        break;
    }
}

void CallMonitorProvider::report(bool& reported, const QString& text)
{
    if (!reported)
        emit message(text);
    reported = true;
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

CallMonitorProvider::Call& CallMonitorProvider::newCall(Router& router, qint32 connectionId, qint32 line)
{
    Call call;
    call.line = line;
    call.handle = m_nextHandle++;
    call.callRef = m_nextCallRef++;
    m_calls.push_back(call);
    router.calls.insert(connectionId, call.handle);
    return m_calls.back();
}

void CallMonitorProvider::endCall(Router& router, qint32 connectionId)
{
    const qint32 handle = router.calls.take(connectionId);
    for (Call& call : m_calls) {
        if (handle != 0 && call.handle == handle && call.state != CallStateIdle)
            setState(call, CallStateIdle);
    }
}

CallMonitorProvider::Call* CallMonitorProvider::callByRef(qint32 callRef)
{
    for (Call& call : m_calls) {
        if (call.callRef == callRef)
            return &call;
    }
    return nullptr;
}

void CallMonitorProvider::setState(Call& call, qint32 state)
{
    call.state = state;
    m_queue.push_back({call.line, MessageCallState, call.callRef, state, call.handle, {}, {}});
    runAsEventLoopItem(this, [this] { deliverNext(); });
}

void CallMonitorProvider::deliverNext()
{
    if (m_queue.empty())
        return;
    const TapiEvent event = m_queue.front();
    m_queue.pop_front();
    if (m_initialised && m_callback && m_openLines.contains(event.line) && !deliverEvent(m_callback, event, this))
        return;
    if (event.messageType == MessageCallState && event.callState == CallStateIdle)
        m_calls.remove_if([&event](const Call& call) { return call.callRef == event.callRef; });
}

} // namespace kestrin::telephony
