/*
 * Takes an incoming call from the numbers the line gave to the notification window, in two halves.
 * beginPass rewrites the numbers by the device's rules, drops callers that are too short and
 * callees refused by the filter, and stores the row. lookUpCaller then hands the caller to
 * WaitingLookups, whose callback runs completePass either at once or later from the event loop.
 * The Pass is shared with that callback so the call survives the wait. completePass tells the
 * server's clients, raises the automation event, gathers plug-in actions, rings and shows the
 * window, and records the actions in m_shownActions. IncomingCallHandling names the caller of a
 * given or stored call through the same lookups. Each step runs under trapErrors so a failing step
 * does not stop the ones after it.
 */
#include "IncomingCallPipeline.h"

#include "CallEvents.h"
#include "CallerIdServerPort.h"
#include "CCall.h"
#include "CallPipelineParts.h"
#include "EngineLookupHost.h"
#include "MainLog.h"
#include "MainOptions.h"
#include "OutlookServices.h"
#include "WaitingLookups.h"
#include "devices/CDevice.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/MessageBox.h"
#include "common/Log.h"
#include "common/Sound.h"
#include "common/TextHelpers.h"
#include "common/wire/WireCallIdentity.h"
#include "platform/telephony/TapiWrapper.h"

#include <algorithm>
#include <optional>

