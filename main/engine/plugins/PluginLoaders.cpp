#include "PluginLoaders.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/TextHelpers.h"
#include "main/engine/devices/OptionFields.h"
#include "platform/registry/Registry.h"

namespace kestrin {

namespace {

const QString ConnectionPluginsSection = QStringLiteral("ConnectionPlugins");
const QString NotificationPluginsSection = QStringLiteral("NotificationPlugins");

QString pluginKey(const QString& section, const QString& progId)
{
    return section + u'\\' + progId;
}

bool isEnabled(const QString& section, const QString& progId)
{
    return userNumber(pluginKey(section, progId), QStringLiteral("Enabled"), 0) == 1;
}

// Runs load for each subkey of section, in the store's order, that passes the version test.
// An error inside load ends the work on that ProgID and is handed to failed with its
// description.
template <class Load, class Failed>
void forEachLoadablePlugin(const QString& section, Load&& load, Failed&& failed)
{
    const QStringList progIds =
        registry::RegEnumKeys(registry::Root::CurrentUser, sectionKeyPath(section)).mid(1);
    for (const QString& progId : progIds) {
        if (!passesPluginVersionTest(section, progId))
            continue;
        try {
            load(progId);
        } catch (...) {
            failed(progId, caughtError().description);
        }
    }
}

} // namespace

bool passesPluginVersionTest(const QString& section, const QString& progId)
{
    if (progId.startsWith(u'_'))
        return false;
    const QString machineVersion = machineText(QString(), QStringLiteral("InterfaceVersion"));
    const QString pluginVersion = userText(pluginKey(section, progId), QStringLiteral("InterfaceVersion"));
    return leadingNumber(machineVersion) == leadingNumber(pluginVersion);
}

void LoadConnectionPluginList(const ConnectionPluginLoad& load)
{
    load.LogStr(QStringLiteral("LoadConnectionPluginList"));
    load.lstConnectionPlugins.clear();
    load.colConnectionPlugins.Clear();
    const QString outgoingDevice = userText(QStringLiteral("Options"), QStringLiteral("OutgoingDevice"));

    forEachLoadablePlugin(
        ConnectionPluginsSection,
        [&](const QString& progId) {
            load.LogStr(translated(QStringLiteral("Loading %s"), {progId}));
            std::shared_ptr<sdk::IKestrinConnectionPlugin> plugin = load.create(progId).value();
            if (!plugin->Init(load.EventObject).value())
                return;
            const ColConnectionPlugins::Holder holder = load.colConnectionPlugins.Add(progId, plugin);
            if (!holder)
                return; // reported by Add; no entries, so positions stay aligned
            const int row = load.lstConnectionPlugins.addItem(holder->Name, holder->lDeviceID, progId);
            const int deviceRow = load.cmbOutgoingDevice.addItem(holder->Name, holder->lDeviceID, progId);
            load.lstConnectionPlugins.setChecked(row, isEnabled(ConnectionPluginsSection, progId));
            if (progId == outgoingDevice)
                load.cmbOutgoingDevice.setCurrentIndex(deviceRow);
        },
        [&](const QString& progId, const QString& description) {
            load.LogStr(translated(QStringLiteral("Unable to load plugin \"%s\"."), {progId + QStringLiteral(": ") + description}));
        });
}

HandledFeatures LoadNotificationPluginList(const NotificationPluginLoad& load)
{
    load.LogStr(QStringLiteral("LoadNotificationPluginList"));
    load.lstNotificationPlugins.clear();
    load.colNotificationPlugins.Clear();
    HandledFeatures features;

    forEachLoadablePlugin(
        NotificationPluginsSection,
        [&](const QString& progId) {
            load.LogStr(translated(QStringLiteral("Initializing notification addon: %s"), {progId}));
            std::shared_ptr<sdk::IKestrinNotificationPlugin> plugin = load.create(progId).value();
            if (!plugin->Init(load.Host).value()) {
                RaiseError(translated(QStringLiteral("Unable to init plugin %s"), {progId}));
                return;
            }
            const ColNotificationPlugins::Holder holder = load.colNotificationPlugins.Add(progId, plugin);
            const int row = load.lstNotificationPlugins.addItem(translated(holder->Name), 0, progId);
            load.lstNotificationPlugins.setChecked(row, isEnabled(NotificationPluginsSection, progId));
            if (plugin->HandlesFeature(QStringLiteral("DataConnection")).value())
                features.DataConnection = true;
            if (plugin->HandlesFeature(QStringLiteral("EditContacts")).value())
                features.EditContacts = true;
        },
        [&](const QString& progId, const QString& description) {
            load.LogStr(translated(QStringLiteral("Unable to load plugin \"%s\"."), {progId}) + u' ' + description);
        });
    return features;
}

} // namespace kestrin
