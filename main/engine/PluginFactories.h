#pragma once

#include "main/engine/plugins/PluginLoaders.h"

namespace kestrin {

// How the engine creates its plug-ins by ProgID: the machine hive's registrations unless the
// program or a test gives others. Each one must be set; the load refuses to start without.
struct PluginFactories {
    ReversePluginFactory createReversePlugin = registeredReversePlugins();
    PluginFactory<sdk::IKestrinConnectionPlugin> createConnectionPlugin =
        registeredPlugins<sdk::IKestrinConnectionPlugin>();
    PluginFactory<sdk::IKestrinNotificationPlugin> createNotificationPlugin =
        registeredPlugins<sdk::IKestrinNotificationPlugin>();
};

} // namespace kestrin
