#pragma once

#include "common/wire/WireRecords.h"

#include <QString>

namespace kestrin {

class CallPushes;
class CConnection;
class MainForm;

// What an accepted client may ask of the server's calls and devices. The lines a request
// causes are the session's (its dataLog); errors reach the caller.
class ClientRequests {
public:
    ClientRequests(MainForm& form, const CallPushes& pushes);

    // Rejects the call callId when it is live, incoming, not answered nor being rejected, and
    // its start was pushed to session; otherwise says so and leaves it.
    void rejectCall(CConnection& session, const QString& callId);
    // The listed lines that can dial, then every plug-in's outgoing devices.
    wire::RecordList outgoingDevices();
    // Dials number on the server's chosen outgoing device; whether the dial was handed on. A
    // failure is one of the session's lines, never a box.
    bool startCall(CConnection& session, const QString& number);

private:
    MainForm& m_form;
    const CallPushes& m_pushes;
};

} // namespace kestrin
