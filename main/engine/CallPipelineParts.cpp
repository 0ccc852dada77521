/*
 * Free helpers shared by the incoming and outgoing call passes. They find the device whose options
 * govern a call, load a stored call row, and build the field lists pushed to the caller-ID
 * server's clients. They also make a contact item for a party the lookup did not find, copy a
 * lookup hit into a call record, and repeat an answer or end that happened while a pass was
 * suspended. A pass takes CallAtStart when it begins; tellClientsAgain later compares that
 * snapshot with the live call. deviceOfCall, loadStoredCall and pictureFields report failure by
 * throwing Error with code -1, and none of these helpers catches.
 */
#include "CallPipelineParts.h"

#include "CCall.h"
#include "CallerIdServerPort.h"
#include "IncomingCallPipeline.h"
#include "main/engine/plugins/ConnectionPlugins.h"
#include "devices/CDevice.h"
#include "devices/ColDevices.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "common/wire/WireCallIdentity.h"
#include "common/wire/WireDate.h"
#include "common/wire/WirePicture.h"

#include <QFile>
#include <QObject>

namespace kestrin {

namespace {

const QString OutlookSection = QStringLiteral("Outlook");

} // namespace

CallDevice deviceOfCall(IncomingCallHost& host, qint32 lDeviceID)
{
    CallDevice found;
    // Ids from FirstPluginDeviceId up belong to connection plug-ins. For these, a new CDevice
    // keyed by the plug-in's ComKey is built and loaded on every call instead of being taken from
    // colDevices.
    if (lDeviceID >= FirstPluginDeviceId) {
        const ConnectionPluginRef plugin = host.connectionPluginOf(lDeviceID);
        if (!plugin.objConnection)
            throw Error(-1, translated(QStringLiteral("No connection plug-in for device %s"),
                                       {QString::number(lDeviceID)}));
        found.plugin = plugin.objConnection;
        found.device = std::make_shared<CDevice>(lDeviceID, plugin.ComKey);
        found.device->Load();
    } else {
        // A line id is read straight from colDevices and plugin stays null, which is how callers
        // tell a line call from a plug-in call.
        found.device = host.colDevices().Item(lDeviceID);
    }
    return found;
}

void loadStoredCall(CCall& call, qint32 DBCallID)
{
    if (!call.LoadCall(DBCallID))
        throw Error(-1, translated(QStringLiteral("Call %s not found in the call history"),
                                   {QString::number(DBCallID)}));
}

QStringList pictureFields(const QString& path)
{
    if (!FileExists(path))
        return {};
    QFile file(path);
    // A missing file gives no fields, but a file that exists and cannot be opened throws with the
    // file's own error text.
    if (!file.open(QIODevice::ReadOnly))
        throw Error(-1, file.errorString());
    return wire::pictureFields(GetFileExtension(path), file.readAll());
}

QString clientCallIdentity(const CCall& call)
{
    return wire::callIdentity(call.rowId(), call.CallStart);
}

QStringList callStateFields(const CCall& call)
{
    const QString identity = clientCallIdentity(call);
    return identity.isEmpty() ? QStringList{call.CallID} : QStringList{call.CallID, identity};
}

QStringList disconnectFields(const CCall& call)
{
    QStringList fields = callStateFields(call);
    // The end is appended only when the list holds exactly CallStateEndField - 1 fields, so it
    // always lands in the same position. A shorter list, one without an identity, goes out with no
    // end.
    if (fields.size() == wire::CallStateEndField - 1)
        fields.append(wire::FormatCallDate(call.rowEnd(), true));
    return fields;
}

PartyContact createPartyContact(OutlookServices& outlook, const QString& number, const QString& foundName,
                                const QString& unknownName)
{
    PartyContact made;
    const bool wanted = userNumber(OutlookSection, QStringLiteral("CreateNewContact"), 0) == 1;
    const int createIfName = userNumber(OutlookSection, QStringLiteral("CreateIfName"), 1);
    const bool someoneToName = !number.isEmpty() || !foundName.isEmpty();
    // CreateIfName 0 creates for any party with a number or a found name, and 1 creates only when
    // a name was found; any other value never creates. Example: CreateNewContact 1, CreateIfName
    // 1, number "123" and no found name returns an empty PartyContact.
    if (!wanted || !someoneToName || !(createIfName == 0 || (createIfName == 1 && !foundName.isEmpty())))
        return made;
    made.lastName = foundName.isEmpty() ? unknownName : foundName;
    // A party known only by name is stored with the translated "(unknown)" as its telephone
    // number.
    const QString telephoneNumber = number.isEmpty() ? translated(QStringLiteral("(unknown)")) : number;
    const bool display = userNumber(OutlookSection, QStringLiteral("OpenNewContact"), 0) == 1;
    made.created = outlook.createContact(made.lastName, telephoneNumber, display);
    return made;
}

void takePartyLookup(CCall& call, CallParty party, const LookupResult& found)
{
    if (!found.found)
        return;
    if (party == CallParty::Caller) {
        call.setCallerID(found.number);
        call.CallerGUID = found.guid;
        call.CallerName = found.name;
        call.CallerExtra = found.extra;
    } else {
        call.setCalledID(found.number);
        call.CalledGUID = found.guid;
        call.CalledName = found.name;
        call.CalledExtra = found.extra;
    }
    // The picture, its owner flag and the contact are set whichever party was looked up, so a hit
    // for the called side also replaces the call's picture.
    call.PictureFilename = found.imageFile;
    call.pictureFileOwner = found.imageFileOwner;
    call.OutlookContact = found.contact;
    // Each hit is saved at once, so the row carries the looked-up number and name before the pass
    // goes on.
    call.SaveCall();
}

CallAtStart::CallAtStart(const CCall& call)
    : connected(call.IsConnected())
    , answered(call.Answered())
{
}

bool CallAtStart::answeredSince(const CCall& call) const
{
    // True only for a change from not answered to answered; a call already answered when the pass
    // began gives false.
    return !answered && call.Answered();
}

bool CallAtStart::endedSince(const CCall& call) const
{
    // Only a call that was connected at the start and is not connected now counts as ended; a call
    // that never connected gives false.
    return connected && !call.IsConnected();
}

void tellClientsAgain(CallerIdServerPort& server, const CCall& call, const CallAtStart& atStart)
{
    const auto tellAgain = [&](const QString& keyword, const QStringList& fields) {
        server.PushToClients(keyword, fields, call.CalledID(), call.CallID, false);
    };
    // The answer is checked before the end, so when both happened the clients hear them in call
    // order.
    if (atStart.answeredSince(call))
        tellAgain(QStringLiteral("answered"), callStateFields(call));
    if (atStart.endedSince(call))
        tellAgain(QStringLiteral("disconnect"), disconnectFields(call));
}

void rememberLastCall(const QDateTime& when)
{
    // The empty section stores LastCall as a top-level user setting. Example: a call at 14:05:09
    // gives a value whose last six digits are "140509", and the format keeps values sortable as
    // text.
    SaveUserSetting(QString(), QStringLiteral("LastCall"), when.toString(QStringLiteral("yyyyMMddHHmmss")));
}

void logCallLine(IncomingCallHost& host, const CCall& call, const QString& text)
{
    host.LogStr(u'[' + call.CallID + QStringLiteral("] ") + text);
}

} // namespace kestrin
