#pragma once

namespace kestrin {

// Leaves out the notes a platform without real windows (offscreen, minimal) writes for every
// window it shows ("This plugin does not support raise()", "... setting window opacity"): they
// say nothing about the program and bury what does. Every other message passes on.
void dropOffscreenNotes();

} // namespace kestrin
