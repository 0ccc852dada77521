/*
 * Answers the plug-ins' translation and localization requests. Each goes through hostMember, so an
 * error thrown inside reaches the plug-in as a plug-in error.
 */
#include "HostMembers.h"

#include "common/LocVesk.h"

namespace kestrin {

namespace {

sdk::HostLocalization localizationOf(const LocVesk& loc)
{
    return {loc.sLanguageTableName, loc.sDBPassword, loc.sLanguageDB()};
}

} // namespace

sdk::PluginResult<QString> hostTranslation(const QString& sText, const QStringList& params) noexcept
{
    return hostMember([&] { return translated(sText, params); });
}

sdk::PluginResult<sdk::HostLocalization> hostLocalization() noexcept
{
    return hostMember([] {
        // While no localization object is installed, the answer is built from a
        // default-constructed LocVesk instead.
        if (const LocVesk* loc = installedLocVesk())
            return localizationOf(*loc);
        return localizationOf(LocVesk());
    });
}

} // namespace kestrin
