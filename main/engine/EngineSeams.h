#pragma once

#include "main/engine/plugins/ConnectionPlugins.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace kestrin {

class CCall;

// Runs a seam with its arguments when it is set.
template <class Signature, class... Arguments>
void callIfSet(const std::function<Signature>& seam, Arguments&&... arguments)
{
    if (seam)
        seam(std::forward<Arguments>(arguments)...);
}

// One entry of the MSN list: one of the program's own numbers (or a ";"-list, or "*").
struct CMSN {
    QString Name;
    QString MSN;
    QString Clients;
};

// Work of parts of the program that monitoring and the call-state machine reach by name and
// that live apart from them (the caller-ID server, automation, the outgoing pipeline, Outlook,
// the MSN list, the main window). An empty member does nothing and gives an empty, zero or
// true answer. An error thrown by one goes where an error of its step goes.
struct EngineSeams {
    // The caller-ID server's listener on the port text of txtPort; throws Error when it cannot
    // listen. StopServer closes every client and the listener.
    std::function<void(const QString& port)> StartServer;
    std::function<void()> StopServer;
    // Connected clients, for the question before stopping.
    std::function<int()> serverClientCount;
    // At shut-down: logs "Disconnected: %s" for each client and closes its socket, closes the
    // listener and releases the list of client connections.
    std::function<void()> unloadServer;

    // The outgoing-call pipeline.
    std::function<bool(const std::shared_ptr<CCall>& oCall)> OutgoingCall;

    // tmrBufferOutlookContacts on or off.
    std::function<void(bool enabled)> setOutlookBufferTimer;

    // ColMSNs, in its stored order.
    std::function<QList<CMSN>()> msnEntries;

    // The main window: the status display (picture, text, start button, page locks), the
    // focus into txtPassword2 and the hourglass mouse pointer.
    std::function<void()> RefreshShowStatus;
    std::function<void()> focusPasswordRepeat;
    std::function<void(bool busy)> setBusy;
};

} // namespace kestrin
