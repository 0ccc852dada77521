/*
 * Holds the working copies of form controls. Each of the three single-value options emits changed
 * only when a set actually changes its value. OptionList is a Qt list model whose rows are entries
 * with text, item data, ProgID, check state and an optional untranslated text. A separate current
 * position is kept alongside the rows. Every access by position goes through entry(), which raises
 * Error 381 outside 0..count()-1, so callers get one error for any bad row. Check and selection
 * changes notify views through model signals and also notify engine code through itemChecked and
 * currentIndexChanged.
 */
#include "OptionFields.h"

#include "common/Component.h"
#include "common/Error.h"

namespace kestrin {

void CheckOption::setValue(bool value)
{
    if (m_value == value)
        return;
    m_value = value;
    emit changed(value);
}

QString CheckOption::storedText() const
{
    return m_value ? QStringLiteral("1") : QStringLiteral("0");
}

void TextOption::setValue(const QString& value)
{
    if (m_value == value)
        return;
    m_value = value;
    emit changed(value);
}

void NumberOption::setValue(int value)
{
    if (m_value == value)
        return;
    m_value = value;
    emit changed(value);
}

OptionList::OptionList(bool checkable, QObject* parent)
    : QAbstractListModel(parent)
    , m_checkable(checkable)
{
}

int OptionList::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : count();
}

QVariant OptionList::data(const QModelIndex& index, int role) const
{
    // An invalid index, or one with a parent, yields an empty QVariant for every role.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry& e = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return e.text;
    case Qt::CheckStateRole:
        // A list that is not checkable reports no check state at all, so views draw no boxes.
        return m_checkable ? QVariant(e.checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    case ItemDataRole:
        return e.itemData;
    case ProgIdRole:
        return e.progId;
    default:
        return {};
    }
}

bool OptionList::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only the check state of a checkable list can be edited through the model; every other role
    // is refused with false.
    if (!m_checkable || role != Qt::CheckStateRole
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // Only Qt::Checked counts as checked, so a partially checked value clears the entry.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags OptionList::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    if (m_checkable && index.isValid())
        result |= Qt::ItemIsUserCheckable;
    return result;
}

int OptionList::addItem(const QString& text, qint32 itemData, const QString& progId)
{
    const int row = count();
    // The insert is announced to views before the append and completed after it, as
    // QAbstractListModel requires.
    beginInsertRows({}, row, row);
    m_entries.append({text, itemData, progId, false, {}});
    endInsertRows();
    return row;
}

int OptionList::addTranslatedItem(const QString& native, qint32 itemData, const QString& progId)
{
    const int row = addItem(translated(native), itemData, progId);
    // native is set after the insert, so views first see the translated text and retranslate()
    // later follows native.
    m_entries[row].native = native;
    return row;
}

void OptionList::retranslate()
{
    for (int row = 0; row < count(); ++row) {
        Entry& e = m_entries[row];
        // Entries added through addItem have an empty native and keep their text.
        if (e.native.isEmpty())
            continue;
        e.text = translated(e.native);
        emit dataChanged(index(row), index(row), {Qt::DisplayRole, Qt::EditRole});
    }
}

void OptionList::clear()
{
    // The model reset tells views that every row is gone; the selection is dropped afterwards and
    // signals only if something was selected.
    beginResetModel();
    m_entries.clear();
    endResetModel();
    setCurrentIndex(-1);
}

const OptionList::Entry& OptionList::entry(int row) const
{
    if (row < 0 || row >= count())
        throw Error(ErrInvalidIndex, QStringLiteral("Invalid property array index"));
    return m_entries[row];
}

OptionList::Entry& OptionList::entry(int row)
{
    // Shares the range check of the const overload, so both raise the same error.
    return const_cast<Entry&>(std::as_const(*this).entry(row));
}

QString OptionList::text(int row) const
{
    return entry(row).text;
}

qint32 OptionList::itemData(int row) const
{
    return entry(row).itemData;
}

void OptionList::setItemData(int row, qint32 itemData)
{
    entry(row).itemData = itemData;
    emit dataChanged(index(row), index(row), {ItemDataRole});
}

QString OptionList::progId(int row) const
{
    return entry(row).progId;
}

bool OptionList::isChecked(int row) const
{
    return entry(row).checked;
}

void OptionList::setChecked(int row, bool checked)
{
    Entry& e = entry(row);
    if (e.checked == checked)
        return;
    e.checked = checked;
    // Views are updated first; itemChecked then lets engine code, such as TapiDeviceLists, follow
    // the new state.
    emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
    emit itemChecked(row, checked);
}

QList<int> OptionList::checkedRows() const
{
    QList<int> rows;
    for (int row = 0; row < count(); ++row) {
        if (m_entries[row].checked)
            rows.append(row);
    }
    return rows;
}

void OptionList::setCurrentIndex(int row)
{
    if (row != -1)
        entry(row); // checks the position
    if (m_current == row)
        return;
    m_current = row;
    emit currentIndexChanged(row);
}

QString OptionList::currentText() const
{
    // These three rely on m_current being -1 or a valid row, which setCurrentIndex and clear
    // maintain.
    return m_current < 0 ? QString() : m_entries[m_current].text;
}

qint32 OptionList::currentItemData() const
{
    return m_current < 0 ? 0 : m_entries[m_current].itemData;
}

QString OptionList::currentProgId() const
{
    return m_current < 0 ? QString() : m_entries[m_current].progId;
}

} // namespace kestrin
