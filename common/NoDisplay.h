#pragma once

namespace kestrin {

// Where the environment names no display (DISPLAY, WAYLAND_DISPLAY) and no Qt platform of its
// own (QT_QPA_PLATFORM), as from a timer or a remote shell, puts the process on Qt's offscreen
// platform: it starts and runs there, but shows nobody a window. True when it did. Called
// before the application object exists.
bool runOffscreenWithoutDisplay();

// Tells the user that the program found no display for the windows it was started to show.
void reportNoDisplay();

} // namespace kestrin
