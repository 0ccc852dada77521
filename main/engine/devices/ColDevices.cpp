/*
 * Maps device ids to "K" + id keys in a keyed collection of shared records. Add and Item pass on
 * the collection's own Errors. Find and Remove check contains first, so a missing id gives null or
 * does nothing.
 */
#include "ColDevices.h"

namespace kestrin {

std::shared_ptr<CDevice> ColDevices::Add(qint32 deviceId, const QString& deviceName)
{
    auto device = std::make_shared<CDevice>(deviceId, deviceName);
    m_devices.Add(keyOf(deviceId), device);
    return device;
}

std::shared_ptr<CDevice> ColDevices::AddPseudoDevice()
{
    // The pseudo device's id, -1, gives the key "K-1".
    return Add(PseudoDeviceId, QLatin1String(PseudoDeviceName));
}

std::shared_ptr<CDevice> ColDevices::Item(qint32 deviceId) const
{
    return m_devices.Item(keyOf(deviceId));
}

std::shared_ptr<CDevice> ColDevices::Find(qint32 deviceId) const
{
    const QString key = keyOf(deviceId);
    return m_devices.contains(key) ? m_devices.Item(key) : nullptr;
}

void ColDevices::Remove(qint32 deviceId)
{
    const QString key = keyOf(deviceId);
    if (m_devices.contains(key))
        m_devices.Remove(key);
}

} // namespace kestrin
