/*
 * Implements a telephony provider whose lines come from the registry or from an explicitly set
 * list, and whose calls live in a list indexed both by handle and by call reference. Each routine
 * checks its preconditions in a fixed order, then consumes any injected failure, changes state and
 * records itself in a bounded journal. State changes take effect at once but reach the application
 * only through a queue: each post schedules one deliverNext, which applies pending items, hands
 * the event to the callback if its line is still open, and removes a call once its idle event has
 * left the queue. Dialled calls left unanswered are ended by a single-shot timer.
 */
#include "VirtualTapiProvider.h"

#include "platform/registry/Registry.h"


namespace kestrin::telephony {

namespace {

// Handles start high, clear of the call simulation's ids 0 and 1; call references count on
// their own so that a handle never reads as a reference.
constexpr qint32 FirstHandle = 0x00010001;
constexpr qint32 FirstCallRef = 0x20000001;

QString number(qint32 value)
{
    return QString::number(value);
}

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

// A null variant gives the default untrimmed; anything else is converted and trimmed, so a stored
// " 0 " still matches "0".
QString textValue(const QVariant& value, const QString& defaultValue)
{
    return value.isNull() ? defaultValue : value.toString().trimmed();
}

} // namespace

VirtualTapiProvider::VirtualTapiProvider(QObject* parent)
    : QObject(parent)
    , m_nextHandle(FirstHandle)
    , m_nextCallRef(FirstCallRef)
{
    // Single-shot because endUnansweredCalls rearms it itself for the next due call.
    m_unansweredCheck.setSingleShot(true);
    connect(&m_unansweredCheck, &QTimer::timeout, this, &VirtualTapiProvider::endUnansweredCalls);
}

VirtualTapiProvider::~VirtualTapiProvider() = default;

QList<VirtualLine> VirtualTapiProvider::readLines() const
{
    using namespace registry;
    // An explicitly set list takes precedence over the registry, including the Enabled switch.
    if (m_configuredLines)
        return *m_configuredLines;
    // Switched off where only real lines are wanted.
    if (textValue(RegGetValue(Root::LocalMachine, QString::fromLatin1(SwitchKey), QStringLiteral("Enabled")), {}) ==
        QLatin1String("0"))
        return {};
    const QString key = QString::fromLatin1(LinesKey);
    // Without the key there are two lines with the VirtualLine defaults: default media modes,
    // dialling allowed, no own number.
    if (!RegKeyExists(Root::LocalMachine, key)) {
        VirtualLine first, second;
        first.name = QStringLiteral("Virtual Line 1");
        second.name = QStringLiteral("Virtual Line 2");
        return {first, second};
    }
    QList<VirtualLine> lines;
    for (const QString& subkey : hive(Root::LocalMachine).subkeys(key)) {
        const QString lineKey = key + u'\\' + subkey;
        VirtualLine line;
        line.name = RegGetValue(Root::LocalMachine, lineKey, QStringLiteral("Name")).toString();
        // An empty or missing Name falls back to the subkey's name.
        if (line.name.isEmpty())
            line.name = subkey;
        bool ok = false;
        // An absent value reads as "4"; a value that is not a number, such as "voice", falls back
        // to MediaModeInteractiveVoice.
        const qint32 modes = textValue(RegGetValue(Root::LocalMachine, lineKey, QStringLiteral("MediaModes")),
                                       QStringLiteral("4")).toInt(&ok);
        line.mediaModes = ok ? modes : MediaModeInteractiveVoice;
        // An absent value reads as "1" and allows dialling; any text that does not parse to a
        // nonzero number, such as "yes", turns dialling off.
        line.canDial = textValue(RegGetValue(Root::LocalMachine, lineKey, QStringLiteral("CanDial")),
                                 QStringLiteral("1")).toInt() != 0;
        line.ownNumber = textValue(RegGetValue(Root::LocalMachine, lineKey, QStringLiteral("OwnNumber")), {});
        lines.append(line);
    }
    return lines;
}

// --- routines -----------------------------------------------------------------------------

qint32 VirtualTapiProvider::TapiLineInitEx(TapiCallback callback, qint32& lineCount, const QString& appName)
{
    // Set first so that a failed start reports 0 lines to the caller and to the journal.
    lineCount = 0;
    // Consumes any failure queued for this routine; on failure the callback, lines and session
    // state stay as they were.
    const qint32 result = injectedFailure(QStringLiteral("TapiLineInitEx"));
    if (result == 0) {
        // A repeated start keeps open lines, calls and queued events; only the callback and the
        // line list are renewed, so no event is delivered twice.
        m_callback = std::move(callback);
        m_lines = readLines();
        m_initialised = true;
        lineCount = m_lines.size();
    }
    journal(QStringLiteral("TapiLineInitEx"), {QStringLiteral("callback"), quoted(appName)},
            QStringLiteral("%1 (%2 lines)").arg(result).arg(lineCount));
    return result;
}

qint32 VirtualTapiProvider::getMediaModes(qint32 line)
{
    // Before initialisation, or for a line outside the list, the answer is 0.
    const qint32 result = m_initialised && isLine(line) ? m_lines[line].mediaModes : 0;
    journal(QStringLiteral("getMediaModes"), {number(line)}, number(result));
    return result;
}

QString VirtualTapiProvider::getDeviceName(qint32 line)
{
    const QString result = m_initialised && isLine(line) ? m_lines[line].name : QString();
    journal(QStringLiteral("getDeviceName"), {number(line)}, quoted(result));
    return result;
}

qint32 VirtualTapiProvider::TapiLineOpen(qint32 line, qint32 mediaMode, qint32 privileges, qint32 apiVersion,
                                         qint32 extVersion)
{
    qint32 result = 0;
    // The checks run in this order, so a call reports only the first problem, and an injected
    // failure is consumed only when all checks pass.
    if (!m_initialised)
        result = TapiErrNotInitialised;
    else if (!isLine(line))
        result = TapiErrBadLine;
    else if (mediaMode == 0 || (mediaMode & ~m_lines[line].mediaModes) != 0)
        result = TapiErrMediaModeUnsupported;
    else
        result = injectedFailure(QStringLiteral("TapiLineOpen"));
    if (result == 0)
        m_openLines.insert(line, {line, mediaMode, privileges});
    journal(QStringLiteral("TapiLineOpen"),
            {number(line), number(mediaMode), number(privileges), number(apiVersion), number(extVersion)},
            number(result));
    return result;
}

qint32 VirtualTapiProvider::TapiLineClose(qint32 line)
{
    qint32 result = 0;
    if (!m_initialised)
        result = TapiErrNotInitialised;
    else if (!isLine(line))
        result = TapiErrBadLine;
    else
        result = injectedFailure(QStringLiteral("TapiLineClose"));
    // Closing a line that is not open still succeeds; its calls stay, and later events for it are
    // dropped at delivery.
    if (result == 0)
        m_openLines.remove(line);
    journal(QStringLiteral("TapiLineClose"), {number(line)}, number(result));
    return result;
}

qint32 VirtualTapiProvider::TapiLineShutDown()
{
    const qint32 result = m_initialised ? injectedFailure(QStringLiteral("TapiLineShutDown")) : TapiErrNotInitialised;
    if (result == 0) {
        // The session's lines, calls and queue go, but the handle, reference and request counters,
        // the journal and pending injected failures survive, so a new session continues numbering
        // where the old one stopped.
        m_initialised = false;
        m_callback = nullptr;
        m_openLines.clear();
        m_calls.clear();
        m_byHandle.clear();
        m_byRef.clear();
        m_unanswered.clear();
        m_unansweredCheck.stop();
        // Event-loop items already scheduled by post remain; each finds the queue empty and
        // returns.
        m_queue.clear(); // queued events die with the session
    }
    journal(QStringLiteral("TapiLineShutDown"), {}, number(result));
    return result;
}

qint32 VirtualTapiProvider::TapiLineDial(qint32 line, const QString& number, qint32 countryCode,
                                         qint32 callParams, qint32 mediaMode, qint32 bearerMode,
                                         qint32 addressMode, const QString& userData)
{
    qint32 result = 0;
    // Dialling additionally needs the line open with ownership, a line that allows dialling and a
    // number that is not blank after trimming.
    if (!m_initialised)
        result = TapiErrNotInitialised;
    else if (!isLine(line))
        result = TapiErrBadLine;
    else if (!openLine(line))
        result = TapiErrNotOpen;
    else if (!isOwner(line))
        result = TapiErrNotOwner;
    else if (!m_lines[line].canDial)
        result = TapiErrOperationUnavailable;
    else if (number.trimmed().isEmpty())
        result = TapiErrEmptyNumber;
    else
        result = injectedFailure(QStringLiteral("TapiLineDial"));
    if (result == 0) {
        // The dialing and ringback events are only queued here; they reach the callback after this
        // routine has returned.
        placeCall(line, number);
        // Success answers a positive request id, distinct from the negative error codes.
        result = nextRequestId();
    }
    // The parameter named number hides the helper of the same name, hence the qualified calls.
    journal(QStringLiteral("TapiLineDial"),
            {telephony::number(line), quoted(number), telephony::number(countryCode), telephony::number(callParams),
             telephony::number(mediaMode), telephony::number(bearerMode), telephony::number(addressMode),
             quoted(userData)},
            telephony::number(result));
    return result;
}

qint32 VirtualTapiProvider::checkCallRoutine(const QString& routine, qint32 line, qint32 handle, Call*& call)
{
    if (!m_initialised)
        return TapiErrNotInitialised;
    if (!isLine(line))
        return TapiErrBadLine;
    if (!openLine(line))
        return TapiErrNotOpen;
    call = callByHandle(handle);
    // A handle belonging to another line reads as unknown rather than as a wrong line.
    if (!call || call->line != line)
        return TapiErrUnknownHandle;
    if (!isOwner(line))
        return TapiErrNotOwner;
    // Answer needs an offering or accepted call; any other routine passed here, such as drop, only
    // needs a call that is not idle.
    const bool answerable = call->state == CallStateOffering || call->state == CallStateAccepted;
    if (routine == QLatin1String("TapiLineAnswer") ? !answerable : call->state == CallStateIdle)
        return TapiErrWrongState;
    // Checked last, so a queued failure survives calls that fail an earlier check.
    return injectedFailure(routine);
}

qint32 VirtualTapiProvider::TapiLineAnswer(qint32 line, qint32 handle)
{
    return callRoutine(QStringLiteral("TapiLineAnswer"), line, handle, CallStateConnected);
}

qint32 VirtualTapiProvider::TapiLineDrop(qint32 line, qint32 handle)
{
    return callRoutine(QStringLiteral("TapiLineDrop"), line, handle, CallStateIdle);
}

qint32 VirtualTapiProvider::callRoutine(const QString& routine, qint32 line, qint32 handle, qint32 newState)
{
    Call* call = nullptr;
    qint32 result = checkCallRoutine(routine, line, handle, call);
    if (result == 0) {
        // Drop goes straight to idle without a disconnected event; the call stays findable until
        // that idle event leaves the queue.
        setState(*call, newState);
        result = nextRequestId();
    }
    journal(routine, {number(line), number(handle)}, number(result));
    return result;
}

qint32 VirtualTapiProvider::getActiveCallFeatures(qint32 line, qint32 handle)
{
    // A call on another line answers 0, as does any call before initialisation.
    const Call* call = m_initialised ? callByHandle(handle) : nullptr;
    const qint32 result = call && call->line == line ? features(*call) : 0;
    journal(QStringLiteral("getActiveCallFeatures"), {number(line), number(handle)}, number(result));
    return result;
}

qint32 VirtualTapiProvider::getAdvancedFeatures(qint32 line, qint32 address, qint32 select, qint32 reserved)
{
    const qint32 result = m_initialised && isLine(line) && m_lines[line].canDial ? AdvancedFeatureCanDial : 0;
    journal(QStringLiteral("getAdvancedFeatures"), {number(line), number(address), number(select), number(reserved)},
            number(result));
    return result;
}

QString VirtualTapiProvider::getCallRelevantInfos(qint32 line, qint32 callRef, qint32 item)
{
    // Looked up by call reference, not handle; a stored item wins over the computed one, so even
    // the state or features item can be pinned by storing it.
    const Call* call = m_initialised ? callByRef(callRef) : nullptr;
    QString result;
    if (call && call->line == line)
        result = call->items.contains(item) ? call->items.value(item) : computedItem(*call, item);
    journal(QStringLiteral("getCallRelevantInfos"), {number(line), number(callRef), number(item)}, quoted(result));
    return result;
}

QString VirtualTapiProvider::getStrFromValue(qint32 kind, qint32 value)
{
    const QString result = tapiValueName(kind, value);
    journal(QStringLiteral("getStrFromValue"), {number(kind), number(value)}, quoted(result));
    return result;
}

qint32 VirtualTapiProvider::getDeviceIdFromName(const QString& name)
{
    qint32 result = -1;
    if (m_initialised) {
        for (qint32 line = 0; line < m_lines.size(); ++line) {
            // Both names are trimmed before comparing and the first matching line wins; no match,
            // or no session, answers -1.
            if (m_lines[line].name.trimmed() == name.trimmed()) {
                result = line;
                break;
            }
        }
    }
    journal(QStringLiteral("getDeviceIdFromName"), {quoted(name)}, number(result));
    return result;
}

// --- state --------------------------------------------------------------------------------

const OpenLineInfo* VirtualTapiProvider::openLine(qint32 line) const
{
    auto it = m_openLines.constFind(line);
    // The pointer points into m_openLines and holds only until the next insert or remove there.
    return it == m_openLines.constEnd() ? nullptr : &*it;
}

bool VirtualTapiProvider::isOwner(qint32 line) const
{
    const OpenLineInfo* open = openLine(line);
    // Ownership is the 4 bit of the privileges given at open time.
    return open && (open->privileges & 4) != 0;
}

void VirtualTapiProvider::removeCall(const Call& call)
{
    // The reference is read before the erase because call usually refers to the very list element
    // being erased.
    const CallPlace place = m_byRef.take(call.callRef);
    m_byHandle.remove(call.handle);
    m_calls.erase(place);
}

qint32 VirtualTapiProvider::features(const Call& call) const
{
    // A value fixed through the control wins regardless of state or privilege.
    if (call.features)
        return *call.features;
    // Without ownership no feature is offered; with it, idle offers none, offering or accepted
    // offer answer and drop, and any other state offers drop only.
    if (!isOwner(call.line))
        return 0;
    switch (call.state) {
    case CallStateIdle:
        return 0;
    case CallStateOffering:
    case CallStateAccepted:
        return CallFeatureAnswer | CallFeatureDrop;
    default:
        return CallFeatureDrop;
    }
}

QString VirtualTapiProvider::computedItem(const Call& call, qint32 item) const
{
    switch (item) {
    case ItemCallState:
        return number(call.state);
    case ItemCallReason:
        return QStringLiteral("1"); // direct
    case ItemCallId:
        return number(call.callRef);
    case ItemCallFeatures:
        return number(features(call));
    case ItemCallPrivilege: {
        const OpenLineInfo* open = openLine(call.line);
        // Empty when the line is not open; otherwise 4 for an owner and 2 for any other open.
        return open ? number(isOwner(call.line) ? 4 : 2) : QString();
    }
    default:
        return {};
    }
}

VirtualTapiProvider::Call& VirtualTapiProvider::newCall(qint32 line, bool outgoing, qint32 chosenHandle)
{
    qint32 handle = chosenHandle;
    // A zero handle means allocate: the counter skips handles still in use and restarts at
    // FirstHandle once it reaches 1 or below.
    if (handle == 0) {
        do {
            handle = m_nextHandle++;
            if (m_nextHandle <= 1)
                m_nextHandle = FirstHandle;
        } while (callByHandle(handle));
    } else {
        // The exchange reuses the handle: the call that held it is gone.
        if (const Call* old = callByHandle(handle))
            removeCall(*old);
    }
    Call call;
    call.line = line;
    call.handle = handle;
    // References only count upward and never come from the chosen handle, so a call reusing a
    // handle still gets a fresh reference.
    call.callRef = m_nextCallRef++;
    call.outgoing = outgoing;
    // The list iterator stays valid until the call is erased, so both indexes can hold it.
    const CallPlace place = m_calls.insert(m_calls.end(), call);
    m_byHandle.insert(place->handle, place);
    m_byRef.insert(place->callRef, place);
    return *place;
}

VirtualTapiProvider::Call& VirtualTapiProvider::placeCall(qint32 line, const QString& number)
{
    Call& call = newCall(line, true);
    // The caller id is the line's own number, empty when none is configured.
    call.items.insert(ItemCallerId, m_lines[line].ownNumber);
    call.items.insert(ItemCalledId, number);
    setState(call, CallStateDialing);
    setState(call, CallStateRingback);
    // The deadline is fixed now with the current timeout; a later setUnansweredTimeout affects
    // only calls placed after it.
    m_unanswered.push_back({call.callRef, std::chrono::steady_clock::now() + m_unansweredTimeout});
    // A running timer is already set for an earlier deadline, so it is left alone.
    if (!m_unansweredCheck.isActive())
        m_unansweredCheck.start(m_unansweredTimeout);
    return call;
}

void VirtualTapiProvider::endUnansweredCalls()
{
    const auto now = std::chrono::steady_clock::now();
    // Entries are handled oldest first; one whose call is gone, connected or already ending is
    // simply dropped.
    while (!m_unanswered.empty() && m_unanswered.front().due <= now) {
        Call* call = callByRef(m_unanswered.front().callRef);
        m_unanswered.pop_front();
        if (call && call->state != CallStateConnected && call->state != CallStateIdle
            && call->state != CallStateDisconnected) {
            setState(*call, CallStateDisconnected);
            setState(*call, CallStateIdle);
        }
    }
    if (!m_unanswered.empty())
        m_unansweredCheck.start(std::chrono::ceil<std::chrono::milliseconds>(m_unanswered.front().due - now));
}

void VirtualTapiProvider::setState(Call& call, qint32 state)
{
    // The state changes at once, so routines and getCallRelevantInfos see it before the event is
    // delivered.
    call.state = state;
    post({call.line, MessageCallState, call.callRef, state, call.handle, {}, {}});
}

void VirtualTapiProvider::post(const TapiEvent& event, const QHash<qint32, QString>& itemsOnDelivery)
{
    m_queue.push_back({event, itemsOnDelivery});
    // One event-loop item per queued event; each item delivers the oldest pending event, not
    // necessarily the one posted with it.
    runAsEventLoopItem(this, [this] { deliverNext(); });
}

void VirtualTapiProvider::deliverNext()
{
    if (m_queue.empty())
        return;
    // Copied and popped before the callback runs, so a nested delivery from inside the callback
    // takes the next event.
    const Pending pending = m_queue.front();
    m_queue.pop_front();
    const TapiEvent& event = pending.event;
    // Items travelling with the event are applied even when the event itself is dropped.
    if (Call* call = callByRef(event.callRef)) {
        for (auto it = pending.items.cbegin(); it != pending.items.cend(); ++it)
            call->items.insert(it.key(), it.value());
    }
    // Events for closed lines, or outside a session, are dropped undelivered; when deliverEvent
    // returns false the removal below is skipped.
    if (m_initialised && m_callback && openLine(event.line) && !deliverEvent(m_callback, event, this))
        return;
    // An idle call is gone once its last event has left the queue.
    if (event.messageType == MessageCallState && event.callState == CallStateIdle) {
        if (const Call* ended = callByRef(event.callRef))
            removeCall(*ended);
    }
}

// --- journal ------------------------------------------------------------------------------

qint32 VirtualTapiProvider::injectedFailure(const QString& routine)
{
    // One-shot: take removes the entry, and a routine with no entry gives 0.
    return m_failures.take(routine);
}

void VirtualTapiProvider::journal(const QString& routine, const QStringList& arguments, const QString& result)
{
    const JournalEntry entry{routine, arguments, result};
    m_journal.append(entry);
    // Bounded to MaxJournal entries by dropping the oldest.
    if (m_journal.size() > MaxJournal)
        m_journal.removeFirst();
    emit routineCalled(entry);
}

} // namespace kestrin::telephony
