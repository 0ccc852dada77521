#pragma once

#include "KestrinSdkExport.h"
#include "OutgoingDeviceList.h"
#include "PluginError.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

namespace kestrin::sdk {

class IKestrinHost;
class KestConnEventObject;

// Every member of a plug-in is noexcept and answers a PluginResult: no exception leaves a
// module. Members are in slot order. Each interface names the id a factory is asked for.

// A source of calls other than a telephone line, such as a caller-ID server.
class KESTRIN_SDK_EXPORT IKestrinConnectionPlugin {
public:
    static constexpr auto InterfaceId = "IKestrinConnectionPlugin/1";
    virtual ~IKestrinConnectionPlugin();

    // Keeps the host's event object; false: the host drops the plug-in.
    virtual PluginResult<bool> Init(KestConnEventObject* EventObject) noexcept = 0;
    virtual PluginResult<bool> IsConnected() noexcept = 0;
    virtual PluginResult<bool> HasSettings() noexcept = 0;
    virtual PluginResult<bool> CanReject() noexcept = 0;
    // May be null: the plug-in offers no outgoing devices.
    virtual PluginResult<std::shared_ptr<OutgoingDeviceList>> OutgoingCallDevices() noexcept = 0;
    virtual PluginResult<bool> Connect() noexcept = 0;
    virtual PluginResult<bool> Disconnect() noexcept = 0;
    virtual PluginResult<void> ShowSettings() noexcept = 0;
    virtual PluginResult<void> ShowHelp() noexcept = 0;
    virtual PluginResult<void> ShowAbout() noexcept = 0;
    virtual PluginResult<bool> RejectCall(qint32 CallID) noexcept = 0;
    virtual PluginResult<bool> DropCall(qint32 CallID) noexcept = 0;
    virtual PluginResult<bool> StartCall(qint32 DeviceID, const QString& number) noexcept = 0;
    virtual PluginResult<QString> CallerExtra() noexcept = 0;
    // Params may hold a list.
    virtual PluginResult<QVariant> vntUniversal(const QString& sKey, const QVariant& Params) noexcept = 0;
};

// Told of incoming and answered calls; offers actions in the notification window.
class KESTRIN_SDK_EXPORT IKestrinNotificationPlugin {
public:
    static constexpr auto InterfaceId = "IKestrinNotificationPlugin/1";
    virtual ~IKestrinNotificationPlugin();

    virtual PluginResult<bool> Init(IKestrinHost* Host) noexcept = 0;
    virtual PluginResult<bool> HasSettings() noexcept = 0;
    virtual PluginResult<void> ShowAbout() noexcept = 0;
    // CallActions receives the "|"-separated captions of the actions offered, or "".
    virtual PluginResult<bool> IncomingCall(qint32 CallID, QString& CallActions) noexcept = 0;
    virtual PluginResult<void> CallAnswered(qint32 CallID) noexcept = 0;
    virtual PluginResult<void> ShowSettings() noexcept = 0;
    virtual PluginResult<bool> HandlesFeature(const QString& Feature) noexcept = 0;
    virtual PluginResult<void> ExecuteAction(const QString& Action) noexcept = 0;
};

// Names a number from a directory of one country.
class KESTRIN_SDK_EXPORT IKestrinReversePlugin {
public:
    static constexpr auto InterfaceId = "IKestrinReversePlugin/1";
    virtual ~IKestrinReversePlugin();

    virtual PluginResult<bool> hasOptions() noexcept = 0;
    virtual PluginResult<void> ShowAbout(QWidget* frmParent) noexcept = 0;
    virtual PluginResult<void> ShowHelp(QWidget* frmParent) noexcept = 0;
    // The plug-in may rewrite sNumber; the other three are the results.
    virtual PluginResult<bool> ReverseLookup(QString& sNumber, QString& sName, QString& sImage,
                                             QString& sExtra) noexcept = 0;
    virtual PluginResult<void> ShowOptions(QWidget* frmParent) noexcept = 0;
    virtual PluginResult<qint16> CountryCode() noexcept = 0;
};

// The four texts of a reverse lookup, as ReverseLookup takes them by reference.
struct ReverseLookupTexts {
    QString sNumber;
    QString sName;
    QString sImage;
    QString sExtra;
};

// Where a lookup that answers later reports: what ReverseLookup would have answered, and the
// four texts as it would have left them; but where ReverseLookup answers false because its
// directory gave no answer, the result is the error ErrNoAnswer, so that the host can tell it
// from an answer without a name.
using ReverseLookupDone = std::function<void(const PluginResult<bool>& result, const ReverseLookupTexts& texts)>;

// A reverse-lookup plug-in that can answer later, so that its host goes on with its events
// while the directory is asked. The class implements it beside IKestrinReversePlugin, whose
// ReverseLookup keeps working; a host that knows it finds it on the same object (dynamic_cast)
// and prefers it.
class KESTRIN_SDK_EXPORT IKestrinReverseLookupLater {
public:
    virtual ~IKestrinReverseLookupLater();

    // Starts looking texts.sNumber up and returns at once; an error means nothing started.
    // Otherwise done is called exactly once, later, on the calling thread through its event
    // loop; never after the object is deleted. done may delete the object.
    virtual PluginResult<void> BeginReverseLookup(const ReverseLookupTexts& texts, ReverseLookupDone done) noexcept = 0;
};

} // namespace kestrin::sdk
