#pragma once

#include "common/wire/WireRecords.h"

#include <QString>

namespace kestrin {

class CallPushes;
class CConnection;
class MainForm;

// What an accepted client may ask of the server's calls and devices. Errors reach the caller.
class ClientRequests {
public:
    ClientRequests(MainForm& form, const CallPushes& pushes);

    // Rejects the call callId when it is live, incoming, not answered and its start was pushed
    // to session; otherwise logs and leaves it.
    void rejectCall(const CConnection& session, const QString& callId);
    // The listed lines that can dial, then every plug-in's outgoing devices.
    wire::RecordList outgoingDevices();
    // Dials number on the server's chosen outgoing device; whether the dial was handed on.
    bool startCall(const CConnection& session, const QString& number);

private:
    MainForm& m_form;
    const CallPushes& m_pushes;
};

} // namespace kestrin
