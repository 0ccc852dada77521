#include "StartupSwitches.h"

#include "common/Settings.h"
#include "common/TextHelpers.h"

#include <cmath>

namespace kestrin {

bool hasAutostartSwitch(const QString& arguments)
{
    return (u' ' + arguments + u' ').contains(QStringLiteral(" /autostart "), Qt::CaseSensitive);
}

bool hasIgnoreOutlookSwitch(const QString& arguments)
{
    return arguments.contains(QStringLiteral("-ignoreoutlook"), Qt::CaseSensitive);
}

int startupDelayMs(const QVariant& sleepOnStartupSeconds)
{
    const double ms = std::round(leadingNumber(sleepOnStartupSeconds.toString()) * 1000.0);
    // A negative wait would turn into an enormous unsigned sleep.
    if (!(ms > 0))
        return 0;
    // The wait blocks the whole program: a mistyped value must not stall it for days.
    return ms >= LongestStartupDelayMs ? LongestStartupDelayMs : int(ms);
}

int configuredStartupDelayMs()
{
    return startupDelayMs(GetUserSetting(QStringLiteral("Options"), QStringLiteral("SleepOnStartup"), 10));
}

} // namespace kestrin
