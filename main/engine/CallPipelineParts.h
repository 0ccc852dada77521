#pragma once

#include "main/engine/OutlookServices.h"
#include "main/lookup/LookupNumber.h"
#include "sdk/PluginInterfaces.h"

#include <QString>
#include <QStringList>

#include <memory>

class QDateTime;
class QObject;

namespace kestrin {

class CCall;
class CDevice;
class CallerIdServerPort;
class IncomingCallHost;

// The device whose options rule a call: the line's record of colDevices, or for a call of a
// connection plug-in (device id 1000 + k) a record named after the plug-in's ProgID, loaded
// from its options. plugin is that plug-in, null for a line.
struct CallDevice {
    std::shared_ptr<CDevice> device;
    std::shared_ptr<sdk::IKestrinConnectionPlugin> plugin;
};

// Throws Error when no plug-in is loaded for a plug-in device id.
CallDevice deviceOfCall(IncomingCallHost& host, qint32 lDeviceID);

// Fills call from the row DBCallID; throws Error "Call ... not found in the call history" when
// there is none, so that nothing saves an empty row in its place.
void loadStoredCall(CCall& call, qint32 DBCallID);

// The fields that carry a picture file to the caller-ID server's clients: ten empty ones, its
// extension, then its bytes in Base64 (one 76-character line per field). No fields when the
// file does not exist.
QStringList pictureFields(const QString& path);

// Which call the caller-ID server's clients know call as (its row and stored start), from its
// first push on: a ring pushed before its row is written names the row reserved for it. Empty
// when it has no row and none is to come.
QString clientCallIdentity(const CCall& call);
// The fields of "answered": the live call id, then the call's identity.
QStringList callStateFields(const CCall& call);
// The fields of "disconnect": those of "answered", then, with an identity, the end its row
// stores (empty for a row that stores none).
QStringList disconnectFields(const CCall& call);

// A contact item made for a party the lookup did not find in Outlook, and the last name it got.
struct PartyContact {
    CreatedOutlookContact created;
    QString lastName;
};

// Makes a contact item for the party of number when section Outlook asks for one:
// CreateNewContact 1, a number or a found name, and a found name unless CreateIfName is 0.
// It is named foundName, else unknownName; OpenNewContact 1 displays it instead of saving it.
PartyContact createPartyContact(OutlookServices& outlook, const QString& number, const QString& foundName,
                                const QString& unknownName);

// The side of a call a number belongs to.
enum class CallParty { Caller, Called };

// A hit of the lookup goes into the party's fields of call (number, key, name, extra text), the
// picture and the contact item, and the call is saved; a miss changes nothing.
void takePartyLookup(CCall& call, CallParty party, const LookupResult& found);

// What a call was when its pass began: a pass resumed after its lookup sees what happened since.
struct CallAtStart {
    explicit CallAtStart(const CCall& call);
    bool answeredSince(const CCall& call) const;
    bool endedSince(const CCall& call) const;

    bool connected = false;
    bool answered = false;
};

// The server's clients heard of the call's answer and end before its start: they hear of them
// again, so nothing stays live on their side.
void tellClientsAgain(CallerIdServerPort& server, const CCall& call, const CallAtStart& atStart);

// The user value LastCall := when.
void rememberLastCall(const QDateTime& when);

// The log line "[CallID] text".
void logCallLine(IncomingCallHost& host, const CCall& call, const QString& text);

} // namespace kestrin
