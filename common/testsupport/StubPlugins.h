#pragma once

#include "sdk/PluginInterfaces.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace kestrin::testing {

// Plug-ins that answer every member with a neutral value and fail nothing. A test uses one as
// it is or derives from it and overrides only the members it watches.

// Connected; offers no settings, rejects nothing, has no outgoing devices, and rejects, drops
// and starts no call.
class StubConnectionPlugin : public sdk::IKestrinConnectionPlugin {
public:
    // Keeps the host's event object, for tests that report calls through it.
    sdk::PluginResult<bool> Init(sdk::KestConnEventObject* EventObject) noexcept override
    {
        events = EventObject;
        return true;
    }
    sdk::PluginResult<bool> IsConnected() noexcept override { return connected; }
    sdk::PluginResult<bool> HasSettings() noexcept override { return false; }
    sdk::PluginResult<bool> CanReject() noexcept override { return canReject; }
    sdk::PluginResult<std::shared_ptr<sdk::OutgoingDeviceList>> OutgoingCallDevices() noexcept override
    {
        return std::shared_ptr<sdk::OutgoingDeviceList>();
    }
    sdk::PluginResult<bool> Connect() noexcept override { return true; }
    sdk::PluginResult<bool> Disconnect() noexcept override { return true; }
    sdk::PluginResult<void> ShowSettings() noexcept override { return {}; }
    sdk::PluginResult<void> ShowHelp() noexcept override { return {}; }
    sdk::PluginResult<void> ShowAbout() noexcept override { return {}; }
    sdk::PluginResult<bool> RejectCall(qint32) noexcept override { return false; }
    sdk::PluginResult<bool> DropCall(qint32) noexcept override { return false; }
    sdk::PluginResult<bool> StartCall(qint32, const QString&) noexcept override { return false; }
    sdk::PluginResult<QString> CallerExtra() noexcept override { return QString(); }
    sdk::PluginResult<QVariant> vntUniversal(const QString&, const QVariant&) noexcept override { return QVariant(); }

    sdk::KestConnEventObject* events = nullptr;
    bool connected = true;
    bool canReject = false;
};

// Takes every call without offering actions; has no settings and handles no feature.
class StubNotificationPlugin : public sdk::IKestrinNotificationPlugin {
public:
    sdk::PluginResult<bool> Init(sdk::IKestrinHost*) noexcept override { return true; }
    sdk::PluginResult<bool> HasSettings() noexcept override { return false; }
    sdk::PluginResult<void> ShowAbout() noexcept override { return {}; }
    sdk::PluginResult<bool> IncomingCall(qint32, QString&) noexcept override { return true; }
    sdk::PluginResult<void> CallAnswered(qint32) noexcept override { return {}; }
    sdk::PluginResult<void> ShowSettings() noexcept override { return {}; }
    sdk::PluginResult<bool> HandlesFeature(const QString&) noexcept override { return false; }
    sdk::PluginResult<void> ExecuteAction(const QString&) noexcept override { return {}; }
};

// The directory of country 49 that finds no one; has no options.
class StubReversePlugin : public sdk::IKestrinReversePlugin {
public:
    sdk::PluginResult<bool> hasOptions() noexcept override { return false; }
    sdk::PluginResult<void> ShowAbout(QWidget*) noexcept override { return {}; }
    sdk::PluginResult<void> ShowHelp(QWidget*) noexcept override { return {}; }
    sdk::PluginResult<bool> ReverseLookup(QString&, QString&, QString&, QString&) noexcept override { return false; }
    sdk::PluginResult<void> ShowOptions(QWidget*) noexcept override { return {}; }
    sdk::PluginResult<qint16> CountryCode() noexcept override { return qint16(49); }
};

} // namespace kestrin::testing
