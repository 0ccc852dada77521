/*
 * Plays one simulated call at a time through MainForm's pipelines. prepareCall ends any earlier
 * simulated call and makes a saved record under PluginKey and SimulatedCallID. handOn gives that
 * record to IncomingCall or OutgoingCall and starts the answer timer. The answer timer marks the
 * call answered and starts the close timer, and the close timer reports the disconnect and removes
 * the record. Both timers find the call again through m_closeTag, and their slots run inside
 * trapErrors.
 */
#include "CallSimulation.h"

#include "MainForm.h"
#include "CallPipelineParts.h"
#include "NotificationActions.h"

#include "common/Component.h"
#include "common/Error.h"

namespace kestrin {

CallSimulation::CallSimulation(MainForm& form, QObject* parent)
    : QObject(parent)
    , m_form(form)
{
    // Both timers are single-shot: each fires once per start, and the sequence is restarted only
    // by handOn and the answer slot.
    m_tmrAnswer.setSingleShot(true);
    m_tmrAnswer.setInterval(AnswerDelayMs);
    m_tmrClose.setSingleShot(true);
    m_tmrClose.setInterval(CloseDelayMs);
    connect(&m_tmrAnswer, &QTimer::timeout, this, &CallSimulation::tmrAnswerSimulCall_Timer);
    connect(&m_tmrClose, &QTimer::timeout, this, &CallSimulation::tmrCloseSimulCall_Timer);
}

QList<SimulationDevice> CallSimulation::devices() const
{
    QList<SimulationDevice> result;
    for (const auto& device : m_form.colDevices().items()) {
        // The pseudo device is left out, so it is never offered as a line.
        if (device->lDeviceID != PseudoDeviceId)
            result.append({device->DeviceName, device->lDeviceID, device->DeviceName});
    }
    for (const auto& holder : m_form.colConnectionPlugins().items()) {
        // Plug-ins without a Name are left out. A plug-in is remembered by its ComKey, a line by
        // its DeviceName.
        if (!holder->Name.isEmpty())
            result.append({holder->Name, holder->lDeviceID, holder->ComKey});
    }
    return result;
}

std::shared_ptr<CCall> CallSimulation::prepareCall(const SimulatedCall& request)
{
    // A call still waiting for its end is closed now, so its disconnect is raised before the new
    // record replaces it.
    if (m_tmrClose.isActive())
        tmrCloseSimulCall_Timer();

    // The call a pending answer was meant for goes now; a call the pipeline refuses is never
    // answered, so only a taken call starts the answer again.
    m_tmrAnswer.stop();
    // Under a key of its own: a line or plug-in call with the same id stays apart.
    ColCalls& calls = m_form.colCalls();
    // Removing first makes AddReport give a fresh record even while a previous simulated call is
    // still listed.
    calls.RemoveReport(QLatin1String(PluginKey), SimulatedCallID);
    const std::shared_ptr<CCall> call = calls.AddReport(QLatin1String(PluginKey), SimulatedCallID);
    call->lDeviceID = request.lDeviceID;
    call->setCallerID(request.CallerID);
    call->setCalledID(request.CalledID);
    // The own side is the called party for an incoming call and the caller for an outgoing one.
    if (request.incoming)
        call->CalledName = ownName(request.lDeviceID, call->CalledID());
    else
        call->CallerName = ownName(request.lDeviceID, call->CallerID());
    call->Outgoing = !request.incoming;
    call->SaveCall();
    return call;
}

bool CallSimulation::handOn(const std::shared_ptr<CCall>& call, const SimulatedCall& request)
{
    const QString text = request.incoming ? QStringLiteral("Simulating incoming call from: %s to %s")
                                          : QStringLiteral("Simulating outgoing call from: %s to %s");
    m_form.LogStr(u'[' + call->CallID + QStringLiteral("] ") + translated(text, {request.CallerID, request.CalledID}));

    bool taken = true;
    if (request.incoming)
        taken = m_form.IncomingCall(call);
    else
        taken = m_form.outgoingCallHandler().OutgoingCall(call);
    if (!taken)
        return false;
    // The timers look the call up by this number. QString::toInt gives 0 for a CallID that is not
    // a plain number.
    m_closeTag = call->CallID.toInt();
    m_tmrAnswer.start();
    return true;
}

void CallSimulation::tmrAnswerSimulCall_Timer()
{
    m_tmrAnswer.stop();
    trapErrors(QString(), [this] {
        // The call may have left the live calls meanwhile: there is nothing to answer then.
        const std::shared_ptr<CCall> call = m_form.colCalls().ReportItem(QLatin1String(PluginKey), m_closeTag);
        if (!call)
            return;
        call->AnswerCall();
        m_form.callEvents().raiseLater(m_form, &CallEvents::evtCallAnswered, call->DBCallID);
        tellClientsOrPlugins(*call);
        // The close timer starts only after an answer, so a call that left the live calls before
        // its answer is never closed here.
        m_tmrClose.start();
    });
}

void CallSimulation::tmrCloseSimulCall_Timer()
{
    m_tmrClose.stop();
    trapErrors(QString(), [this] {
        // The disconnect is raised through the connection event object, as for a call a plug-in
        // reported; without that object only the removal happens.
        if (sdk::KestConnEventObject* events = m_form.mobjConnectionEventObject())
            events->RaiseCallDisconnected(QLatin1String(PluginKey), m_closeTag);
        m_form.colCalls().RemoveReport(QLatin1String(PluginKey), m_closeTag);
    });
}

QString CallSimulation::ownName(qint32 deviceId, const QString& ownNumber) const
{
    // For a line id, the own number's MSN name is used. For a plug-in id, the name comes from
    // entry deviceId - FirstPluginDeviceId (FirstPluginDeviceId + 2 gives entry 2), and is empty
    // when no plug-in is there.
    if (deviceId < FirstPluginDeviceId)
        return m_form.getNameForMSN(ownNumber, QString());
    const auto holder = m_form.colConnectionPlugins().Item(deviceId - FirstPluginDeviceId);
    return holder ? holder->Name : QString();
}

void CallSimulation::tellClientsOrPlugins(const CCall& call)
{
    // With the caller-ID server on, only its clients hear of the answer; the notification plug-ins
    // are told only when it is off.
    if (m_form.options().cbKestServer.value()) {
        m_form.callerIdServer().PushToClients(QStringLiteral("answered"), callStateFields(call), call.CalledID(), call.CallID,
                                              false);
        return;
    }
    const qint32 callId = call.CallID.toInt();
    forEachCheckedNotificationPlugin(m_form, [callId](CNotificationPlugin& holder) {
        holder.objPlugin->CallAnswered(callId).value();
    });
}

} // namespace kestrin
