#pragma once

#include "contactmanager/core/ContactTable.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QCollator>
#include <QImage>

#include <array>
#include <functional>

namespace kestrin::contacts {

// The contact list: key and text fields of every contact, ordered by last then first name
// (locale-aware). Pictures are read by key only when a cell asks for one, and their
// thumbnails (and "no picture" answers) kept in a bounded cache. Saved and deleted contacts
// change only their own rows.
class ContactListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { KeyColumn, PictureColumn, FirstNameColumn, ColumnCount = FirstNameColumn + ContactFieldCount };
    static constexpr int fieldColumn(int field) { return FirstNameColumn + field; }
    // Thumbnails kept at most.
    static constexpr int PictureCacheSize = 500;
    // Every picture cell asks for this size, with or without a picture, so rows are alike
    // whatever the first one holds.
    static QSize pictureCellSize();

    using PictureReader = std::function<QByteArray(const QVariant& key)>;

    explicit ContactListModel(PictureReader readPicture, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setCaptions(const std::array<QString, ColumnCount>& captions);
    // Replaces every row (a full refresh).
    void setRows(QList<ContactRow> rows);
    // Updates the row of the contact's key in place, moving it to its sorted place, or inserts it.
    void putRow(const ContactRow& row);
    void removeKeys(const QList<QVariant>& keys);

    QVariant keyAt(int row) const;
    int rowOfKey(const QVariant& key) const;

private:
    bool lessThan(const ContactRow& a, const ContactRow& b) const;
    // The row before which row belongs, leaving out the row at skip.
    int sortedPosition(const ContactRow& row, int skip) const;
    QImage thumbnail(const QVariant& key) const;

    PictureReader m_readPicture;
    QList<ContactRow> m_rows;
    std::array<QString, ColumnCount> m_captions;
    QCollator m_collator;
    mutable QCache<QString, QImage> m_thumbnails;
};

} // namespace kestrin::contacts
