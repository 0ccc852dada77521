#pragma once

#include "PluginCollection.h"

#include "sdk/PluginInterfaces.h"

#include <QString>

#include <memory>

namespace kestrin {

// Device ids from here on belong to connection plug-ins: plug-in k has 1000 + k.
inline constexpr qint32 FirstPluginDeviceId = 1000;

// A loaded connection plug-in: its holder in colConnectionPlugins. lDeviceID is 1000 + its
// position (from 1); position k belongs to entry k-1 of lstConnectionPlugins.
struct CConnectionPlugin {
    QString Name;
    QString ComKey;
    qint32 lDeviceID = -1;
    std::shared_ptr<sdk::IKestrinConnectionPlugin> objConnection;
};

// The loaded connection plug-ins.
class ColConnectionPlugins : public PluginCollection<CConnectionPlugin> {
public:
    // A new holder under ComKey: its Name from the plug-in's key, the device id of the next
    // position. A failure (the ProgID is held already) is reported; null and nothing added then.
    Holder Add(const QString& ComKey, std::shared_ptr<sdk::IKestrinConnectionPlugin> objPlugin);
    // Null for a missing position or ProgID.
    Holder Item(qsizetype position) const;
    Holder Item(const QString& ComKey) const;
};

} // namespace kestrin
