#pragma once

class QAbstractItemView;
class QComboBox;

namespace kestrin {
class OptionList;
}

namespace kestrin::wizard {

// A check list shown by a view: the view's current row and the list's selection follow each
// other; check marks go through the list's model.
void bindCheckList(QAbstractItemView* view, OptionList& list);
// A drop-down list: only a user's choice selects an entry; the list's selection is shown.
void bindDropDown(QComboBox* combo, OptionList& list);

} // namespace kestrin::wizard
