#include "ComponentModule.h"
#include "PluginInterfaces.h"

namespace kestrin::sdk {

// The virtual destructors live here; each object's own destructor runs in its module.
IKestrinConnectionPlugin::~IKestrinConnectionPlugin() = default;
IKestrinNotificationPlugin::~IKestrinNotificationPlugin() = default;
IKestrinReversePlugin::~IKestrinReversePlugin() = default;
IKestrinReverseLookupLater::~IKestrinReverseLookupLater() = default;
ComponentRegistrar::~ComponentRegistrar() = default;
ClassFactory::~ClassFactory() = default;

} // namespace kestrin::sdk
