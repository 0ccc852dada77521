// MainForm's members that plug-ins call through the host interface.

#include "MainForm.h"

#include "MainFormView.h"
#include "PluginCallCopy.h"
#include "WaitingLookups.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/OwnedFile.h"
#include "common/PluginHostMembers.h"
#include "main/lookup/LookupNumber.h"

#include <QThread>

namespace kestrin {

namespace {

// What a member of the current call answers while there is none.
sdk::PluginError noCurrentCall()
{
    // Error 91 with the component's name as source; the current-call getters return it instead of
    // reading through a null pointer.
    return {91, QStringLiteral("Object variable or With block variable not set"), component().name};
}

sdk::PluginCall copyOf(const std::shared_ptr<CCall>& call)
{
    // A null call is answered with a default-constructed PluginCall, not with an error.
    return call ? toPluginCall(*call) : sdk::PluginCall();
}

// The result as a plug-in takes it: the plug-in that asked takes the picture file over.
sdk::HostLookupTexts lookupTexts(const LookupResult& found)
{
    // Only an owned picture goes through release(); a result without an owner passes its imageFile
    // path as it is.
    return {found.number, found.guid, found.name,
            found.imageFileOwner ? found.imageFileOwner->release() : found.imageFile, found.extra};
}

} // namespace

sdk::PluginResult<void> MainForm::DoLogStr(const QString& sLogText) noexcept
{
    // MainLog's DoLogStr swallows every exception, so this always returns success.
    m_log.DoLogStr(sLogText);
    return {};
}

sdk::PluginResult<QSqlDatabase> MainForm::objDataConn() noexcept
{
    return hostMember([this] { return m_callsConnection.database(); });
}

sdk::PluginResult<sdk::PluginCall> MainForm::IncomingCallHandling(QString& CallerID, qint32 DBCallID) noexcept
{
    // The caller ID is passed on by reference, so the handling may rewrite the plug-in's string; a
    // null call comes back empty through copyOf.
    return hostMember([&] { return copyOf(m_incoming->IncomingCallHandling(CallerID, DBCallID, nullptr)); });
}

sdk::PluginResult<sdk::PluginCall> MainForm::OutgoingCallHandling(QString& CalledID, qint32 CallID) noexcept
{
    return hostMember([&] { return copyOf(m_outgoing->OutgoingCallHandling(CalledID, CallID, nullptr)); });
}

sdk::PluginResult<sdk::PluginCall> MainForm::GetCallByID(qint32 CallID) noexcept
{
    // A null result from ItemExact gives the plug-in an empty PluginCall.
    return hostMember([&] { return copyOf(m_calls.ItemExact(CallID)); });
}

sdk::PluginResult<qint32> MainForm::CurrentCallDBID() noexcept
{
    // Checked here rather than inside hostMember: with no current call each of these getters
    // answers error 91.
    if (!m_currentCall)
        return noCurrentCall();
    return m_currentCall->DBCallID;
}

sdk::PluginResult<QString> MainForm::OriginalCallerID() noexcept
{
    if (!m_currentCall)
        return noCurrentCall();
    return m_currentCall->OriginalCallerID;
}

sdk::PluginResult<QString> MainForm::OriginalCalledID() noexcept
{
    if (!m_currentCall)
        return noCurrentCall();
    return m_currentCall->OriginalCalledID;
}

sdk::PluginResult<bool> MainForm::LookupNumber(QString& sPhoneNumer, QString& sGuid, QString& sName,
                                               QString& sImageFile, QString& sExtra) noexcept
{
    return hostMember([&] {
        // All five in/out strings are overwritten from the result, found or not.
        const LookupResult found = LookupNumberKnown(sPhoneNumer, m_incoming->lookupHost());
        const sdk::HostLookupTexts texts = lookupTexts(found);
        sPhoneNumer = texts.sPhoneNumer;
        sGuid = texts.sGuid;
        sName = texts.sName;
        sImageFile = texts.sImageFile;
        sExtra = texts.sExtra;
        // The bool tells whether the number was known; the strings are set either way.
        return found.found;
    });
}

sdk::PluginResult<void> MainForm::BeginLookupNumber(const QString& sPhoneNumer, sdk::LookupNumberDone done) noexcept
{
    // The waiting lookups are the host thread's alone: a plug-in's worker would race it.
    if (QThread::currentThread() != thread()) {
        // Nothing is looked up and done is never called.
        return sdk::PluginError{sdk::ErrInvalidProcedureCall,
                                QStringLiteral("BeginLookupNumber is called on the host's main thread only"),
                                component().name};
    }
    return hostMember([&] {
        // The completion keeps its own copy of the number, since it runs after this call has
        // returned.
        m_incoming->lookups().lookUp(sPhoneNumer, [this, sPhoneNumer, done = std::move(done)](const LookupResult* found) {
            // A failed lookup was reported here; the plug-in hears that nothing was found.
            LookupResult result;
            // On failure the plug-in still gets its own number back; every other field keeps a
            // default LookupResult's value.
            result.number = sPhoneNumer;
            // lookupTexts runs here, in the queued lambda's capture, so an owned picture is
            // released when the lookup completes, before done runs.
            if (found)
                result = *found;
            // Never inside the plug-in's own call, and never once this host is gone.
            QMetaObject::invokeMethod(
                this, [done, found = result.found, texts = lookupTexts(result)] { done(found, texts); },
                Qt::QueuedConnection);
        });
    });
}

sdk::PluginResult<bool> MainForm::Active() noexcept
{
    return m_monitoring->Active();
}

sdk::PluginResult<bool> MainForm::StartCall(const QString& NumberToDial) noexcept
{
    // StartCall's bool goes back to the plug-in unchanged.
    return hostMember([&] { return m_monitoring->StartCall(NumberToDial); });
}

sdk::PluginResult<QString> MainForm::txtAcceptedNumber() noexcept
{
    return m_options.txtAcceptedNumber.value();
}

sdk::PluginResult<qint32> MainForm::cbReverseLookup() noexcept
{
    // The bool option reaches plug-ins as 1 or 0.
    return m_options.cbReverseLookup.value() ? 1 : 0;
}

sdk::PluginResult<void> MainForm::setCbReverseLookup(qint32 Value) noexcept
{
    return hostMember([&] {
        // Any non-zero value counts as on; 2, for example, stores true.
        m_options.cbReverseLookup.setValue(Value != 0);
        // Without a window only the option changes; with one, its click handler updates the
        // controls that depend on it.
        if (m_view)
            m_view->cbReverseLookup_Click();
    });
}

sdk::PluginResult<QWidget*> MainForm::OwnerWindow() noexcept
{
    // No window yet gives a null owner rather than an error.
    return m_view ? m_view->ownerWindow() : nullptr;
}

} // namespace kestrin
