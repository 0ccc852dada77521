#pragma once

class QFileDialog;
class QWidget;

namespace kestrin {

class LocVesk;

// Replaces the captions, tool tips and list texts of a window and its controls by their
// translations. The properties walked are loc.propertyNames(); a control whose dynamic property
// "tag" starts with loc.sTagExclude() keeps its texts but its tool tip. Each text's native form
// is remembered on its first pass and later passes translate from it, so a window can be
// translated again into any language. Nothing here fails.
void TranslateForm(QWidget& window, LocVesk& loc);
// The same with the component's installed object; nothing without one.
void TranslateForm(QWidget& window);

// Translates every existing top-level window that TranslateForm has walked once more (after a
// language switch).
void RetranslateOpenWindows(LocVesk& loc);

// Adds every text of a window and its controls, in its native form, to the open table-form
// database, or marks it used. Raises Error.
void ExportFormStrings(QWidget& window, LocVesk& loc);

// Exports one window's texts into a language database file. With ask, the user picks the file in
// the dialog and confirms; without it, the file the dialog holds is used and the window is closed
// afterwards. keepUsedMarks keeps the marks of earlier windows of the same run. The database
// open before is opened again afterwards, in its own kind. Failures are shown in a box. Returns
// whether the window was exported.
bool ExportTexts(QWidget& window, QFileDialog& dialog, bool ask, LocVesk& loc, bool keepUsedMarks = false);

} // namespace kestrin
