#include "IncomingCallPipeline.h"

#include "CallEvents.h"
#include "CallerIdServerPort.h"
#include "CCall.h"
#include "CallPipelineParts.h"
#include "EngineLookupHost.h"
#include "MainLog.h"
#include "MainOptions.h"
#include "OutlookServices.h"
#include "devices/CDevice.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/Log.h"
#include "common/Sound.h"
#include "common/TextHelpers.h"
#include "platform/telephony/TapiWrapper.h"

namespace kestrin {

namespace {

bool listsNumber(const QString& list, const QString& number)
{
    return (u';' + list + u';').contains(u';' + number + u';');
}

} // namespace

// The device whose options rule the call and whether the call can be rejected.
struct IncomingCallPipeline::PassDevice {
    std::shared_ptr<CDevice> device;
    bool canReject = false;
};

IncomingCallPipeline::IncomingCallPipeline(IncomingCallHost& host)
    : m_host(host)
    , m_lookupHost(std::make_unique<EngineLookupHost>(host))
{
}

IncomingCallPipeline::~IncomingCallPipeline() = default;

LookupHost& IncomingCallPipeline::lookupHost()
{
    return *m_lookupHost;
}

bool IncomingCallPipeline::IncomingCall(std::shared_ptr<CCall> oCall)
{
    // The pass holds the call: nested events may drop it from the live calls meanwhile.
    bool accepted = true;
    QDateTime lastCall;
    trapErrors(QString(), [&] {
        if (!oCall)
            throw Error(-1, QStringLiteral("IncomingCall needs a call"));
        CCall& call = *oCall;
        const MainOptions& options = m_host.options();

        call.OriginalCallerID = call.CallerID();
        call.OriginalCalledID = call.CalledID();
        QString caller = call.CallerID();
        QString called = call.CalledID();
        m_host.setCurrentCall(oCall);
        const bool connectedAtStart = call.IsConnected();

        const PassDevice pass = passDevice(call);
        const CDevice& device = *pass.device;

        called = device.PrependCalled + m_host.CutNumberPrefixes(called, device.CutCalled);
        caller = device.PrependIncoming + m_host.CutNumberPrefixes(caller, device.CutIncoming);

        if (device.bCheckMinLength && caller.size() < device.iCallerIDMinLength) {
            logCallLine(m_host, call, translated(QStringLiteral("Ignoring call: too short (%s <- %s)"),
                                                 {caller, QString::number(device.iCallerIDMinLength)}));
            accepted = false;
            return;
        }

        call.setCalledID(called);
        call.setCallerID(caller);
        const QString msnName = m_host.getNameForMSN(called, QString());
        if (!msnName.isEmpty())
            call.CalledName = msnName;

        call.Outgoing = false;
        call.SaveCall();

        if (call.CalledName.isEmpty())
            call.CalledName = call.CalledID();
        if (call.CalledID().isEmpty() && call.CalledName.isEmpty()) {
            call.CalledName = device.DeviceName;
            called = device.DeviceName;
        }

        const QString acceptedNumbers = options.txtAcceptedNumber.value();
        const QStringList parties{FormatNumberWithName(call.CallerID(), call.CallerName),
                                  FormatNumberWithName(call.CalledID(), call.CalledName)};
        if (!acceptedNumbers.isEmpty() && !listsNumber(acceptedNumbers, called)) {
            logCallLine(m_host, call,
                        translated(QStringLiteral("Call from: %s. Callee: %s not accepted by filter"), parties));
            accepted = false;
            return;
        }
        logCallLine(m_host, call, translated(QStringLiteral("Incoming call from: %s. Callee: %s"), parties));

        oCall = handleCall(caller, call.DBCallID, oCall, lastCall);

        if (options.cbKestServer.value())
            pushToClients(*oCall, caller, called, pass.canReject);
        oCall->flushDeferredSave();
        m_host.mainLog().endHold();
        if (lastCall.isValid())
            announceLatestCall(*oCall, caller);

        m_host.callEvents().raiseLater(m_eventContext, &CallEvents::evtIncomingCall, oCall->DBCallID);

        const QString actions = collectPluginActions(*oCall, pass.canReject);

        if (FileExists(device.SoundFile))
            PlayMediaFile(device.SoundFile, QStringLiteral("sound"));

        if (options.cbPopup.value())
            showCall(oCall, caller, actions, connectedAtStart);
    });
    // Nothing up to here reads what these write: the clients and the window need not wait for
    // them. They are written whatever became of the pass.
    trapErrors(QString(), [&] { m_host.SaveSettings(); });
    if (lastCall.isValid())
        trapErrors(QString(), [&] { rememberLastCall(lastCall); });
    return accepted;
}

IncomingCallPipeline::PassDevice IncomingCallPipeline::passDevice(CCall& call)
{
    const CallDevice found = deviceOfCall(m_host, call.lDeviceID);
    PassDevice pass{found.device};
    if (found.plugin) {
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
    QStringList fields{call.CallID,    caller, called, call.CalledName, call.CallerName, canReject ? QStringLiteral("1") : QStringLiteral("0"),
                       call.CallerExtra};
    fields.append(pictureFields(call.PictureFilename));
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
        if (shown.lock().get() == &call)
            return text;
    }
    return {};
}

std::shared_ptr<CCall> IncomingCallPipeline::IncomingCallHandling(QString& CallerID, qint32 DBCallID,
                                                                  std::shared_ptr<CCall> oCall)
{
    QDateTime lastCall;
    std::shared_ptr<CCall> call = handleCall(CallerID, DBCallID, std::move(oCall), lastCall);
    if (lastCall.isValid()) {
        announceLatestCall(*call, CallerID);
        trapErrors(QString(), [&] { rememberLastCall(lastCall); });
    }
    return call;
}

std::shared_ptr<CCall> IncomingCallPipeline::handleCall(QString& CallerID, qint32 DBCallID,
                                                        std::shared_ptr<CCall> oCall, QDateTime& lastCall)
{
    std::shared_ptr<CCall> call = std::move(oCall);
    trapErrors(QString(), [&] {
        if (!call) {
            call = std::make_shared<CCall>(m_host.callRecords());
            loadStoredCall(*call, DBCallID);
        }

        const LookupResult found = lookUpParty(*call, CallParty::Caller, CallerID, lookupHost());
        CallerID = found.number;

        lastCall = currentDateTime();

        if (m_host.options().cmbDataConnection.currentIndex() == MainOptions::DataSourceOutlook) {
            // A caller the lookup did not find in Outlook may get a contact item.
            if (!found.contact)
                createOutlookContact(*call, CallerID, found.name);
            m_host.outlookServices().AddJournalEntry(*call);
        }
    });
    return call;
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
    call.OutlookContact = created.item;
}

} // namespace kestrin
