/*
 * Ties Qt controls to option objects in both directions: a user change sets the option, and an
 * option change updates the control with its signals blocked, so the update does not come back as
 * a new user change.
 */
#include "OptionBindings.h"

#include "main/engine/devices/OptionFields.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

namespace kestrin {

void bindCheck(QAbstractButton* box, CheckOption& option)
{
    box->setChecked(option.value());
    QObject::connect(box, &QAbstractButton::toggled, &option, &CheckOption::setValue);
    QObject::connect(&option, &CheckOption::changed, box, [box](bool value) {
        const QSignalBlocker blocker(box);
        box->setChecked(value);
    });
}

void bindText(QLineEdit* box, TextOption& option)
{
    box->setText(option.value());
    // textEdited fires only on user edits, not on setText.
    QObject::connect(box, &QLineEdit::textEdited, &option, &TextOption::setValue);
    QObject::connect(&option, &TextOption::changed, box, [box](const QString& value) {
        // An equal text is skipped, so typing in the box is not reset by its own echo.
        if (box->text() == value)
            return;
        const QSignalBlocker blocker(box);
        box->setText(value);
    });
}

void bindNumber(QSlider* slider, NumberOption& option)
{
    slider->setValue(option.value());
    // valueChanged fires on programmatic changes too, which is why the reverse update blocks the
    // slider.
    QObject::connect(slider, &QSlider::valueChanged, &option, &NumberOption::setValue);
    QObject::connect(&option, &NumberOption::changed, slider, [slider, &option] {
        const QSignalBlocker blocker(slider);
        slider->setValue(option.value());
    });
}

void bindList(QComboBox* combo, OptionList& list)
{
    combo->setModel(&list);
    auto follow = [combo, &list] {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(list.currentIndex());
    };
    follow();
    QObject::connect(combo, &QComboBox::activated, &list, &OptionList::setCurrentIndex);
    QObject::connect(&list, &OptionList::currentIndexChanged, combo, follow);
    // Inserted or removed rows and resets can move the combo's own current index, so it is set
    // back to the list's.
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, combo, follow);
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved, combo, follow);
    QObject::connect(&list, &QAbstractItemModel::modelReset, combo, follow);
}

void bindList(QAbstractItemView* view, OptionList& list)
{
    view->setModel(&list);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto follow = [view, &list] {
        const QModelIndex wanted = list.index(list.currentIndex(), 0);
        if (view->currentIndex() == wanted)
            return;
        // Blocking the selection model keeps currentChanged from writing the row back into the
        // list.
        const QSignalBlocker blocker(view->selectionModel());
        view->setCurrentIndex(wanted);
    };
    follow();
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, &list,
                     [&list](const QModelIndex& current) { list.setCurrentIndex(current.isValid() ? current.row() : -1); });
    QObject::connect(&list, &OptionList::currentIndexChanged, view, follow);
    QObject::connect(&list, &QAbstractItemModel::modelReset, view, follow);
}

} // namespace kestrin
