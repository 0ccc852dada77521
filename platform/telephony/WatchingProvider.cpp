/*
 * Implements a provider that only observes calls: it cannot dial, answer or drop, and its lines,
 * their opening and the shutdown go through startLines, lineOpened, lineClosed and shuttingDown.
 * Calls sit in a list searched linearly, and each state or caller-id change is queued as an event
 * that a zero-interval single-shot timer delivers one per turn of the event loop, to lines open at
 * that moment. A call is removed once its idle event has been delivered or dropped.
 */
#include "WatchingProvider.h"

namespace kestrin::telephony {

// Handles and call references start at the given values and only count upward.
WatchingProvider::WatchingProvider(qint32 firstHandle, qint32 firstCallRef, QObject* parent)
    : QObject(parent)
    , m_nextHandle(firstHandle)
    , m_nextCallRef(firstCallRef)
{
    m_delivery.setSingleShot(true);
    m_delivery.setInterval(0);
    connect(&m_delivery, &QTimer::timeout, this, &WatchingProvider::deliverNext);
}

WatchingProvider::~WatchingProvider() = default;

qint32 WatchingProvider::TapiLineInitEx(TapiCallback callback, qint32& lineCount, const QString&)
{
    // The callback is replaced on every start, but line names are read only on the first start
    // after construction or shutdown.
    m_callback = std::move(callback);
    if (!m_initialised) {
        m_names = startLines();
        m_initialised = true;
    }
    lineCount = qint32(m_names.size());
    return 0;
}

qint32 WatchingProvider::getMediaModes(qint32 line)
{
    // Every valid line offers the same modes, with no session check.
    return isLine(line) ? MediaModeInteractiveVoice | MediaModeDataModem : 0;
}

QString WatchingProvider::getDeviceName(qint32 line)
{
    return isLine(line) ? m_names[line] : QString();
}

qint32 WatchingProvider::TapiLineOpen(qint32 line, qint32 mediaMode, qint32, qint32, qint32)
{
    if (!m_initialised)
        return TapiErrNotInitialised;
    if (!isLine(line))
        return TapiErrBadLine;
    if (mediaMode == 0 || (mediaMode & ~getMediaModes(line)) != 0)
        return TapiErrMediaModeUnsupported;
    // Reopening an open line only updates its media mode and returns 0 without asking lineOpened
    // again.
    const bool wasOpen = isOpen(line);
    // Recorded before lineOpened, so the line already counts as open during that call.
    m_openLines.insert(line, mediaMode);
    if (wasOpen)
        return 0;
    QString refusal;
    const qint32 result = lineOpened(line, refusal);
    // On refusal the line is closed again and the reason is kept for refusalReason.
    if (result != 0) {
        m_openLines.remove(line);
        m_refusals.insert(line, refusal);
    }
    return result;
}

qint32 WatchingProvider::TapiLineClose(qint32 line)
{
    if (!m_initialised)
        return TapiErrNotInitialised;
    if (!isLine(line))
        return TapiErrBadLine;
    // lineClosed runs only when the line was open; closing a closed line still succeeds.
    if (m_openLines.remove(line) != 0)
        lineClosed(line);
    return 0;
}

qint32 WatchingProvider::TapiLineShutDown()
{
    if (!m_initialised)
        return TapiErrNotInitialised;
    // Lines are closed before shuttingDown while calls and queued events still exist; anything it
    // posts is dropped by the queue clear below.
    m_openLines.clear();
    shuttingDown();
    m_calls.clear();
    m_queue.clear();
    m_callback = nullptr;
    m_initialised = false;
    return 0;
}

qint32 WatchingProvider::TapiLineDial(qint32 line, const QString&, qint32, qint32, qint32, qint32, qint32,
                                      const QString&)
{
    // Only the line index is checked, even without a session.
    return isLine(line) ? TapiErrOperationUnavailable : TapiErrBadLine;
}

qint32 WatchingProvider::TapiLineAnswer(qint32 line, qint32)
{
    return isLine(line) ? TapiErrOperationUnavailable : TapiErrBadLine;
}

qint32 WatchingProvider::TapiLineDrop(qint32 line, qint32)
{
    return isLine(line) ? TapiErrOperationUnavailable : TapiErrBadLine;
}

qint32 WatchingProvider::getActiveCallFeatures(qint32, qint32)
{
    return 0;
}

qint32 WatchingProvider::getAdvancedFeatures(qint32, qint32, qint32, qint32)
{
    return 0;
}

QString WatchingProvider::getCallRelevantInfos(qint32 line, qint32 callRef, qint32 item)
{
    // State and id come from the call itself, every other item from its stored map, empty when
    // absent.
    const Call* call = callByRef(callRef);
    if (!call || call->line != line)
        return {};
    if (item == ItemCallState)
        return QString::number(call->state);
    if (item == ItemCallId)
        return QString::number(call->callRef);
    return call->items.value(item);
}

QString WatchingProvider::getStrFromValue(qint32 kind, qint32 value)
{
    return tapiValueName(kind, value);
}

qint32 WatchingProvider::getDeviceIdFromName(const QString& name)
{
    for (qint32 line = 0; line < m_names.size(); ++line) {
        if (m_names[line].trimmed() == name.trimmed())
            return line;
    }
    return -1;
}

QString WatchingProvider::refusalReason(qint32 line, qint32 code)
{
    const QString reason = m_refusals.value(line);
    // A stored reason wins; otherwise the code's name.
    return reason.isEmpty() ? tapiErrorName(code) : reason;
}

bool WatchingProvider::anyOpen(const std::function<bool(qint32 line)>& matches) const
{
    for (auto it = m_openLines.cbegin(); it != m_openLines.cend(); ++it) {
        if (matches(it.key()))
            return true;
    }
    return false;
}

// --- calls --------------------------------------------------------------------------------

WatchingProvider::Call& WatchingProvider::newCall(qint32 line, QMap<qint32, QString> items)
{
    Call call;
    call.line = line;
    call.handle = m_nextHandle++;
    call.callRef = m_nextCallRef++;
    call.items = std::move(items);
    m_calls.push_back(std::move(call));
    return m_calls.back();
}

WatchingProvider::Call* WatchingProvider::callByHandle(qint32 handle)
{
    for (Call& call : m_calls) {
        // Handle 0 never matches and idle calls are skipped, so a call whose idle event is still
        // queued can no longer be found by handle.
        if (handle != 0 && call.handle == handle && call.state != CallStateIdle)
            return &call;
    }
    return nullptr;
}

WatchingProvider::Call* WatchingProvider::callByRef(qint32 callRef)
{
    // Unlike callByHandle, idle calls are found until they are removed.
    for (Call& call : m_calls) {
        if (call.callRef == callRef)
            return &call;
    }
    return nullptr;
}

void WatchingProvider::setState(Call& call, qint32 state)
{
    call.state = state;
    post({call.line, MessageCallState, call.callRef, state, call.handle, {}, {}});
}

void WatchingProvider::reportCallerId(const Call& call)
{
    post({call.line, MessageCallerId, call.callRef, call.state, call.handle, call.items.value(ItemCallerId),
          call.items.value(ItemCallerName)});
}

void WatchingProvider::endCall(qint32 handle, bool disconnectedFirst)
{
    Call* call = callByHandle(handle);
    // An unknown or already idle handle is ignored.
    if (!call)
        return;
    if (disconnectedFirst)
        setState(*call, CallStateDisconnected);
    setState(*call, CallStateIdle);
}

void WatchingProvider::post(const TapiEvent& event)
{
    m_queue.push_back(event);
    // A running timer already has a delivery pending, and deliverNext restarts it while events
    // remain.
    if (!m_delivery.isActive())
        m_delivery.start();
}

void WatchingProvider::deliverNext()
{
    if (m_queue.empty())
        return;
    const TapiEvent event = m_queue.front();
    m_queue.pop_front();
    // Started again before the callback, so the next event comes as an event-loop item of its
    // own also inside the callback's processEvents.
    if (!m_queue.empty())
        m_delivery.start();
    // Events for closed lines or outside a session are dropped; when deliverEvent returns false
    // the removal below is skipped.
    if (m_initialised && m_callback && isOpen(event.line) && !deliverEvent(m_callback, event, this))
        return;
    // An idle call is gone once its last event has left the queue.
    if (event.messageType == MessageCallState && event.callState == CallStateIdle)
        m_calls.remove_if([&event](const Call& call) { return call.callRef == event.callRef; });
}

} // namespace kestrin::telephony
