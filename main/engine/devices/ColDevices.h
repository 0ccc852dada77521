#pragma once

#include "main/engine/devices/CDevice.h"

#include "common/KeyedCollection.h"

#include <QList>

#include <memory>

namespace kestrin {

// The devices, keyed "K" + device id, in the order they were added.
class ColDevices {
public:
    static QString keyOf(qint32 deviceId) { return QStringLiteral("K") + QString::number(deviceId); }

    // A record with these two fields, options not loaded. A second add of one id raises the
    // duplicate-key Error.
    std::shared_ptr<CDevice> Add(qint32 deviceId, const QString& deviceName);
    // Adds the pseudo device (-1, "foo plugin").
    std::shared_ptr<CDevice> AddPseudoDevice();
    // The record of a device id; a missing id raises an Error.
    std::shared_ptr<CDevice> Item(qint32 deviceId) const;
    // The record of a device id, or null.
    std::shared_ptr<CDevice> Find(qint32 deviceId) const;
    qsizetype Count() const { return m_devices.Count(); }
    // A missing id is ignored.
    void Remove(qint32 deviceId);
    void Clear() { m_devices.Clear(); }
    // The records in order (a copy: the collection may change while it is walked).
    QList<std::shared_ptr<CDevice>> items() const { return m_devices.items(); }

private:
    KeyedCollection<std::shared_ptr<CDevice>> m_devices;
};

} // namespace kestrin
