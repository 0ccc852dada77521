#pragma once

#include <QProcessEnvironment>

#include <chrono>

namespace kestrin {

// How long an X server named by a host may take to answer before its display counts as gone.
inline constexpr std::chrono::milliseconds DisplayAnswerBound{3000};

// Whether the environment names a display that can be opened: the X server of DISPLAY accepts
// a client (its authorisation included) within the bound, or a compositor listens on the
// socket of WAYLAND_DISPLAY and Qt has its Wayland platform plug-in to speak to it. A variable
// that outlived its session (a timer line, a remote shell that ended) names a display that
// cannot.
bool namedDisplayOpens(const QProcessEnvironment& environment, std::chrono::milliseconds bound = DisplayAnswerBound);

// Whether Qt finds its Wayland platform plug-in where it looks for platforms: the folder of
// QT_QPA_PLATFORM_PLUGIN_PATH, those of QT_PLUGIN_PATH and its own. Qt's packages install it
// apart from the rest.
bool waylandPlatformInstalled(const QProcessEnvironment& environment);

} // namespace kestrin
