#pragma once

#include "common/KeyedCollection.h"
#include "sdk/PluginInterfaces.h"

#include <QString>

#include <functional>
#include <memory>

namespace kestrin {

// Creates a reverse-lookup plug-in by its ProgID.
using ReversePluginFactory =
    std::function<sdk::PluginResult<std::unique_ptr<sdk::IKestrinReversePlugin>>(const QString& progId)>;

// The factory of the machine hive's component registrations.
ReversePluginFactory registeredReversePlugins();

// One loaded reverse-lookup plug-in.
struct CReversePlugin {
    std::shared_ptr<sdk::IKestrinReversePlugin> objPlugin;
    QString Name;        // display name: the data of its value under its country key
    QString Countryname; // the country key it is listed under
    qint16 CountryCode = 0;
    QString ComKey;      // its ProgID
};

// The loaded reverse-lookup plug-ins, keyed by ProgID, in load order from position 1. The
// plug-ins of one country stand together.
class ColReversePlugins {
public:
    explicit ColReversePlugins(ReversePluginFactory factory);

    // Creates the plug-in, asks its country code once and adds it. Throws the plug-in's error
    // when it cannot be created or answered, and Error when the ProgID is listed already
    // (under another country, say).
    std::shared_ptr<CReversePlugin> Add(const QString& Countryname, const QString& ComKey);
    std::shared_ptr<CReversePlugin> Item(qsizetype position) const { return m_items.Item(position); }
    std::shared_ptr<CReversePlugin> Item(const QString& ComKey) const { return m_items.Item(ComKey); }
    qsizetype Count() const { return m_items.Count(); }
    bool Exists(const QString& ComKey) const { return m_items.contains(ComKey); }
    // How the collection creates its plug-ins.
    const ReversePluginFactory& factory() const { return m_factory; }

private:
    ReversePluginFactory m_factory;
    KeyedCollection<std::shared_ptr<CReversePlugin>> m_items;
};

} // namespace kestrin
