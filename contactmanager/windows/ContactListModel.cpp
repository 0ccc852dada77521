/*
 * Keeps the contact rows ordered by last name, then first name, using one case-insensitive
 * collator. setRows sorts a whole list once with collator sort keys. putRow and removeKeys keep
 * that order by binary search and run-wise removal, and tell views about only the rows they touch.
 * Pictures are fetched through the reader callback the first time a cell asks for a decoration,
 * then reduced to thumbnails and cached by the key's text. Null images are cached too, so a
 * contact without a picture is not read again. Keys are always compared as strings, and a null key
 * never matches anything.
 */
#include "ContactListModel.h"

#include "contactmanager/core/ContactPicture.h"

#include <QPixmap>
#include <QSet>

#include <algorithm>

namespace kestrin::contacts {

ContactListModel::ContactListModel(PictureReader readPicture, QObject* parent)
    : QAbstractTableModel(parent)
    , m_readPicture(std::move(readPicture))
    , m_thumbnails(PictureCacheSize)
{
    // setRows and lessThan share this collator, so a full reload and a single putRow produce the
    // same order, with "smith" and "Smith" treated as equal.
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

int ContactListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ContactListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ContactListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ContactRow& row = m_rows.at(index.row());
    if (index.column() == KeyColumn)
        return role == Qt::DisplayRole ? row.key : QVariant();
    if (index.column() == PictureColumn) {
        if (role == Qt::SizeHintRole)
            return pictureCellSize();
        // A row without a key gets no decoration and never reaches the picture reader.
        if (role != Qt::DecorationRole || row.key.isNull())
            return {};
        const QImage image = thumbnail(row.key);
        // A cached null image means the contact has no picture, so the cell stays empty.
        return image.isNull() ? QVariant() : QVariant(QPixmap::fromImage(image));
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return row.texts[index.column() - FirstNameColumn];
    return {};
}

QSize ContactListModel::pictureCellSize()
{
    // The whole thumbnail and the cell's margins.
    return ThumbnailSize + QSize(8, 2);
}

QVariant ContactListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return m_captions[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void ContactListModel::setCaptions(const std::array<QString, ColumnCount>& captions)
{
    m_captions = captions;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void ContactListModel::setRows(QList<ContactRow> rows)
{
    // Sort keys compare far faster than the collator: a whole table is sorted once by them.
    struct Keyed {
        QCollatorSortKey last;
        QCollatorSortKey first;
        // The position in rows lets the sorted order move each original row instead of copying it.
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        keyed.push_back({m_collator.sortKey(rows[i].texts[LastNameField]),
                         m_collator.sortKey(rows[i].texts[FirstNameField]), i});
    // The comparator matches lessThan: the last name decides, and the first name only breaks ties.
    // A stable sort keeps rows with identical names in their input order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int last = a.last.compare(b.last);
        return last != 0 ? last < 0 : a.first.compare(b.first) < 0;
    });
    QList<ContactRow> sorted;
    sorted.reserve(rows.size());
    for (const Keyed& entry : keyed)
        sorted.append(std::move(rows[entry.index]));

    // A reset replaces every row at once. The cache is cleared because the same keys may now carry
    // different pictures.
    beginResetModel();
    m_rows = std::move(sorted);
    m_thumbnails.clear();
    endResetModel();
}

void ContactListModel::putRow(const ContactRow& row)
{
    // The entry is evicted before anything else, so a changed picture is read again on the next
    // paint, whether the row is new or updated.
    m_thumbnails.remove(row.key.toString());
    const int current = rowOfKey(row.key);
    if (current < 0) {
        // A new row passes skip = -1, so the search covers every existing row.
        const int position = sortedPosition(row, -1);
        beginInsertRows({}, position, position);
        m_rows.insert(position, row);
        endInsertRows();
        return;
    }
    const int position = sortedPosition(row, current);
    if (position != current) {
        // As a move target, a place below the row counts the row itself too.
        beginMoveRows({}, current, current, {}, position > current ? position + 1 : position);
        m_rows.move(current, position);
        endMoveRows();
    }
    // After any move, the row's contents are replaced at its final place, and all of its columns
    // are reported changed.
    m_rows[position] = row;
    emit dataChanged(index(position, 0), index(position, ColumnCount - 1));
}

void ContactListModel::removeKeys(const QList<QVariant>& keys)
{
    // Keys are matched by their text. Null keys are ignored, and duplicate keys collapse into one
    // entry in the set.
    QSet<QString> texts;
    for (const QVariant& key : keys) {
        if (!key.isNull())
            texts.insert(key.toString());
    }
    const auto matches = [&](int row) {
        const QVariant& key = m_rows.at(row).key;
        return !key.isNull() && texts.contains(key.toString());
    };
    // From the end, so the rows still to look at keep their places; each run of adjacent rows
    // goes in one removal.
    for (int last = int(m_rows.size()) - 1; last >= 0; --last) {
        if (!matches(last))
            continue;
        int first = last;
        while (first > 0 && matches(first - 1))
            --first;
        for (int row = first; row <= last; ++row)
            m_thumbnails.remove(m_rows.at(row).key.toString());
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        // The loop's --last then continues just above the run that was removed. Example: removing
        // rows 3 to 5 goes on with row 2, which already failed to match.
        last = first;
    }
}

QVariant ContactListModel::keyAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).key : QVariant();
}

int ContactListModel::rowOfKey(const QVariant& key) const
{
    if (key.isNull())
        return -1;
    const QString text = key.toString();
    for (int row = 0; row < m_rows.size(); ++row) {
        // This is a linear scan, and the first matching row wins.
        if (!m_rows.at(row).key.isNull() && m_rows.at(row).key.toString() == text)
            return row;
    }
    return -1;
}

bool ContactListModel::lessThan(const ContactRow& a, const ContactRow& b) const
{
    const int last = m_collator.compare(a.texts[LastNameField], b.texts[LastNameField]);
    if (last != 0)
        return last < 0;
    return m_collator.compare(a.texts[FirstNameField], b.texts[FirstNameField]) < 0;
}

int ContactListModel::sortedPosition(const ContactRow& row, int skip) const
{
    // Binary search over the rows without skip: after every row that is not greater.
    int low = 0;
    // When a row is skipped, the search covers one row fewer.
    int high = int(m_rows.size()) - (skip >= 0 ? 1 : 0);
    while (low < high) {
        const int middle = (low + high) / 2;
        // The search index steps over the skipped row. Example: with skip = 2, middle 2 reads row
        // 3.
        const int actual = skip >= 0 && middle >= skip ? middle + 1 : middle;
        // Rows with equal names count as not greater, so the new row goes after existing rows with
        // the same name.
        if (lessThan(row, m_rows.at(actual)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

QImage ContactListModel::thumbnail(const QVariant& key) const
{
    const QString cacheKey = key.toString();
    if (const QImage* cached = m_thumbnails.object(cacheKey))
        return *cached;
    QImage image;
    // Without a reader every picture comes out null, and that null result is cached as well.
    if (m_readPicture)
        image = thumbnailOf(pictureFromStoredBytes(m_readPicture(key)));
    // QCache owns the new image. Each entry costs 1, so once PictureCacheSize entries are held,
    // the least recently used ones are dropped.
    m_thumbnails.insert(cacheKey, new QImage(image));
    return image;
}

} // namespace kestrin::contacts
