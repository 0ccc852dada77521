/*
 * Drives a VirtualTapiProvider from outside as the far end of its calls and as a fault injector.
 * It writes straight into the provider's call, line and failure state, and uses the provider's
 * setState and post to raise events. Calls are found by handle through call(). Each routine
 * answers 0 or a handle, or a negative TapiError like the provider's own routines.
 */
#include "VirtualPhoneControl.h"

namespace kestrin::telephony {

VirtualPhoneControl::VirtualPhoneControl(VirtualTapiProvider& provider)
    : m_provider(provider)
{
}

void VirtualPhoneControl::setLines(const QList<VirtualLine>& lines)
{
    // Replaces only the configured list; m_lines, which the other routines read, is not touched
    // here.
    m_provider.m_configuredLines = lines;
}

qint32 VirtualPhoneControl::ring(qint32 line, const Offer& offer)
{
    if (!m_provider.isLine(line))
        return TapiErrBadLine;
    auto& call = m_provider.newCall(line, false, offer.handle);
    // A null called number means none was given, so the line's own number is used; an empty
    // non-null string is kept as it is.
    call.items.insert(ItemCalledId, offer.called.isNull() ? m_provider.m_lines[line].ownNumber : offer.called);
    // With the caller withheld, the offering call carries no caller items; its number follows as a
    // separate MessageCallerId event after the state event.
    if (!offer.withholdCaller) {
        call.items.insert(ItemCallerId, offer.caller);
        call.items.insert(ItemCallerName, offer.name);
    }
    m_provider.setState(call, CallStateOffering);
    if (offer.withholdCaller)
        sendCallerId(call.handle, offer.caller, offer.name);
    return call.handle;
}

qint32 VirtualPhoneControl::sendCallerId(qint32 handle, const QString& number, const QString& name)
{
    auto* found = call(handle);
    if (!found)
        return TapiErrUnknownHandle;
    QHash<qint32, QString> items{{ItemCallerId, number}};
    // An empty name leaves any earlier caller name of the call as it was.
    if (!name.isEmpty())
        items.insert(ItemCallerName, name);
    m_provider.post({found->line, MessageCallerId, found->callRef, 0, handle, number, name}, items);
    return 0;
}

qint32 VirtualPhoneControl::sendCalledId(qint32 handle, const QString& number, const QString& name)
{
    auto* found = call(handle);
    if (!found)
        return TapiErrUnknownHandle;
    m_provider.post({found->line, MessageCalledId, found->callRef, 0, handle, number, name},
                    {{ItemCalledId, number}});
    return 0;
}

qint32 VirtualPhoneControl::answer(qint32 handle)
{
    auto* found = call(handle);
    if (!found)
        return TapiErrUnknownHandle;
    // Ringing depends on direction: an outgoing call in ringback or proceeding, or an incoming one
    // offering or accepted. Any other state answers TapiErrWrongState.
    const bool ringing = found->outgoing ? found->state == CallStateRingback || found->state == CallStateProceeding
                                         : found->state == CallStateOffering || found->state == CallStateAccepted;
    if (!ringing)
        return TapiErrWrongState;
    m_provider.setState(*found, CallStateConnected);
    return 0;
}

qint32 VirtualPhoneControl::hangUp(qint32 handle)
{
    auto* found = call(handle);
    if (!found)
        return TapiErrUnknownHandle;
    if (found->state == CallStateIdle || found->state == CallStateDisconnected)
        return TapiErrWrongState;
    // Two state events, disconnected then idle, in that order.
    m_provider.setState(*found, CallStateDisconnected);
    m_provider.setState(*found, CallStateIdle);
    return 0;
}

qint32 VirtualPhoneControl::busy(qint32 handle)
{
    auto* found = call(handle);
    if (!found)
        return TapiErrUnknownHandle;
    // Busy applies only to outgoing calls that are not idle.
    if (!found->outgoing || found->state == CallStateIdle)
        return TapiErrWrongState;
    m_provider.setState(*found, CallStateBusy);
    return 0;
}

qint32 VirtualPhoneControl::dial(qint32 line, const QString& number)
{
    if (!m_provider.isLine(line))
        return TapiErrBadLine;
    // A number of blanks only counts as empty.
    if (number.trimmed().isEmpty())
        return TapiErrEmptyNumber;
    return m_provider.placeCall(line, number).handle;
}

qint32 VirtualPhoneControl::postState(qint32 handle, qint32 state, std::optional<qint32> line)
{
    // A known handle, on the given line or with no line given, just changes state. Otherwise a raw
    // state event with callRef 0 is posted on the line for a handle with no call.
    if (auto* found = call(handle); found && (!line || *line == found->line)) {
        m_provider.setState(*found, state);
        return 0;
    }
    if (!line)
        return TapiErrUnknownHandle;
    if (!m_provider.isLine(*line))
        return TapiErrBadLine;
    m_provider.post({*line, MessageCallState, 0, state, handle, {}, {}});
    return 0;
}

void VirtualPhoneControl::postEvent(const TapiEvent& event)
{
    m_provider.post(event);
}

qint32 VirtualPhoneControl::setItem(qint32 handle, qint32 item, const QString& text)
{
    auto* found = call(handle);
    if (!found)
        return TapiErrUnknownHandle;
    found->items.insert(item, text);
    return 0;
}

qint32 VirtualPhoneControl::setFeatures(qint32 handle, qint32 features)
{
    auto* found = call(handle);
    if (!found)
        return TapiErrUnknownHandle;
    found->features = features;
    return 0;
}

bool VirtualPhoneControl::failNext(const QString& routine, qint32 code)
{
    static const QStringList failable{
        QStringLiteral("TapiLineInitEx"), QStringLiteral("TapiLineOpen"),   QStringLiteral("TapiLineClose"),
        QStringLiteral("TapiLineShutDown"), QStringLiteral("TapiLineDial"), QStringLiteral("TapiLineAnswer"),
        QStringLiteral("TapiLineDrop")};
    // Only the listed routines, and only negative codes, since 0 or a positive answer would mean
    // success.
    if (!failable.contains(routine) || code >= 0)
        return false;
    // A second failure set for the same routine replaces the first.
    m_provider.m_failures.insert(routine, code);
    return true;
}

QList<VirtualCallInfo> VirtualPhoneControl::calls() const
{
    QList<VirtualCallInfo> result;
    for (const auto& call : m_provider.m_calls) {
        // Each call becomes a snapshot with its caller and called numbers; an item not set reads
        // as an empty string.
        result.append({call.line, call.handle, call.callRef, call.state, call.outgoing,
                       call.items.value(ItemCallerId), call.items.value(ItemCalledId)});
    }
    return result;
}

QList<OpenLineInfo> VirtualPhoneControl::openLines() const
{
    return m_provider.m_openLines.values();
}

} // namespace kestrin::telephony
