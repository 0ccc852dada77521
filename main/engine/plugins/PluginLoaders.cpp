/*
 * Fills the plug-in collections and their option lists from the current user's settings, with one
 * section each for connection, notification and reverse-lookup plug-ins. The connection and
 * notification loaders share forEachLoadablePlugin. It enumerates a section's subkeys, filters
 * them with passesPluginVersionTest and sends any error to the loader's own log line.
 * Reverse-lookup plug-ins are values under per-country subkeys instead. LoadReversePluginList
 * fills the collection and the country list, then calls FillReversePluginList to list the selected
 * country's plug-ins. Every loader clears its collection and list before filling them.
 */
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
const QString ReversePluginsSection = QStringLiteral("ReversePlugins");
const QString Options = QStringLiteral("Options");

QString pluginKey(const QString& section, const QString& progId)
{
    return section + u'\\' + progId;
}

// The names below a key of the user root, in the store's order, without the empty name the
// enumeration starts with.
QStringList userSubkeys(const QString& section)
{
    return registry::RegEnumKeys(registry::Root::CurrentUser, sectionKeyPath(section)).mid(1);
}

QStringList userValueNames(const QString& section)
{
    QStringList names = registry::RegEnumValues(registry::Root::CurrentUser, sectionKeyPath(section));
    // The unnamed value of a key is not a plug-in, so only named values count as ProgIDs.
    names.removeAll(QString());
    return names;
}

bool isEnabled(const QString& section, const QString& progId)
{
    // Only the exact number 1 counts as enabled. A missing value reads as 0, so its row is left
    // unchecked.
    return userNumber(pluginKey(section, progId), QStringLiteral("Enabled"), 0) == 1;
}

