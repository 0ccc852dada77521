#pragma once

#include "PluginCollection.h"

#include "sdk/PluginInterfaces.h"

#include <QString>

#include <memory>

namespace kestrin {

// A loaded notification plug-in: its holder in ColNotificationPlugins; position k belongs to
// entry k-1 of lstNotificationPlugins.
struct CNotificationPlugin {
    QString Name;
    QString ComKey;
    // The "|"-separated action captions the plug-in offered for the latest incoming call.
    QString CallActions;
    std::shared_ptr<sdk::IKestrinNotificationPlugin> objPlugin;
};

// The loaded notification plug-ins.
class ColNotificationPlugins : public PluginCollection<CNotificationPlugin> {
public:
    // A new holder under ComKey with its Name from the plug-in's key. Throws Error when the
    // ProgID is held already.
    Holder Add(const QString& ComKey, std::shared_ptr<sdk::IKestrinNotificationPlugin> objPlugin);
    // Throws Error for a missing position or ProgID.
    Holder Item(qsizetype position) const { return m_items.Item(position); }
    Holder Item(const QString& ComKey) const { return m_items.Item(ComKey); }
};

} // namespace kestrin
