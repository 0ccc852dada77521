/*
 * Creates reverse-lookup plug-ins by ProgID through a swappable factory and keeps them in a
 * ProgID-keyed collection. Each holder takes its display name from the user settings under its
 * country and its country code from the plug-in.
 */
#include "ReversePlugins.h"

#include "common/Settings.h"
#include "sdk/host/ComponentCreation.h"

namespace kestrin {

ReversePluginFactory registeredReversePlugins()
{
    return [](const QString& progId) { return sdk::createComponent<sdk::IKestrinReversePlugin>(progId); };
}

ColReversePlugins::ColReversePlugins(ReversePluginFactory factory)
    : m_factory(std::move(factory))
{
}

std::shared_ptr<CReversePlugin> ColReversePlugins::Add(const QString& Countryname, const QString& ComKey)
{
    auto holder = std::make_shared<CReversePlugin>();
    holder->ComKey = ComKey;
    holder->Countryname = Countryname;
    holder->Name = userText(QStringLiteral("ReversePlugins\\") + Countryname, ComKey);
    // A plug-in's error goes to the caller with its number and the plug-in as source.
    holder->objPlugin = m_factory(ComKey).value();
    // Runs only once the plug-in exists, and a failing answer throws before the holder reaches
    // m_items, so nothing half-built is listed.
    holder->CountryCode = holder->objPlugin->CountryCode().value();
    m_items.Add(ComKey, holder);
    return holder;
}

} // namespace kestrin
