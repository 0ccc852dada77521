/*
 * Ties a Qt item view or drop-down to an OptionList used as its model. A user's move in the widget
 * sets the list's current index, and an index change in the list moves the widget back. The
 * widget's signals are blocked while it is moved, so it does not echo the change.
 */
#include "WizardBindings.h"

#include "main/engine/devices/OptionFields.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QSignalBlocker>

namespace kestrin::wizard {

void bindCheckList(QAbstractItemView* view, OptionList& list)
{
    view->setModel(&list);
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, &list,
                     [&list](const QModelIndex& current) { list.setCurrentIndex(current.isValid() ? current.row() : -1); });
    QObject::connect(&list, &OptionList::currentIndexChanged, view, [view, &list](int row) {
        const QSignalBlocker blocker(view->selectionModel());
        view->setCurrentIndex(list.index(row));
    });
}

void bindDropDown(QComboBox* combo, OptionList& list)
{
    combo->setModel(&list);
    const auto follow = [combo, &list] {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(list.currentIndex());
    };
    QObject::connect(combo, &QComboBox::activated, &list, [&list](int row) { list.setCurrentIndex(row); });
    QObject::connect(&list, &OptionList::currentIndexChanged, combo, follow);
    // A model reset or inserted rows can change the row the combo shows, so the combo is set from
    // the list's index again.
    QObject::connect(&list, &QAbstractItemModel::modelReset, combo, follow);
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, combo, follow);
    follow();
}

} // namespace kestrin::wizard
