#pragma once

namespace kestrin {

class MainForm;

// Fills the seams through which the engine reaches the windows (the notification window of a
// call, ...). Called once by the program, after the engine exists and before its load; what it
// makes belongs to the engine and goes with it.
void installWindowSeams(MainForm& form);

} // namespace kestrin
