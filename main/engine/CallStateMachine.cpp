/*
 * Turns telephony line events into call records held in MainForm's colCalls by handle.
 * TapiEventCallback dispatches call-state, caller-id and called-id messages. Offering, ringback
 * and busy create or renew records and hand them to the incoming or outgoing pipeline; connected
 * answers a call, and idle removes it and ends it when due. m_passed weakly tracks which records
 * have entered the incoming pass, so that a late caller id either runs the pass again or is
 * recognised as a repeat. Records are removed or replaced in colCalls before any save that could
 * run the event loop.
 */
#include "CallStateMachine.h"

#include "MainForm.h"
#include "CallPipelineParts.h"
#include "NotificationActions.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/TextHelpers.h"

#include <algorithm>

namespace kestrin {

using namespace telephony;

namespace {

QString callPrefix(qint32 handle)
{
    return u'[' + QString::number(handle) + QStringLiteral("] ");
}

bool eventLinesOn()
{
    // Event lines need debug or log mode, while the full dump in LogCallInfo needs debug mode
    // alone.
    return component().debugMode || component().logMode;
}

// A line of the call-information record: label, the item, the value kind that names its value
// (0: the text as it stands), and whether only a number above 0 counts as given.
struct CallInfoItem {
    const char* label;
    qint32 item;
    qint32 valueKind;
    bool numeric;
};

// The order of this table is the order of the dumped lines.
constexpr CallInfoItem CallInfoItems[] = {
    {"  CallState: ", ItemCallState, ValueKindCallState, false},
    {"  CallerId: ", ItemCallerId, 0, false},
    {"  CallerIdName: ", ItemCallerName, 0, false},
    {"  ConnectedId: ", ItemConnectedId, 0, false},
    {"  ConnectedIdName: ", 13, 0, false},
    {"  RedirectionId: ", 4, 0, false},
    {"  RedirectingId: ", 5, 0, false},
    {"  CalledId: ", ItemCalledId, 0, false},
    {"  Trunk: ", 7, 0, true},
    {"  CallOrigin: ", 8, ValueKindCallOrigin, false},
    {"  CallReason: ", ItemCallReason, ValueKindCallReason, false},
    {"  CallId: ", ItemCallId, 0, false},
    {"  relatedCallId: ", 10, 0, true},
    {"  CallFeatures: ", ItemCallFeatures, ValueKindCallFeatures, false},
    {"  CallFeatures2: ", 21, ValueKindCallFeatures2, false},
    {"  CallPrivilege: ", ItemCallPrivilege, ValueKindCallPrivilege, false},
    {"  CallData: ", 12, 0, false},
    {"  AddressId: ", 14, 0, true},
    {"  ChargeInfo: ", 16, 0, false},
    {"  numMonitors: ", 18, 0, false},
    {"  numOwners: ", 19, 0, false},
    {"  AppSpecific: ", 25, 0, false},
};

} // namespace

// Each ';'-separated prefix is cut at most once, in list order, from what the earlier ones left,
// and empty segments are skipped. Example: "00049301" with "0;0049" loses "0" to give "0049301",
// then loses "0049" to give "301".
QString CutNumberPrefixes(const QString& number, const QString& prefixes)
{
    if (prefixes.isEmpty())
        return number;
    QString rest = number;
    for (const QString& prefix : prefixes.split(u';')) {
        if (!prefix.isEmpty() && rest.startsWith(prefix))
            rest.remove(0, prefix.size());
    }
    return rest;
}

CallStateMachine::CallStateMachine(MainForm& form, QObject* parent)
    : QObject(parent)
    , m_form(form)
{
}

void CallStateMachine::TapiEventCallback(const TapiEvent& event)
{
    ErrorInfo failure;
    // An exception from any handler is captured and then reported through RaiseError, so it does
    // not leave the callback. Other message types are ignored.
    try {
        switch (event.messageType) {
        case MessageCallState:
            OnCallState(event.line, event.callRef, event.callState, event.handle);
            break;
        case MessageCallerId:
            OnCallerID(event.line, event.callRef, event.handle, event.number, event.name);
            break;
        case MessageCalledId:
            OnCalledID(event.handle, event.number, event.name);
            break;
        default:
            break;
        }
        return;
    } catch (...) {
        failure = caughtError();
    }
    RaiseError(QString(), &failure);
}

void CallStateMachine::OnCallState(qint32 line, qint32 callRef, qint32 state, qint32 handle)
{
    // The current handle is recorded before anything else, even for states the switch ignores.
    m_form.setCurrentCallHandle(handle);

    const std::shared_ptr<CDevice> device = m_form.colDevices().Find(line);
    QString deviceName = device ? device->DeviceName : QString();
    // A device without a name is logged by its line number, as in "Device 3".
    if (deviceName.isEmpty())
        deviceName = translated(QStringLiteral("Device %s"), {QString::number(line)});
    if (eventLinesOn())
        m_form.LogStr(callPrefix(handle) + translated(QStringLiteral("%s is now: %s "),
                                                      {deviceName, m_form.tapi().getStrFromValue(ValueKindCallState, state)}));

    switch (state) {
    case CallStateIdle:
        onIdle(handle);
        break;
    case CallStateOffering:
        onOffering(line, callRef, handle);
        break;
    case CallStateDialing: {
        // Dialing only marks the record outgoing and sets its line, and nothing is saved here. The
        // row is written when ringback or busy arrives.
        const CallPtr call = m_form.colCalls().Item(handle);
        call->Outgoing = true;
        call->lDeviceID = line;
        break;
    }
    case CallStateRingback:
    case CallStateBusy:
        onRingbackOrBusy(line, callRef, handle);
        break;
    case CallStateConnected: {
        const CallPtr call = m_form.colCalls().Item(handle);
        // The handle a call is answered on is the one whose idle ends it.
        m_form.colCalls().followUnder(handle);
        call->lDeviceID = line;
        // A call that is being rejected is not announced as answered.
        if (!call->Rejecting())
            onConnected(call);
        break;
    }
    default:
        break;
    }
}

void CallStateMachine::onIdle(qint32 handle)
{
    ColCalls& calls = m_form.colCalls();
    const CallPtr call = calls.Item(handle);
    // An answered call ends with the handle it was answered on, a ringing one with the last
    // handle that reports it; any other idle only drops its handle.
    const bool ends = !calls.isAlias(handle) && (call->Answered() || !calls.reportedTwice(call));
    // Out of reach before anything below can run the event loop: a new call on the handle
    // meanwhile gets a record and a row of its own.
    calls.Remove(handle);
    // Only a call still connected is ended, so a call that has already ended is not logged, pushed
    // or journalled again.
    if (ends && call->IsConnected())
        EndConnectedCall(call);
}

void CallStateMachine::EndConnectedCall(const CallPtr& call)
{
    logCallLine(*call, translated(QStringLiteral("Disconnected call from %s. Callee: %s"),
                                  {FormatNumberWithName(call->CallerID(), call->CallerName),
                                   FormatNumberWithName(call->CalledID(), call->CalledName)}));
    // Fixes the end the clients are told and the row stores.
    call->setIsConnected(false);
    // The clients need neither the written row nor the journal: they hear of it first.
    m_form.callerIdServer().PushToClients(QStringLiteral("disconnect"), disconnectFields(*call), call->CalledID(), call->CallID,
                                          false);
    // The row is saved after the clients hear of the end, and the journal entry is added after the
    // save.
    call->SaveCall();
    m_form.outlookServices().AddJournalEntry(*call);
    m_form.callEvents().raiseLater(m_form, &CallEvents::evtCallDisconnected, call->DBCallID);
    // Hiding the notification is optional and comes last.
    if (m_form.options().cbHideNotificationOnEndOfCall.value())
        call->HideNotification();
}

void CallStateMachine::onOffering(qint32 line, qint32 callRef, qint32 handle)
{
    // The log fills once the pass has given the call to the clients.
    const MainLog::Hold heldLines(m_form.mainLog());
    LogCallInfo(line, callRef);
    const QString caller = callInfoText(line, callRef, ItemCallerId);
    const QString called = callInfoText(line, callRef, ItemCalledId);
    // When Find matches these numbers to a call already listed, the offering is only logged as
    // ignored. No record is made or saved.
    if (const CallPtr found = m_form.colCalls().Find(caller, called, handle)) {
        logIgnored(handle, *found);
        return;
    }

    // freshCall may put a new record in place of one still in use on this handle.
    const CallPtr call = freshCall(handle);
    call->Outgoing = false;
    call->setIsConnected(true);
    call->setCalledID(called);
    call->CalledName = m_form.getNameForMSN(call->CalledID(), QString());
    call->setCallerID(caller);
    call->CallerName = callInfoText(line, callRef, ItemCallerName);
    call->lDeviceID = line;
    // The row waits until the pass has given the call to the clients.
    const CCall::SaveDeferral deferral(*call);
    call->SaveCall();
    // On a device with GetCallerIDInOnCallerID, the pass waits for OnCallerID to bring the number.
    // The deferral lasts until return, so enterIncoming runs inside it.
    if (!waitsForCallerId(line))
        enterIncoming(call);
}

void CallStateMachine::onRingbackOrBusy(qint32 line, qint32 callRef, qint32 handle)
{
    LogCallInfo(line, callRef);
    const CallPtr held = m_form.colCalls().Item(handle);
    // Ringback then busy are one dialled call: the later state only updates its record and row,
    // whose numbers the pass has rewritten.
    if (held->Outgoing && held->IsConnected()) {
        held->lDeviceID = line;
        held->SaveCall();
        return;
    }
    // Otherwise this is a new dialled call. It gets a fresh record with the line's numbers, is
    // saved, and is handed to the outgoing pipeline.
    const CallPtr call = freshCall(handle);
    call->Outgoing = true;
    call->setIsConnected(true);
    call->setCalledID(callInfoText(line, callRef, ItemCalledId));
    call->setCallerID(callInfoText(line, callRef, ItemCallerId));
    call->lDeviceID = line;
    call->SaveCall();
    m_form.outgoingCallHandler().OutgoingCall(call);
}

void CallStateMachine::onConnected(const CallPtr& call)
{
    call->AnswerCall();
    AnnounceAnswer(*call, true);
}

void CallStateMachine::AnnounceAnswer(const CCall& call, bool toClients)
{
    // The event is always raised, the push happens only with toClients, and every checked
    // notification plug-in is told with the numeric CallID.
    m_form.callEvents().raiseLater(m_form, &CallEvents::evtCallAnswered, call.DBCallID);
    if (toClients)
        m_form.callerIdServer().PushToClients(QStringLiteral("answered"), callStateFields(call), call.CalledID(), call.CallID,
                                              false);
    const qint32 callId = call.CallID.toInt();
    forEachCheckedNotificationPlugin(m_form, [callId](CNotificationPlugin& holder) {
        holder.objPlugin->CallAnswered(callId).value();
    });
}

void CallStateMachine::OnCallerID(qint32 line, qint32 callRef, qint32 handle, const QString& number,
                                  const QString& name)
{
    const CallPtr call = m_form.colCalls().Item(handle);
    // The trimmed number is used for the comparisons and a rerun. The name is compared as it
    // arrives.
    const QString reported = number.trimmed();
    // The lookup uses the numbers the call first had, so a rewrite during the pass does not hide a
    // duplicate.
    CallPtr found = m_form.colCalls().Find(call->OriginalCallerID, call->OriginalCalledID, handle);
    // Find needs both numbers; without one, a repeat brings the number the pass ran with.
    if (!found && repeatsThePass(call, reported))
        found = call;
    if (found) {
        logIgnored(handle, *found);
        return;
    }

    if (eventLinesOn())
        logCallLine(*call, QStringLiteral("OnCallerID ") + FormatNumberWithName(number, name) + u' ' +
                               (call->Outgoing ? QStringLiteral("(outgoing)") : QStringLiteral("(incoming)")));
    call->lDeviceID = line;
    // Only an empty CallerName is filled. A connected call saves at once; a call that is no longer
    // connected changes only in memory.
    if (call->CallerName.isEmpty() && !name.isEmpty()) {
        call->CallerName = name.trimmed();
        if (call->IsConnected())
            call->SaveCall();
    }
    // Outgoing calls stop here, because the rest concerns the notification and the incoming pass.
    if (call->Outgoing)
        return;

    // A notification on show is rebuilt when the reported name differs from the stored one. It
    // uses the call's current numbers and picture and the actions the incoming pipeline offers.
    if (call->CallerName != name && call->Showing()) {
        call->HideNotification();
        call->ShowCall(call->CallerID(), call->CalledID(), call->CallerName, QString(), call->CallerExtra,
                       call->PictureFilename, m_form.incomingPipeline().shownActions(*call), call->OutlookContact);
    }

    // Plug-in calls and calls that are no longer connected never enter the pass from here.
    if (call->lDeviceID >= FirstPluginDeviceId || !call->IsConnected())
        return;
    // A caller withheld when the pass ran and sent now: the pass runs again with the number.
    const bool withheldThenSent = passBegan(call) && call->OriginalCallerID.isEmpty() && !reported.isEmpty();
    // Example: the pass ran with an empty OriginalCallerID and "0301234" now arrives. The pass
    // runs again, even on a device that does not wait for the caller id. On a waiting device, the
    // first caller id starts the pass.
    if (!withheldThenSent && !waitsForCallerId(line))
        return;
    // Before the first pass, a caller id matching another listed call makes this handle a second
    // report of that call.
    if (!passBegan(call) && joinsAnotherReport(handle, call, reported))
        return;
    LogCallInfo(line, callRef);
    // The pass runs again from the numbers as the line gave them, so its rules apply once.
    if (withheldThenSent)
        call->setCalledID(call->OriginalCalledID);
    call->setCallerID(reported);
    enterIncoming(call);
}

void CallStateMachine::OnCalledID(qint32 handle, const QString& number, const QString& name)
{
    if (eventLinesOn())
        m_form.LogStr(callPrefix(handle) + QStringLiteral("OnCalledID ") + number + u' ' + name);

    const CallPtr call = m_form.colCalls().Item(handle);
    bool changed = false;
    if (!name.isEmpty()) {
        // A later name is appended in parentheses. Example: CalledName "Office" with name
        // "Reception" gives "Office(Reception)".
        call->CalledName = call->CalledName.isEmpty() ? name : call->CalledName + u'(' + name + u')';
        changed = true;
    }
    // The number is taken only when none is set yet. The second test then only requires the number
    // to be non-empty.
    if (call->CalledID().isEmpty() && number != call->CalledID()) {
        call->setCalledID(number);
        changed = true;
    }
    if (changed && call->IsConnected())
        call->SaveCall();
}

void CallStateMachine::LogCallInfo(qint32 line, qint32 callRef)
{
    if (!component().debugMode)
        return;
    for (const CallInfoItem& entry : CallInfoItems) {
        QString text = callInfoText(line, callRef, entry.item);
        const bool given = entry.numeric ? leadingNumber(text) > 0 : !text.isEmpty();
        if (!given)
            continue;
        if (entry.valueKind != 0) {
            text = m_form.tapi().getStrFromValue(entry.valueKind, qint32(leadingNumber(text)));
            // Every value name is followed by a line break except the call state's.
            if (entry.valueKind != ValueKindCallState)
                text += u'\n';
        }
        m_form.LogStr(QLatin1String(entry.label) + text);
    }
}

CallStateMachine::CallPtr CallStateMachine::freshCall(qint32 handle)
{
    ColCalls& calls = m_form.colCalls();
    const CallPtr call = calls.Item(handle);
    const bool secondReport = calls.isAlias(handle);
    // A handle that is not a second report and whose record is not connected keeps that record;
    // any other handle gets a new one.
    if (!secondReport && !call->IsConnected())
        return call;
    // The handle starts a new call. The new record is in place before the old one's save can
    // run the event loop.
    calls.Remove(handle);
    const CallPtr fresh = calls.Item(handle);
    // For a second report, the handle pointed at another handle's call, which is left as it is.
    if (!secondReport) {
        // The handle was still in use: the old call ends.
        call->setIsConnected(false);
        call->SaveCall();
    }
    return fresh;
}

std::shared_ptr<CDevice> CallStateMachine::deviceOptions(qint32 deviceId)
{
    if (deviceId < FirstPluginDeviceId)
        return m_form.colDevices().Item(deviceId);
    // A plug-in device's options are loaded fresh each time, keyed by the plug-in's ComKey.
    auto device = std::make_shared<CDevice>(deviceId, m_form.connectionPluginOf(deviceId).ComKey);
    device->Load();
    return device;
}

bool CallStateMachine::waitsForCallerId(qint32 deviceId)
{
    return deviceOptions(deviceId)->GetCallerIDInOnCallerID;
}

void CallStateMachine::enterIncoming(const CallPtr& call)
{
    // Expired entries are pruned on each entry, and a record is added only once however often it
    // enters the pass again.
    std::erase_if(m_passed, [](const std::weak_ptr<CCall>& passed) { return passed.expired(); });
    if (!passBegan(call))
        m_passed.push_back(call);
    m_form.IncomingCall(call);
}

bool CallStateMachine::joinsAnotherReport(qint32 handle, const CallPtr& call, const QString& caller)
{
    ColCalls& calls = m_form.colCalls();
    const CallPtr first = calls.Find(caller, call->CalledID(), handle);
    if (!first || first == call)
        return false;
    logIgnored(handle, *first);
    // The handle becomes a further report of the first call. This record is ended and its row
    // deleted, so the ring keeps a single row.
    calls.reportAgain(handle, first);
    call->setIsConnected(false);
    call->DeleteRow();
    return true;
}

bool CallStateMachine::passBegan(const CallPtr& call) const
{
    return std::any_of(m_passed.cbegin(), m_passed.cend(),
                       [&](const std::weak_ptr<CCall>& passed) { return passed.lock() == call; });
}

bool CallStateMachine::repeatsThePass(const CallPtr& call, const QString& number) const
{
    // A repeat needs a begun pass, the same number the pass had, and a start within the last
    // DuplicateWindowMs. After that window, the same number starts a new pass.
    return passBegan(call) && number == call->OriginalCallerID
        && call->CallStart > currentDateTime().addMSecs(-ColCalls::DuplicateWindowMs);
}

void CallStateMachine::logIgnored(qint32 handle, const CCall& found)
{
    m_form.LogStr(callPrefix(handle) +
                  translated(QStringLiteral("Ignoring call: already in queue (%s -> %s on %s)"),
                             {u'[' + found.CallID + QStringLiteral("]: ") + found.CallerID(), found.CalledID(),
                              logTimestamp(found.CallStart)}));
}

void CallStateMachine::logCallLine(const CCall& call, const QString& text)
{
    m_form.LogStr(u'[' + call.CallID + QStringLiteral("] ") + text);
}

QString CallStateMachine::callInfoText(qint32 line, qint32 callRef, qint32 item)
{
    // Every value read is trimmed, so a value of only whitespace counts as absent.
    return m_form.tapi().getCallRelevantInfos(line, callRef, item).trimmed();
}

} // namespace kestrin
