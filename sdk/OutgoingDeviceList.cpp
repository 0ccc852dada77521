/*
 * Keeps the devices in the order they were added and reads them back by a position that counts
 * from 1, so Item(1) is the first device added; Add answers a copy of the stored device.
 */
#include "OutgoingDeviceList.h"

namespace kestrin::sdk {

OutgoingDevice::OutgoingDevice(qint32 deviceId, const QString& name)
    : m_deviceId(deviceId)
    , m_name(name)
{
}

OutgoingDevice OutgoingDeviceList::Add(qint32 DeviceID, const QString& Name)
{
    m_devices.append(OutgoingDevice(DeviceID, Name));
    return m_devices.last();
}

PluginResult<OutgoingDevice> OutgoingDeviceList::Item(qint16 index) const
{
    // With three devices, indexes 1 to 3 read list positions 0 to 2, while 0, negatives and 4 give
    // error 9.
    if (index < 1 || index > m_devices.size())
        return PluginError{ErrSubscriptOutOfRange, QStringLiteral("Subscript out of range"),
                           QStringLiteral("OutgoingDeviceList")};
    return m_devices[index - 1];
}

qint32 OutgoingDeviceList::Count() const
{
    return qint32(m_devices.size());
}

} // namespace kestrin::sdk
