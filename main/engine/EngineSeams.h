#pragma once

#include "sdk/PluginInterfaces.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace kestrin {

class CCall;

// Device ids from here on belong to connection plug-ins.
inline constexpr qint32 FirstPluginDeviceId = 1000;

// Runs a seam with its arguments when it is set.
template <class Signature, class... Arguments>
void callIfSet(const std::function<Signature>& seam, Arguments&&... arguments)
{
    if (seam)
        seam(std::forward<Arguments>(arguments)...);
}

// A loaded connection plug-in: its holder in colConnectionPlugins. lDeviceID is 1000 + its
// position (from 1); position k belongs to entry k-1 of lstConnectionPlugins.
struct CConnectionPlugin {
    QString Name;
    QString ComKey;
    qint32 lDeviceID = -1;
    std::shared_ptr<sdk::IKestrinConnectionPlugin> objConnection;
};

using ColConnectionPlugins = QList<std::shared_ptr<CConnectionPlugin>>;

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

    // Automation events; the engine calls them from a queued single shot, never inside the
    // handler that caused them.
    std::function<void(qint32 DBCallID)> evtCallAnswered;
    std::function<void(qint32 DBCallID)> evtCallDisconnected;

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
