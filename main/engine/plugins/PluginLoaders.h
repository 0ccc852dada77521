#pragma once

#include "ConnectionPlugins.h"
#include "NotificationPlugins.h"
#include "ReversePlugins.h"

#include "sdk/IKestrinHost.h"
#include "sdk/KestConnEventObject.h"
#include "sdk/PluginInterfaces.h"
#include "sdk/host/ComponentCreation.h"

#include <QString>

#include <functional>
#include <memory>

namespace kestrin {

class OptionList;

// Creates a plug-in as interface I by its ProgID.
template <class I>
using PluginFactory = std::function<sdk::PluginResult<std::unique_ptr<I>>(const QString& progId)>;

// The factory of the machine hive's component registrations.
template <class I>
PluginFactory<I> registeredPlugins()
{
    return [](const QString& progId) { return sdk::createComponent<I>(progId); };
}

// Whether the plug-in listed as the subkey progId of section (user root) is to be loaded: its
// name does not begin with "_", and the number its InterfaceVersion starts with equals that of
// the machine's InterfaceVersion (a missing or non-numeric value counts 0).
bool passesPluginVersionTest(const QString& section, const QString& progId);

// What LoadConnectionPluginList fills and what it hands to each plug-in.
struct ConnectionPluginLoad {
    ColConnectionPlugins& colConnectionPlugins;
    OptionList& lstConnectionPlugins;
    // Keeps its telephone lines; each plug-in's entry is appended after them. Null: no such
    // list (the setup wizard).
    OptionList* cmbOutgoingDevice;
    sdk::KestConnEventObject* EventObject;
    std::function<void(const QString& line)> LogStr;
    PluginFactory<sdk::IKestrinConnectionPlugin> create = registeredPlugins<sdk::IKestrinConnectionPlugin>();
    // Whether the list heading and each "Loading %s" reach LogStr; failures always do.
    bool logProgress = true;
    // A ProgID that is never listed (any letter case), e.g. the plug-in a mode chooses.
    QString skippedProgId = {};
    // Whether the check list shows the translated Name.
    bool translatedNames = false;
};

// Loads the plug-ins listed under ConnectionPlugins into an emptied collection and list. A
// plug-in gets its entries only once its holder exists: entry k-1 of the list is holder k, and
// the item data of both its entries is the holder's lDeviceID. The outgoing-device entry whose
// ProgID equals the saved OutgoingDevice (exact case) is selected. A plug-in that fails costs
// one log line; one whose Init answers false is dropped silently.
void LoadConnectionPluginList(const ConnectionPluginLoad& load);

// What LoadNotificationPluginList fills and what it hands to each plug-in.
struct NotificationPluginLoad {
    ColNotificationPlugins& colNotificationPlugins;
    OptionList& lstNotificationPlugins;
    sdk::IKestrinHost* Host;
    std::function<void(const QString& line)> LogStr;
    PluginFactory<sdk::IKestrinNotificationPlugin> create = registeredPlugins<sdk::IKestrinNotificationPlugin>();
};

// The main window's own buttons that a loaded notification plug-in takes over.
struct HandledFeatures {
    bool DataConnection = false; // btnDataConnection
    bool EditContacts = false;   // btnEditContacts
};

// Loads the plug-ins listed under NotificationPlugins into an emptied collection and list; a
// listed entry shows the translated Name. Init answering false is reported as "Unable to init
// plugin %s" and the plug-in is not listed; any other failure costs one log line, and what was
// listed of that plug-in stays.
HandledFeatures LoadNotificationPluginList(const NotificationPluginLoad& load);

// Whether progId can be created as a reverse-lookup plug-in; the object goes at once. Never
// reports or raises.
bool isCreatableReversePlugin(const ReversePluginFactory& create, const QString& progId);

// What a ProgID listed under a second country does.
enum class RepeatedReversePlugin {
    Raise,     // the collection's duplicate error goes to the caller
    KeepFirst, // it stays with the first country only, without a word
};

// What LoadReversePluginList fills.
struct ReversePluginLoad {
    // Empty; filled with the plug-ins its factory can create.
    ColReversePlugins& colReversePlugins;
    OptionList& cmbReverseCountry;
    OptionList& cmbReversePlugin;
    std::function<void(const QString& line)> LogStr;
    // Whether "Initializing reverse lookup addon" and "Initializing failed" reach LogStr.
    bool logProgress = true;
    RepeatedReversePlugin repeated = RepeatedReversePlugin::Raise;
};

// The countries listed under ReversePlugins into an emptied cmbReverseCountry, each with the
// count of plug-ins loaded before it as item data, and their creatable plug-ins into the
// collection, so one country's plug-ins stand together; a name beginning with "_" is skipped,
// one that cannot be created costs the line "Initializing failed". The saved ReverseCountry
// (exact case), else the first country, is selected and its plug-ins are listed. An error
// while adding a creatable plug-in goes to the caller.
void LoadReversePluginList(const ReversePluginLoad& load);

// The creatable plug-ins of the country selected in cmbReverseCountry into cmbReversePlugin,
// in the store's order, each entry carrying its ProgID: entry i is holder (the country's item
// data + i + 1). With heldBy, only the plug-ins it holds under that country are listed. The
// saved ReversePlugin (exact case) is selected, else the first entry. Nothing changes while no
// country is selected.
void FillReversePluginList(const OptionList& cmbReverseCountry, OptionList& cmbReversePlugin,
                           const ReversePluginFactory& create, const ColReversePlugins* heldBy = nullptr);

} // namespace kestrin
