/*
 * Keeps one table row per caller-ID server session, finds a row by a linear search on the session
 * pointer, and tells attached views of each change through Qt's model signals. setClient either
 * overwrites an existing row in place and signals dataChanged across all three columns, or appends
 * a row inside an insert bracket. removeClient and clear use the matching remove and reset
 * brackets. data and headerData answer only the display role.
 */
#include "ClientListModel.h"

#include "common/Component.h"

#include <QLocale>

namespace kestrin {

ClientListModel::ClientListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void ClientListModel::setClient(const void* session, const QDateTime& accepted, const QString& hostName,
                                const QString& address)
{
    const Row row{session, accepted, hostName, address};
    // Setting a known session again keeps its row position, so a session reported twice never
    // shows as two rows.
    const qsizetype at = rowOf(session);
    if (at >= 0) {
        m_rows[at] = row;
        emit dataChanged(index(int(at), 0), index(int(at), ColumnCount - 1));
        return;
    }
    // The new row goes at the end: with 2 rows present the insert bracket is first 2, last 2.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append(row);
    endInsertRows();
}

void ClientListModel::removeClient(const void* session)
{
    const qsizetype at = rowOf(session);
    if (at < 0)
        return;
    beginRemoveRows({}, int(at), int(at));
    m_rows.removeAt(at);
    endRemoveRows();
}

void ClientListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int ClientListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no children, as Qt expects of table models.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ClientListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ClientListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (index.column()) {
    case TimeColumn: {
        // The default locale formats the accept time as its short date, a space, then its long
        // time form.
        const QLocale locale;
        return locale.toString(row.accepted.date(), QLocale::ShortFormat) + u' '
               + locale.toString(row.accepted.time(), QLocale::LongFormat);
    }
    case HostColumn:
        return row.hostName;
    case AddressColumn:
        return row.address;
    default:
        return {};
    }
}

QVariant ClientListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    switch (section) {
    case TimeColumn:
        return translated(QStringLiteral("Time"));
    case HostColumn:
        return translated(QStringLiteral("Host name"));
    case AddressColumn:
        return translated(QStringLiteral("IP address"));
    default:
        return {};
    }
}

qsizetype ClientListModel::rowOf(const void* session) const
{
    // Linear search; -1 means no row, which setClient and removeClient test for.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).session == session)
            return i;
    }
    return -1;
}

} // namespace kestrin
