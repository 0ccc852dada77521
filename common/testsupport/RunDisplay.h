#pragma once

// Where a program under test is started: on the offscreen platform the tests run on, or where
// nobody could see its windows, with no display named (as from a remote shell), with one named
// that is gone (as in a timer line written in a session that has ended), or with only a Wayland
// compositor named that Qt has no plug-in for (the project's packages do not install Qt's
// Wayland platform plug-in). The last three leave Qt no platform of its own, so the program
// decides for itself.

#include "common/DisplayProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QMetaType>
#include <QPointer>
#include <QProcessEnvironment>

namespace kestrin::testing {

enum class RunDisplay { Offscreen, None, Gone, Compositor };

// A display number that no X server of the test machine serves.
inline constexpr auto GoneDisplay = ":77";

// The socket of a Wayland compositor as a session leaves it: it takes connections, but nobody
// speaks Wayland on it. One per test program, made at its first use; it goes with the
// application object.
inline QString listeningCompositor()
{
    static QPointer<QLocalServer> compositor;
    if (!compositor) {
        compositor = new QLocalServer(QCoreApplication::instance());
        const QString path =
            QDir::temp().filePath(QStringLiteral("kestrin-compositor-%1").arg(QCoreApplication::applicationPid()));
        QLocalServer::removeServer(path);
        compositor->listen(path);
    }
    return compositor->fullServerName();
}

// Where Qt has its Wayland platform plug-in, a program would wait for that silent compositor to
// answer: runs beside it are skipped there.
inline constexpr auto QtWaylandReason = "Qt's Wayland platform plug-in is installed on this machine";
inline bool qtWouldWaitForTheCompositor(RunDisplay display)
{
    return display == RunDisplay::Compositor && waylandPlatformInstalled(QProcessEnvironment::systemEnvironment());
}

inline QProcessEnvironment runDisplayEnvironment(RunDisplay display,
                                                 QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    if (display == RunDisplay::Offscreen)
        return environment;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (display == RunDisplay::Gone)
        environment.insert(QStringLiteral("DISPLAY"), QLatin1String(GoneDisplay));
    if (display == RunDisplay::Compositor)
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), listeningCompositor());
    return environment;
}

} // namespace kestrin::testing

Q_DECLARE_METATYPE(kestrin::testing::RunDisplay)
