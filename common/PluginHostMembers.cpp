/*
 * Implements the two host members every program's plug-in host shares, each run through hostMember
 * so a thrown error reaches the plug-in as its error. getTranslation hands all four parameters to
 * translated. objLocVesk reports the table name, password and language database of the installed
 * LocVesk, or of a default-constructed one.
 */
#include "PluginHostMembers.h"

#include "common/LocVesk.h"

namespace kestrin {

namespace {

sdk::HostLocalization localizationOf(const LocVesk& loc)
{
    return {loc.sLanguageTableName, loc.sDBPassword, loc.sLanguageDB()};
}

} // namespace

sdk::PluginResult<QString> ProgramHostBase::getTranslation(const QString& sText, const QString& sParam1,
                                                           const QString& sParam2, const QString& sParam3,
                                                           const QString& sParam4) noexcept
{
    return hostMember([&] { return translated(sText, {sParam1, sParam2, sParam3, sParam4}); });
}

sdk::PluginResult<sdk::HostLocalization> ProgramHostBase::objLocVesk() noexcept
{
    return hostMember([] {
        if (const LocVesk* loc = installedLocVesk())
            return localizationOf(*loc);
        return localizationOf(LocVesk());
    });
}

} // namespace kestrin
