#pragma once

class QAbstractButton;
class QAbstractItemView;
class QComboBox;
class QLineEdit;
class QSlider;

namespace kestrin {

class CheckOption;
class NumberOption;
class OptionList;
class TextOption;

// Two-way bindings between a control and an option field (a working copy in the program's or
// the wizard's options): a user edit sets the field at once, a change of the field (by the
// engine or another view) updates the control without echoing back. Each starts from the
// field's value.
void bindCheck(QAbstractButton* box, CheckOption& option);
void bindText(QLineEdit* box, TextOption& option);
void bindNumber(QSlider* slider, NumberOption& option);
// The combo box shows the list itself; only a user's choice selects an entry (a combo box
// would select its first entry on its own when the list is filled).
void bindList(QComboBox* combo, OptionList& list);
// A check list: the view shows the list with its check boxes; its current row and the list's
// selection follow each other.
void bindList(QAbstractItemView* view, OptionList& list);

} // namespace kestrin
