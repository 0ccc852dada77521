#pragma once

namespace kestrin {

class MainForm;

// Gives the engine the windows it opens by itself: the notification window of a call and the
// Outlook item windows. Called once by the program, after the engine exists and before its load;
// what it makes belongs to the engine and goes with it.
void installWindowSeams(MainForm& form);

// Ends the event loop once the engine has unloaded and sets ended, which tells an end that came
// before the loop ran. The end comes at once: no window is asked to close first, so none can
// hold the program (a notification window fading out refuses every close).
void endProgramWithEngine(MainForm& form, bool& ended);

} // namespace kestrin
