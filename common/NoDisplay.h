#pragma once

namespace kestrin {

// Where the environment names no Qt platform of its own (QT_QPA_PLATFORM) and no display that
// can be opened (none named in DISPLAY or WAYLAND_DISPLAY, as from a remote shell, one that is
// gone, as in a timer line, or a compositor Qt has no plug-in for), puts the process on Qt's
// offscreen platform: it starts and runs there, but shows nobody a window. True when it did.
// Called before the application object exists.
bool runOffscreenWithoutDisplay();

// Tells the user that the program found no display for the windows it was started to show.
void reportNoDisplay();

} // namespace kestrin
