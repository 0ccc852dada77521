#pragma once

#include <QString>
#include <QVariant>

namespace kestrin {

// " /autostart ": a whole argument, case-sensitive, in the arguments joined by blanks.
bool hasAutostartSwitch(const QString& arguments);
// "-ignoreoutlook": case-sensitive, anywhere in the arguments.
bool hasIgnoreOutlookSwitch(const QString& arguments);

// The longest start-up delay: five minutes.
inline constexpr int LongestStartupDelayMs = 300 * 1000;

// The start-up delay in milliseconds from a SleepOnStartup value in seconds: its leading
// number (fractions allowed), rounded to whole milliseconds. A non-number or a negative
// number gives 0; a longer one than LongestStartupDelayMs gives that.
int startupDelayMs(const QVariant& sleepOnStartupSeconds);

// SleepOnStartup of section Options (default 10 seconds), as startupDelayMs.
int configuredStartupDelayMs();

} // namespace kestrin
