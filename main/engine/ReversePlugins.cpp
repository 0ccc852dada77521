/*
 * Builds reverse-lookup plug-in holders from ProgIDs through a factory, by default the component
 * registry. Failures the plug-ins report are turned into thrown Error.
 */
#include "ReversePlugins.h"

#include "common/Error.h"
#include "common/Settings.h"
#include "sdk/host/ComponentCreation.h"

namespace kestrin {

namespace {

// Turns a failed PluginResult into an Error with the same number and description.
template <class T>
T valueOrRaise(sdk::PluginResult<T> result)
{
    if (!result) {
        const sdk::PluginError error = result.error();
        throw Error(error.number, error.description);
    }
    return std::move(result).value();
}

} // namespace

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
    // The plug-in is created and its country code read before anything is stored, so a throw from
    // either step leaves the collection unchanged.
    holder->objPlugin = valueOrRaise(m_factory(ComKey));
    holder->CountryCode = valueOrRaise(holder->objPlugin->CountryCode());
    m_items.Add(ComKey, holder);
    return holder;
}

} // namespace kestrin
