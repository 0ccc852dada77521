/*
 * Carries an outgoing call from its raw numbers to automation and the caller-ID clients.
 * OutgoingCall runs beginPass, which rewrites the numbers by the device's prefix rules, names the
 * caller and stores the row. It then hands the called number to the shared waiting lookups, and
 * completePass runs in the callback whenever the lookup answers. OutgoingCallHandling uses the
 * same lookup path for one call, read from its stored row when none is given. takeCalledLookup
 * copies a hit into the call, may create a contact item and writes the journal entry.
 */
#include "OutgoingCallPipeline.h"

#include "CallEvents.h"
#include "CallerIdServerPort.h"
#include "CCall.h"
#include "CallPipelineParts.h"
#include "IncomingCallPipeline.h"
#include "WaitingLookups.h"
#include "MainOptions.h"
#include "OutlookServices.h"
#include "devices/CDevice.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/TextHelpers.h"
#include "common/wire/WireCallIdentity.h"

namespace kestrin {

OutgoingCallPipeline::OutgoingCallPipeline(IncomingCallHost& host, IncomingCallPipeline& incoming)
    : m_host(host)
    , m_lookups(incoming.lookups())
{
}

bool OutgoingCallPipeline::OutgoingCall(std::shared_ptr<CCall> oCall)
{
    QString called;
    // A failing beginPass is reported by trapErrors and still ends with true, and no lookup is
    // started for that call.
    if (!trapErrors(QString(), [&] { called = beginPass(oCall); }))
        return true;
    // The pass holds the call: events may drop it from the live calls while it waits.
    lookUpCalled(
        oCall, called,
        [this, oCall, atStart = CallAtStart(*oCall)](const QString& calledNow) {
            trapErrors(QString(), [&] { completePass(*oCall, calledNow, atStart); });
        },
        oCall.get());
    return true;
}

QString OutgoingCallPipeline::beginPass(const std::shared_ptr<CCall>& oCall)
{
    if (!oCall)
        throw Error(-1, QStringLiteral("OutgoingCall needs a call"));
    CCall& call = *oCall;

    // The originals are kept before any rewriting, so the saved row holds both the reported and
    // the rewritten numbers.
    call.OriginalCallerID = call.CallerID();
    call.OriginalCalledID = call.CalledID();
    QString called = PureTelNumber(call.CalledID());
    QString caller = PureTelNumber(call.CallerID());
    m_host.setCurrentCall(oCall);

    const std::shared_ptr<CDevice> rules = deviceOfCall(m_host, call.lDeviceID).device;
    const CDevice& device = *rules;
    // The incoming rules, as stored rows and the clients' listen numbers expect; the
    // outgoing ones belong to dialling.
    called = device.PrependCalled + m_host.CutNumberPrefixes(called, device.CutCalled);
    caller = device.PrependIncoming + m_host.CutNumberPrefixes(caller, device.CutIncoming);
    call.setCalledID(called);
    call.setCallerID(caller);

    const QString msnName = m_host.getNameForMSN(caller, QString());
    if (!msnName.isEmpty())
        call.CallerName = msnName;
    // The device's name becomes the caller name only when neither a caller number nor a name is
    // known.
    if (call.CallerID().isEmpty() && call.CallerName.isEmpty())
        call.CallerName = device.DeviceName;

    call.Outgoing = true;
    call.SaveCall();

    logCallLine(m_host, call, translated(QStringLiteral("Outgoing call: %s called: %s"), {caller, called}));
    return called;
}

void OutgoingCallPipeline::completePass(const CCall& call, const QString& called, const CallAtStart& atStart)
{
    m_host.callEvents().raiseLater(m_eventContext, &CallEvents::evtOutgoingCall, call.DBCallID);
    // Automation gets its queued event either way; the caller-ID clients hear of the call only
    // when the server option is on.
    if (m_host.options().cbKestServer.value()) {
        pushToClients(call, called);
        tellClientsAgain(m_host.callerIdServer(), call, atStart);
    }
}

void OutgoingCallPipeline::pushToClients(const CCall& call, const QString& called)
{
    // The wire order is call id, caller number, caller name, the called number after the lookup,
    // called name, then the picture fields and finally the call identity.
    QStringList fields{call.CallID, call.CallerID(), call.CallerName, called, call.CalledName};
    fields.append(pictureFields(call.PictureFilename));
    fields = wire::withCallIdentity(fields, clientCallIdentity(call));
    // Clients listen for the own number; those that do not are not logged.
    m_host.callerIdServer().PushToClients(QStringLiteral("outgoingcall"), fields, call.CallerID(), call.CallID, false);
}

std::shared_ptr<CCall> OutgoingCallPipeline::OutgoingCallHandling(QString& CalledID, qint32 CallID,
                                                                  std::shared_ptr<CCall> oCall)
{
    std::shared_ptr<CCall> call = std::move(oCall);
    // A failed load is reported, and the call is returned as far as it got, possibly null, without
    // any lookup.
    const bool loaded = trapErrors(QString(), [&] {
        if (!call) {
            call = std::make_shared<CCall>(m_host.callRecords());
            loadStoredCall(*call, CallID);
        }
    });
    if (!loaded)
        return call;
    // A later answer writes it for nobody.
    const auto answeredNow = std::make_shared<QString>(CalledID);
    lookUpCalled(call, CalledID, [answeredNow](const QString& called) { *answeredNow = called; });
    CalledID = *answeredNow;
    return call;
}

void OutgoingCallPipeline::lookUpCalled(const std::shared_ptr<CCall>& call, const QString& CalledID,
                                        std::function<void(const QString& called)> then, const void* owner)
{
    // A failed lookup leaves the call as it was; the pass goes on without it.
    m_lookups.lookUp(
        CalledID,
        [this, call, CalledID, then = std::move(then)](const LookupResult* found) {
            QString called = CalledID;
            // Without a hit the called number stays as passed in; a throwing takeCalledLookup is
            // reported and leaves it unchanged too, since the assignment never happens.
            if (found)
                trapErrors(QString(), [&] { called = takeCalledLookup(*call, *found); });
            then(called);
        },
        owner);
}

QString OutgoingCallPipeline::takeCalledLookup(CCall& call, const LookupResult& found)
{
    takePartyLookup(call, CallParty::Called, found);
    rememberLastCall(currentDateTime());
    // A callee the lookup did not find in Outlook may get a contact item.
    if (m_host.options().cmbDataConnection.currentIndex() == MainOptions::DataSourceOutlook && !found.contact)
        createOutlookContact(call, found.number, found.name);
    m_host.outlookServices().AddJournalEntry(call);
    return found.number;
}

void OutgoingCallPipeline::createOutlookContact(CCall& call, const QString& called, const QString& foundName)
{
    const PartyContact made =
        createPartyContact(m_host.outlookServices(), called, foundName, translated(QStringLiteral("Unknown callee %s"), {called}));
    // Only a created item sets CalledGUID and saves the row again; OutlookContact is assigned
    // either way, so a failed creation leaves it null.
    if (made.created.item) {
        call.CalledGUID = made.created.EntryID;
        call.SaveCall();
        logCallLine(m_host, call, translated(QStringLiteral("Outlook contact created for %s"), {made.lastName}));
    }
    call.OutlookContact = made.created.item;
}

} // namespace kestrin
