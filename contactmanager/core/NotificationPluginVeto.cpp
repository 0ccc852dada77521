/*
 * Reads the plug-in names from the user section NotificationPlugins, then for each one in turn
 * creates it by ProgID, initialises it against the host and asks whether it handles EditContacts.
 * The first plug-in that answers yes stops the loop with true.
 */
#include "NotificationPluginVeto.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "platform/registry/Registry.h"
#include "sdk/PluginInterfaces.h"
#include "sdk/host/ComponentCreation.h"

namespace kestrin::contacts {

bool notificationPluginVetoesEditing(sdk::IKestrinHost& host)
{
    const QStringList names =
        registry::RegEnumKeys(registry::Root::CurrentUser, sectionKeyPath(QStringLiteral("NotificationPlugins"))).mid(1);
    // A plug-in that cannot be created is logged to the protocol file. A failed Init call is
    // skipped silently.
    for (const QString& progId : names) {
        if (progId.startsWith(u'_'))
            continue;
        auto created = sdk::createComponent<sdk::IKestrinNotificationPlugin>(progId);
        if (!created) {
            LogToProtocolFile(
                translated(QStringLiteral("Notification plugin %s skipped: %s"), {progId, created.error().description}));
            continue;
        }
        // The plug-in is held only for this pass of the loop, so it is released before the next
        // one is created.
        const std::unique_ptr<sdk::IKestrinNotificationPlugin> plugin = std::move(created).value();
        const sdk::PluginResult<bool> initialised = plugin->Init(&host);
        if (!initialised)
            continue;
        if (!initialised.value()) {
            RaiseError(translated(QStringLiteral("Unable to init plugin %s"), {progId}));
            continue;
        }
        // valueOr(false) makes a failing HandlesFeature call count as "does not take editing
        // over".
        if (plugin->HandlesFeature(QStringLiteral("EditContacts")).valueOr(false)) {
            RaiseError(translated(QStringLiteral("One of the installed Notification-Plugins permits the contacts to be edited")));
            return true;
        }
    }
    return false;
}

} // namespace kestrin::contacts
