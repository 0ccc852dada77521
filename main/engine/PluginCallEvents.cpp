/*
 * Turns the connection plug-ins' call and link events into changes of the live call collection.
 * Each evt entry point wraps its handle counterpart in trapErrors, so nothing goes back to the
 * plug-in. Incoming and outgoing reports go through freshReport. It ends a still-connected call
 * under the same reporter and id, registers the new call and remembers it in m_reports.
 * dropEndedReports later removes calls that are neither connected nor showing a notification
 * window. An incoming report may instead complete an earlier call found by callToldAgain.
 */
#include "PluginCallEvents.h"

#include "CCall.h"
#include "MainForm.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/TextHelpers.h"


#include <algorithm>
#include <utility>

namespace kestrin {

PluginCallEvents::PluginCallEvents(MainForm& form)
    : m_form(form)
{
}

void PluginCallEvents::evtCallAnswered(const QString& strPluginComKey, qint32 CallID) noexcept
{
    trapErrors(QString(), [&] { handleCallAnswered(strPluginComKey, CallID); });
}

void PluginCallEvents::evtCallDisconnected(const QString& strPluginComKey, qint32 CallID) noexcept
{
    trapErrors(QString(), [&] { handleCallDisconnected(strPluginComKey, CallID); });
}

void PluginCallEvents::evtConnected(const QString& strPluginComKey) noexcept
{
    trapErrors(QString(), [&] { handleConnected(strPluginComKey); });
}

void PluginCallEvents::evtDisconnected(const QString& strPluginComKey) noexcept
{
    trapErrors(QString(), [&] { handleDisconnected(strPluginComKey); });
}

void PluginCallEvents::evtIncomingCall(const QString& strPluginComKey, qint32 CallID, const QString& strCallerID,
                                       const QString& strCallerName, const QString& strCallerExtra,
                                       const QString& strCallerImageFile, const QString& strCalledID,
                                       const QString& strCalledName) noexcept
{
    trapErrors(QString(), [&] {
        handleIncomingCall(strPluginComKey, CallID, strCallerID, strCallerName, strCallerExtra, strCallerImageFile,
                           strCalledID, strCalledName);
    });
}

void PluginCallEvents::evtOutgoingCall(const QString& strPluginComKey, qint32 CallID, const QString& strCallerID,
                                       const QString& strCallerName, const QString& strCallerExtra,
                                       const QString& strCalledID, const QString& strCalledName,
                                       const QString& strCalledExtra, const QString& strCalledImageFile) noexcept
{
    trapErrors(QString(), [&] {
        handleOutgoingCall(strPluginComKey, CallID, strCallerID, strCallerName, strCallerExtra, strCalledID,
                           strCalledName, strCalledExtra, strCalledImageFile);
    });
}

PluginCallEvents::CallPtr PluginCallEvents::reportedCall(const QString& strPluginComKey, qint32 CallID) const
{
    const ColCalls& calls = m_form.colCalls();
    // An empty key looks the call up by id alone through ItemExact; otherwise reporter and id must
    // both match, so one plug-in's ids never reach another reporter's calls.
    return strPluginComKey.isEmpty() ? calls.ItemExact(CallID) : calls.ReportItem(strPluginComKey, CallID);
}

void PluginCallEvents::handleCallAnswered(const QString& strPluginComKey, qint32 CallID)
{
    const CallPtr call = reportedCall(strPluginComKey, CallID);
    if (!call)
        return;
    call->AnswerCall();
    m_form.LogStr(u'[' + QString::number(CallID) + QStringLiteral("] ") +
                  translated(QStringLiteral("Call was answered from %s. Callee: %s"),
                             {FormatNumberWithName(call->CallerID(), call->CallerName),
                              FormatNumberWithName(call->CalledID(), call->CalledName)}));
    m_form.callStateMachine().AnnounceAnswer(*call, m_form.options().cbKestServer.value());
}

void PluginCallEvents::handleCallDisconnected(const QString& strPluginComKey, qint32 CallID)
{
    const CallPtr call = reportedCall(strPluginComKey, CallID);
    // A call that is already disconnected is left alone, so a repeated disconnect report does
    // nothing.
    if (call && call->IsConnected())
        m_form.callStateMachine().EndConnectedCall(call);
}

void PluginCallEvents::handleConnected(const QString& strPluginComKey)
{
    m_form.monitoring().pluginConnected(strPluginComKey);
    m_form.RefreshShowStatus();
}

void PluginCallEvents::handleDisconnected(const QString& strPluginComKey)
{
    // Only that plug-in's link is gone: the lines and the server go on taking calls.
    m_form.monitoring().pluginLinkLost(strPluginComKey);
}

void PluginCallEvents::handleIncomingCall(const QString& strPluginComKey, qint32 CallID, const QString& strCallerID,
                                          const QString& strCallerName, const QString& strCallerExtra,
                                          const QString& strCallerImageFile, const QString& strCalledID,
                                          const QString& strCalledName)
{
    const CallPtr toldAgain = callToldAgain(strPluginComKey, CallID);
    // Example: a plug-in reports id 7 without a caller, then again with the number; the second
    // report finds a connected incoming call whose OriginalCallerID is still empty and fills it in
    // instead of replacing it.
    const CallPtr call = toldAgain ? toldAgain : freshReport(strPluginComKey, CallID, false);
    call->setCallerID(strCallerID);
    call->CallerName = strCallerName;
    call->CallerExtra = strCallerExtra;
    call->PictureFilename = strCallerImageFile;
    call->CalledName = strCalledName;
    call->setCalledID(strCalledID);
    call->SaveCall();
    // The fields are saved before IncomingCall, so the row already holds them when the incoming
    // pipeline takes over.
    m_form.IncomingCall(call);
}

void PluginCallEvents::handleOutgoingCall(const QString& strPluginComKey, qint32 CallID, const QString& strCallerID,
                                          const QString& strCallerName, const QString& strCallerExtra,
                                          const QString& strCalledID, const QString& strCalledName,
                                          const QString& strCalledExtra, const QString& strCalledImageFile)
{
    // Outgoing reports never reuse a held call: each one starts a fresh call under its id.
    const CallPtr call = freshReport(strPluginComKey, CallID, true);
    call->setCallerID(strCallerID);
    call->CallerName = strCallerName;
    call->CallerExtra = strCallerExtra;
    call->setCalledID(strCalledID);
    call->CalledName = strCalledName;
    call->CalledExtra = strCalledExtra;
    call->PictureFilename = strCalledImageFile;
    call->SaveCall();
    // The handler's result is not used; an error it throws reaches the trapErrors of
    // evtOutgoingCall, or the automation caller.
    m_form.outgoingCallHandler().OutgoingCall(call);
}

PluginCallEvents::CallPtr PluginCallEvents::callToldAgain(const QString& strPluginComKey, qint32 CallID) const
{
    // Reports without an id of their own are new calls whatever they hold.
    if (CallID == 0)
        return nullptr;
    const CallPtr held = m_form.colCalls().ReportItem(strPluginComKey, CallID);
    // Outgoing calls, ended calls and calls whose OriginalCallerID is already set count as new
    // reports, not repeats.
    if (!held || held->Outgoing || !held->IsConnected() || !held->OriginalCallerID.isEmpty())
        return nullptr;
    return held;
}

PluginCallEvents::CallPtr PluginCallEvents::freshReport(const QString& strPluginComKey, qint32 CallID, bool outgoing)
{
    // Ended entries are cleared first, so a stale entry under the same reporter and id is gone
    // before the old call is looked up.
    dropEndedReports();
    ColCalls& calls = m_form.colCalls();
    // A re-report under a live id ends the old call; its answered row is completed.
    if (const CallPtr old = calls.ReportItem(strPluginComKey, CallID); old && old->IsConnected()) {
        old->setIsConnected(false);
        old->SaveCall();
    }
    // RemoveReport runs whether or not an old call was found, so AddReport never meets a call
    // still held under that reporter and id.
    calls.RemoveReport(strPluginComKey, CallID);
    const CallPtr call = calls.AddReport(strPluginComKey, CallID);
    call->Outgoing = outgoing;
    call->setIsConnected(true);
    call->lDeviceID = m_form.PluginDeviceID(strPluginComKey);
    // Only a weak pointer is kept, so this list never keeps a call alive on its own.
    m_reports.push_back({call, strPluginComKey});
    return call;
}

void PluginCallEvents::dropEndedReports()
{
    ColCalls& calls = m_form.colCalls();
    std::erase_if(m_reports, [&calls](const Report& report) {
        // An entry is dropped when its call is gone, or when the collection now holds another call
        // under that reporter and id. It is also dropped when the call has ended and shows no
        // notification window, and only then is the collection entry removed too.
        const CallPtr call = report.call.lock();
        if (!call)
            return true;
        const qint32 id = call->CallID.toInt();
        // Comparing pointers keeps an old entry from removing a newer call that was reported under
        // the same id.
        if (calls.ReportItem(report.reporter, id) != call)
            return true;
        if (call->IsConnected() || call->frmNotification)
            return false;
        calls.RemoveReport(report.reporter, id);
        return true;
    });
}

} // namespace kestrin
