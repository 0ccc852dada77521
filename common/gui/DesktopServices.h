#pragma once

namespace kestrin {

// Installs the desktop backends of a GUI program: real message boxes (unless auto-answered),
// the desktop opener for documents and web pages, and Qt Multimedia for sounds (loaded on the
// first sound).
void installDesktopServices();

} // namespace kestrin
