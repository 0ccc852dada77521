#pragma once

#include "sdk/IKestrinHost.h"
#include "sdk/KestConnEventObject.h"
#include "sdk/PluginError.h"

#include <QStringList>
#include <QVariant>

namespace kestrin::sdk::fake {

// Steers the fake module's classes. Members are named "<Class>.<Member>" with the classes
// Connection, Notification and CLookUp, e.g. "Connection.Connect"; "<Class>.create" is the
// creation of an object. Reached through the module's export KestFakeControl, so a test
// drives the very module the host loaded.
class FakePluginControl {
public:
    // The member's answer; for written-back arguments "<Class>.<Member>.<Argument>", e.g.
    // "Notification.IncomingCall.CallActions" or "CLookUp.ReverseLookup.sName".
    virtual void setAnswer(const QString& member, const QVariant& value) = 0;
    // The member throws this error from now on.
    virtual void failWith(const QString& member, const PluginError& error) = 0;
    // Default answers, no failures, an empty journal.
    virtual void reset() = 0;
    // "<Class>.<Member>(<arguments>)" for every member called, in order.
    virtual QStringList journal() const = 0;
    // Objects of the module alive now.
    virtual int liveInstances() const = 0;
    // What the latest Connection.Init and Notification.Init were given.
    virtual KestConnEventObject* eventObject() const = 0;
    virtual IKestrinHost* host() const = 0;

protected:
    ~FakePluginControl() = default;
};

using ControlFunction = FakePluginControl* (*)();
inline constexpr auto ControlEntry = "KestFakeControl";

} // namespace kestrin::sdk::fake
