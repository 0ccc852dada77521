#pragma once

// Where a program under test is started: on the offscreen platform the tests run on, or where
// nobody could see its windows, with no display named (as from a remote shell) or with one
// named that is gone (as in a timer line written in a session that has ended). The last two
// leave Qt no platform of its own, so the program decides for itself.

#include <QMetaType>
#include <QProcessEnvironment>

namespace kestrin::testing {

enum class RunDisplay { Offscreen, None, Gone };

// A display number that no X server of the test machine serves.
inline constexpr auto GoneDisplay = ":77";

inline QProcessEnvironment runDisplayEnvironment(RunDisplay display,
                                                 QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    if (display == RunDisplay::Offscreen)
        return environment;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (display == RunDisplay::Gone)
        environment.insert(QStringLiteral("DISPLAY"), QLatin1String(GoneDisplay));
    return environment;
}

} // namespace kestrin::testing

Q_DECLARE_METATYPE(kestrin::testing::RunDisplay)