namespace kestrin {

namespace {

bool listsNumber(const QString& list, const QString& number)
{
    // Both sides are wrapped in ';' so only whole elements match. With list "100;200", the number
    // "200" matches (";200;" is in ";100;200;") but "20" does not.
    return (u';' + list + u';').contains(u';' + number + u';');
}

} // namespace

// The device whose options rule the call and whether the call can be rejected.
struct IncomingCallPipeline::PassDevice {
    std::shared_ptr<CDevice> device;
    bool canReject = false;
};

// What a pass carries past its lookup. It holds the call: events may drop it from the live
// calls meanwhile.
struct IncomingCallPipeline::Pass {
    std::shared_ptr<CCall> call;
    QString caller;
    QString called;
    PassDevice device;
    // Kept optional so a Pass can exist before the call's starting state is captured; beginPass
    // fills it before returning the pass, and completePass reads it.
    std::optional<CallAtStart> atStart;
};

IncomingCallPipeline::IncomingCallPipeline(IncomingCallHost& host)
    : m_host(host)
    , m_lookupHost(std::make_unique<EngineLookupHost>(host))
    , m_lookups(std::make_unique<WaitingLookups>(*m_lookupHost))
{
}

IncomingCallPipeline::~IncomingCallPipeline() = default;

LookupHost& IncomingCallPipeline::lookupHost()
{
    return *m_lookupHost;
}

WaitingLookups& IncomingCallPipeline::lookups()
{
    return *m_lookups;
}

bool IncomingCallPipeline::IncomingCall(std::shared_ptr<CCall> oCall)
{
    // This starts true so that an error thrown inside beginPass still returns true; only the two
    // ignore branches set it false.
    bool accepted = true;
    PassPtr pass;
    trapErrors(QString(), [&] { pass = beginPass(oCall, accepted); });
    if (pass)
        lookUpCaller(pass);
    // Nothing up to here reads what this writes: the clients and the window need not wait for
    // it. It is written whatever became of the pass.
    trapErrors(QString(), [&] { m_host.SaveSettings(); });
    return accepted;
}

IncomingCallPipeline::PassPtr IncomingCallPipeline::beginPass(const std::shared_ptr<CCall>& oCall, bool& accepted)
{
    if (!oCall)
        throw Error(-1, QStringLiteral("IncomingCall needs a call"));
    // Waiting lookups are dropped by call pointer, so an earlier pass for this same call never
    // completes.
    m_lookups->drop(oCall.get());
    CCall& call = *oCall;
    const MainOptions& options = m_host.options();

    call.OriginalCallerID = call.CallerID();
    call.OriginalCalledID = call.CalledID();
    auto pass = std::make_shared<Pass>();
    pass->call = oCall;
    pass->caller = call.CallerID();
    pass->called = call.CalledID();
    m_host.setCurrentCall(oCall);
    // The snapshot is taken after the call becomes current but before the numbers are rewritten or
    // the row is saved.
    pass->atStart.emplace(call);

    pass->device = passDevice(call);
    const CDevice& device = *pass->device.device;
    QString& caller = pass->caller;
    QString& called = pass->called;

    // For example, if nothing is cut, PrependCalled "0" and called "301" give "0301".
    called = device.PrependCalled + m_host.CutNumberPrefixes(called, device.CutCalled);
    // No rule makes up a number the line did not give; no number is one form, NULL in the row.
    if (!caller.isEmpty())
        caller = device.PrependIncoming + m_host.CutNumberPrefixes(caller, device.CutIncoming);
    if (caller.trimmed().isEmpty())
        caller = QString();

    // The check uses the rewritten caller, so an empty caller also fails any minimum of 1 or more.
    // For example, minimum 4 and caller "123" gives 3 < 4, so the call is ignored before any row
    // is written.
    if (device.bCheckMinLength && caller.size() < device.iCallerIDMinLength) {
        logCallLine(m_host, call, translated(QStringLiteral("Ignoring call: too short (%s <- %s)"),
                                             {caller, QString::number(device.iCallerIDMinLength)}));
        accepted = false;
        return nullptr;
    }

    call.setCalledID(called);
    call.setCallerID(caller);
    const QString msnName = m_host.getNameForMSN(called, QString());
    if (!msnName.isEmpty())
        call.CalledName = msnName;

    call.Outgoing = false;
    // The row is written after the numbers and the MSN name but before the display fallbacks and
    // the accepted-number filter, so a call the filter refuses still has a row.
    call.SaveCall();

    if (call.CalledName.isEmpty())
        call.CalledName = call.CalledID();
    // This happens only when the called number is empty, since the line above has copied it into
    // the name. The device name then becomes both the displayed callee and the number the filter
    // and clients see.
    if (call.CalledID().isEmpty() && call.CalledName.isEmpty()) {
        call.CalledName = device.DeviceName;
        called = device.DeviceName;
    }

    const QString acceptedNumbers = options.txtAcceptedNumber.value();
    const QStringList parties{FormatNumberWithName(call.CallerID(), call.CallerName),
                              FormatNumberWithName(call.CalledID(), call.CalledName)};
    // An empty filter accepts every callee. The filter checks `called`, which may by now be the
    // device name.
    if (!acceptedNumbers.isEmpty() && !listsNumber(acceptedNumbers, called)) {
        logCallLine(m_host, call,
                    translated(QStringLiteral("Call from: %s. Callee: %s not accepted by filter"), parties));
        accepted = false;
        return nullptr;
    }
    logCallLine(m_host, call, translated(QStringLiteral("Incoming call from: %s. Callee: %s"), parties));
    return pass;
}

void IncomingCallPipeline::lookUpCaller(const PassPtr& pass)
{
    // A failed lookup leaves the call as it was; the pass goes on without it.
    m_lookups->lookUp(pass->caller, [this, pass](const LookupResult* found) { completePass(*pass, found); },
                      pass->call.get());
}

void IncomingCallPipeline::completePass(Pass& pass, const LookupResult* found)
{
    // lastCall lives outside the trap so rememberLastCall still runs when a later step inside the
    // trap throws.
    QDateTime lastCall;
    trapErrors(QString(), [&] {
        const std::shared_ptr<CCall>& oCall = pass.call;
        CCall& call = *oCall;
        const MainOptions& options = m_host.options();
        if (found)
            trapErrors(QString(), [&] { takeCallerLookup(call, pass.caller, *found, lastCall); });

        // Answered or ended, before the pass (a call told again) or while the lookup waited: it
        // rings no more.
        const CallAtStart& atStart = *pass.atStart;
        // Checked only now, because the lookup may have waited while the call was answered or
        // ended.
        const bool ringing = !call.Answered() && call.IsConnected();
        const bool canReject = pass.device.canReject && ringing;

        if (options.cbKestServer.value()) {
            pushToClients(call, pass.caller, pass.called, canReject);
            tellClientsAgain(m_host.callerIdServer(), call, atStart);
        }
        // The deferred row write and the end of the log's hold come after the clients are told and
        // before the tray text.
        oCall->flushDeferredSave();
        m_host.mainLog().endHold();
        if (lastCall.isValid())
            announceLatestCall(call, pass.caller);

        m_host.callEvents().raiseLater(m_eventContext, &CallEvents::evtIncomingCall, call.DBCallID);

        // Only a ringing call offers actions; otherwise the window gets an empty action text.
        const QString actions = ringing ? collectPluginActions(call, canReject) : QString();

        if (ringing && FileExists(pass.device.device->SoundFile))
            PlayMediaFile(pass.device.device->SoundFile, QStringLiteral("sound"));

        if (options.cbPopup.value())
            showCall(oCall, pass.caller, actions, atStart.connected);
    });
    // The last-call time is stored after all the other work, under its own trap.
    if (lastCall.isValid())
        trapErrors(QString(), [&] { rememberLastCall(lastCall); });
}

IncomingCallPipeline::PassDevice IncomingCallPipeline::passDevice(CCall& call)
{
    const CallDevice found = deviceOfCall(m_host, call.lDeviceID);
    PassDevice pass{found.device};
    if (found.plugin) {
        // A plug-in device decides for itself whether it can reject, and supplies the caller extra
        // text.
        pass.canReject = found.plugin->CanReject().value();
        call.CallerExtra = found.plugin->CallerExtra().value();
    } else {
        const qint32 features = m_host.tapi().getActiveCallFeatures(call.lDeviceID, call.CallID.toInt());
        // A line rejects by answering and dropping: it needs the answer feature.
        pass.canReject = (features & telephony::CallFeatureAnswer) != 0;
    }
    return pass;
}

void IncomingCallPipeline::pushToClients(const CCall& call, const QString& caller, const QString& called,
                                         bool canReject)
{
    // The fields go in a fixed order: call id, caller, callee, callee name, caller name, "1" or
    // "0" for reject, caller extra. Picture fields and the call identity are appended after them.
    QStringList fields{call.CallID,    caller, called, call.CalledName, call.CallerName, canReject ? QStringLiteral("1") : QStringLiteral("0"),
                       call.CallerExtra};
    fields.append(pictureFields(call.PictureFilename));
    fields = wire::withCallIdentity(fields, clientCallIdentity(call));
    m_host.callerIdServer().PushToClients(QStringLiteral("incomingcall"), fields, called, call.CallID, true);
}

QString IncomingCallPipeline::collectPluginActions(const CCall& call, bool canReject)
{
    QString actions;
    if (canReject)
        actions = u'|' + translated(QStringLiteral("Reject"));

    const QList<ColNotificationPlugins::Holder> plugins = m_host.colNotificationPlugins().items();
    const OptionList& enabled = m_host.options().lstNotificationPlugins;
    const qint32 callId = call.CallID.toInt();
    // Position i matches entry i of lstNotificationPlugins. Plug-ins beyond that list, or
    // unchecked ones, are skipped and keep their last CallActions.
    for (int position = 0; position < plugins.size(); ++position) {
        const ColNotificationPlugins::Holder& holder = plugins[position];
        if (!holder || position >= enabled.count() || !enabled.isChecked(position))
            continue;
        // A plug-in that fails offers nothing for this call, not its actions of the last one.
        holder->CallActions.clear();
        try {
            if (!holder->objPlugin)
                continue;
            QString offered;
            (void)holder->objPlugin->IncomingCall(callId, offered).value();
            if (!offered.isEmpty())
                actions += u'|' + offered;
            holder->CallActions = offered;
        } catch (const std::exception&) {
            // One plug-in's failure leaves the others their turn.
        }
    }

    if (actions.size() > 1)
        actions.remove(0, 1);
    return actions;
}

void IncomingCallPipeline::showCall(const std::shared_ptr<CCall>& call, const QString& caller,
                                    const QString& actions, bool connectedAtStart)
{
    // Nested events may have ended the call while the pass ran; its end closed any window.
    if (connectedAtStart && !call->IsConnected() && m_host.options().cbHideNotificationOnEndOfCall.value())
        return;
    // A second pass for the call replaces its window instead of orphaning it.
    if (call->Showing())
        call->HideNotification();
    call->ShowCall(caller, call->CalledName, call->CallerName, QString(), call->CallerExtra, call->PictureFilename,
                   actions, call->OutlookContact);
    rememberShownActions(call, actions);
}

void IncomingCallPipeline::rememberShownActions(const std::shared_ptr<CCall>& call, const QString& actions)
{
    // Entries of calls that no longer exist are pruned first. A call already listed is updated in
    // place, so each live call appears once.
    std::erase_if(m_shownActions, [](const auto& entry) { return entry.first.expired(); });
    for (auto& [shown, text] : m_shownActions) {
        if (shown.lock() == call) {
            text = actions;
            return;
        }
    }
    m_shownActions.emplace_back(call, actions);
}

QString IncomingCallPipeline::shownActions(const CCall& call) const
{
    for (const auto& [shown, text] : m_shownActions) {
        // An expired entry locks to null, which never equals the address of a live call.
        if (shown.lock().get() == &call)
            return text;
    }
    return {};
}

std::shared_ptr<CCall> IncomingCallPipeline::IncomingCallHandling(QString& CallerID, qint32 DBCallID,
                                                                  std::shared_ptr<CCall> oCall)
{
    std::shared_ptr<CCall> call = std::move(oCall);
    const bool loaded = trapErrors(QString(), [&] {
        if (!call) {
            call = std::make_shared<CCall>(m_host.callRecords());
            loadStoredCall(*call, DBCallID);
        }
    });
    // If loading the stored call threw, no lookup is made and the call is returned as far as it
    // got.
    if (!loaded)
        return call;
    // A later answer writes it for nobody.
    const auto answeredNow = std::make_shared<QString>(CallerID);
    m_lookups->lookUp(CallerID, [this, call, answeredNow](const LookupResult* found) {
        if (found)
            *answeredNow = completeCallerLookup(*call, *found);
    });
    CallerID = *answeredNow;
    return call;
}

QString IncomingCallPipeline::completeCallerLookup(CCall& call, const LookupResult& found)
{
    QDateTime lastCall;
    QString callerId = found.number;
    trapErrors(QString(), [&] { takeCallerLookup(call, callerId, found, lastCall); });
    // The time is set only after the party data has been taken, so a failed take gives no tray
    // text and no stored time.
    if (lastCall.isValid()) {
        announceLatestCall(call, callerId);
        trapErrors(QString(), [&] { rememberLastCall(lastCall); });
    }
    return callerId;
}

void IncomingCallPipeline::takeCallerLookup(CCall& call, QString& CallerID, const LookupResult& found,
                                            QDateTime& lastCall)
{
    takePartyLookup(call, CallParty::Caller, found);
    CallerID = found.number;

    lastCall = currentDateTime();

    // New contacts and journal entries are made only when Outlook is the contact source.
    if (m_host.options().cmbDataConnection.currentIndex() == MainOptions::DataSourceOutlook) {
        // A caller the lookup did not find in Outlook may get a contact item.
        if (!found.contact)
            createOutlookContact(call, CallerID, found.name);
        m_host.outlookServices().AddJournalEntry(call);
    }
}

void IncomingCallPipeline::announceLatestCall(const CCall& call, const QString& callerId)
{
    emit m_host.callEvents().trayToolTipChanged(
        translated(QStringLiteral("Kestrin")) + u'\n'
        + translated(QStringLiteral("Latest call on %s from %s"),
                     {logTimestamp(call.CallStart), FormatNumberWithName(callerId, call.CallerName)}));
}

void IncomingCallPipeline::createOutlookContact(CCall& call, const QString& caller, const QString& foundName)
{
    const QString unknownName = translated(QStringLiteral("Unknown caller %s"), {caller});
    const CreatedOutlookContact created = createPartyContact(m_host.outlookServices(), caller, foundName, unknownName).created;
    if (created.item) {
        call.CallerGUID = created.EntryID;
        call.SaveCall();
        logCallLine(m_host, call, translated(QStringLiteral("Outlook contact created for %s"),
                                             {FormatNumberWithName(call.CallerID(), call.CallerName)}));
    }
    // Set whether or not a contact was created, so the window shows the created item or none.
    call.OutlookContact = created.item;
}

} // namespace kestrin