// Runs load for each subkey of section, in the store's order, that passes the version test.
// An error inside load ends the work on that ProgID and is handed to failed with its
// description.
template <class Load, class Failed>
void forEachLoadablePlugin(const QString& section, Load&& load, Failed&& failed)
{
    for (const QString& progId : userSubkeys(section)) {
        // Plug-ins whose names begin with "_" or whose versions do not match are skipped before
        // any creation, and nothing is logged for them.
        if (!passesPluginVersionTest(section, progId))
            continue;
        try {
            load(progId);
        } catch (...) {
            // The error is read inside the catch block, while it is still the one being handled.
            // The loop then goes on with the next ProgID.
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
    // For example, a machine value "3.1" and a plug-in value "3.7" both start with 3 and pass,
    // while "4.0" against "3.7" fails.
    return leadingNumber(machineVersion) == leadingNumber(pluginVersion);
}

void LoadConnectionPluginList(const ConnectionPluginLoad& load)
{
    if (load.logProgress)
        load.LogStr(QStringLiteral("LoadConnectionPluginList"));
    // Both are emptied together so that list entry k-1 and holder k start aligned again, and
    // device ids start again at 1001.
    load.lstConnectionPlugins.clear();
    load.colConnectionPlugins.Clear();
    const QString outgoingDevice = userText(QStringLiteral("Options"), QStringLiteral("OutgoingDevice"));

    forEachLoadablePlugin(
        ConnectionPluginsSection,
        [&](const QString& progId) {
            // The skipped ProgID is tested before creation, so it is never instantiated. The test
            // ignores letter case, unlike the OutgoingDevice match below.
            if (progId.compare(load.skippedProgId, Qt::CaseInsensitive) == 0)
                return;
            if (load.logProgress)
                load.LogStr(translated(QStringLiteral("Loading %s"), {progId}));
            // Any error from creation or Init ends this ProgID in the failed handler, before a
            // holder exists.
            std::shared_ptr<sdk::IKestrinConnectionPlugin> plugin = load.create(progId).value();
            // A plug-in whose Init answers false gets no holder, so the next plug-in takes the
            // next device id.
            if (!plugin->Init(load.EventObject).value())
                return;
            const ColConnectionPlugins::Holder holder = load.colConnectionPlugins.Add(progId, plugin);
            if (!holder)
                return; // reported by Add; no entries, so positions stay aligned
            // Only the check list may show the translated Name. The outgoing-device entry below
            // always shows the raw Name.
            const QString shownName = load.translatedNames ? translated(holder->Name) : holder->Name;
            const int row = load.lstConnectionPlugins.addItem(shownName, holder->lDeviceID, progId);
            load.lstConnectionPlugins.setChecked(row, isEnabled(ConnectionPluginsSection, progId));
            if (!load.cmbOutgoingDevice)
                return;
            const int deviceRow = load.cmbOutgoingDevice->addItem(holder->Name, holder->lDeviceID, progId);
            // This is an exact-case comparison against the saved OutgoingDevice.
            if (progId == outgoingDevice)
                load.cmbOutgoingDevice->setCurrentIndex(deviceRow);
        },
        [&](const QString& progId, const QString& description) {
            load.LogStr(translated(QStringLiteral("Unable to load plugin \"%s\"."), {progId + QStringLiteral(": ") + description}));
        });
}

HandledFeatures LoadNotificationPluginList(const NotificationPluginLoad& load)
{
    // Unlike the connection loader, this one always logs its heading.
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
                // The raised error goes to the failed handler like any other, so this plug-in gets
                // neither a holder nor a row.
                RaiseError(translated(QStringLiteral("Unable to init plugin %s"), {progId}));
                return;
            }
            const ColNotificationPlugins::Holder holder = load.colNotificationPlugins.Add(progId, plugin);
            // Add throws on a duplicate rather than answering null, so holder is set here.
            const int row = load.lstNotificationPlugins.addTranslatedItem(holder->Name, 0, progId);
            load.lstNotificationPlugins.setChecked(row, isEnabled(NotificationPluginsSection, progId));
            // Each feature is set if any loaded plug-in handles it, and it is never reset to
            // false. A failure here leaves the row already added.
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

bool isCreatableReversePlugin(const ReversePluginFactory& create, const QString& progId)
{
    try {
        // An empty factory answers false without a call. The created object is dropped as soon as
        // the result is tested.
        return create && create(progId).ok();
    } catch (...) {
        return false;
    }
}

void LoadReversePluginList(const ReversePluginLoad& load)
{
    const QString savedCountry = userText(Options, QStringLiteral("ReverseCountry"));
    OptionList& countryList = load.cmbReverseCountry;
    countryList.clear();
    for (const QString& country : userSubkeys(ReversePluginsSection)) {
        // The item data is the count of plug-ins held before this country. If the first country
        // adds 2, the second gets 2, so its first plug-in is holder 3.
        const int row = countryList.addItem(country, qint32(load.colReversePlugins.Count()));
        for (const QString& progId : userValueNames(ReversePluginsSection + u'\\' + country)) {
            if (progId.startsWith(u'_'))
                continue;
            // Under Raise, the repeated ProgID reaches Add, whose duplicate error is outside any
            // try here and goes to the caller.
            if (load.repeated == RepeatedReversePlugin::KeepFirst && load.colReversePlugins.Exists(progId))
                continue;
            if (load.logProgress)
                load.LogStr(translated(QStringLiteral("Initializing reverse lookup addon: %s (%s)"), {progId, progId}));
            if (isCreatableReversePlugin(load.colReversePlugins.factory(), progId))
                load.colReversePlugins.Add(country, progId);
            else if (load.logProgress)
                load.LogStr(translated(QStringLiteral("Initializing failed")));
        }
        // The saved country is matched in exact case after its plug-ins are loaded.
        if (country == savedCountry)
            countryList.setCurrentIndex(row);
    }
    // Falls back to the first country when none was saved or matched. An empty list stays
    // unselected.
    if (countryList.currentIndex() < 0 && countryList.count() > 0)
        countryList.setCurrentIndex(0);
    // With KeepFirst, a ProgID repeated under a later country was not added there. Listing only
    // held plug-ins keeps entry i aligned with holder (item data + i + 1).
    const bool listHeldOnly = load.repeated == RepeatedReversePlugin::KeepFirst;
    FillReversePluginList(countryList, load.cmbReversePlugin, load.colReversePlugins.factory(),
                          listHeldOnly ? &load.colReversePlugins : nullptr);
}

void FillReversePluginList(const OptionList& cmbReverseCountry, OptionList& cmbReversePlugin,
                           const ReversePluginFactory& create, const ColReversePlugins* heldBy)
{
    // With no country selected, the plug-in list is left as it was, and it is not even cleared.
    if (cmbReverseCountry.currentIndex() < 0)
        return;
    const QString saved = userText(Options, QStringLiteral("ReversePlugin"));
    const QString countryName = cmbReverseCountry.currentText();
    const QString country = ReversePluginsSection + u'\\' + countryName;
    const auto heldHere = [&](const QString& progId) {
        // This is only called when heldBy is set. The country test excludes a ProgID held under a
        // different country.
        return heldBy->Exists(progId) && heldBy->Item(progId)->Countryname == countryName;
    };
    cmbReversePlugin.clear();
    for (const QString& progId : userValueNames(country)) {
        // The same test as at loading keeps the list aligned with the collection; a held
        // plug-in was created then, so it is not created again.
        if (progId.startsWith(u'_') || (heldBy ? !heldHere(progId) : !isCreatableReversePlugin(create, progId)))
            continue;
        // The shown text is the value's data under the country key, and the ProgID is kept as the
        // entry's key.
        const int row = cmbReversePlugin.addItem(userText(country, progId), 0, progId);
        if (progId == saved)
            cmbReversePlugin.setCurrentIndex(row);
    }
    // Falls back to the first entry when the saved ReversePlugin is not listed.
    if (cmbReversePlugin.currentIndex() < 0 && cmbReversePlugin.count() > 0)
        cmbReversePlugin.setCurrentIndex(0);
}

} // namespace kestrin
