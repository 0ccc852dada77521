#pragma once

#include "KestrinSdkExport.h"
#include "PluginError.h"

#include <QList>
#include <QString>

namespace kestrin::sdk {

// A device a connection plug-in can place calls on.
class KESTRIN_SDK_EXPORT OutgoingDevice {
public:
    OutgoingDevice(qint32 deviceId, const QString& name);
    qint32 DeviceID() const { return m_deviceId; }
    QString Name() const { return m_name; }

private:
    qint32 m_deviceId;
    QString m_name;
};

// The devices a connection plug-in offers for outgoing calls; the plug-in fills it, the
// host reads it.
class KESTRIN_SDK_EXPORT OutgoingDeviceList {
public:
    OutgoingDevice Add(qint32 DeviceID, const QString& Name);
    // Counted from 1; error 9 outside 1..Count.
    PluginResult<OutgoingDevice> Item(qint16 index) const;
    qint32 Count() const;

private:
    QList<OutgoingDevice> m_devices;
};

} // namespace kestrin::sdk
