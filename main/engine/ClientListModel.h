#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>

namespace kestrin {

// The caller-ID server's accepted clients, one row each: when it was accepted, its host name
// and its address. The server keys rows by its sessions; the Server page shows the model.
class ClientListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, HostColumn, AddressColumn, ColumnCount };

    explicit ClientListModel(QObject* parent = nullptr);

    // Adds the row of session, or replaces it when the session has one.
    void setClient(const void* session, const QDateTime& accepted, const QString& hostName, const QString& address);
    // A session without a row is ignored.
    void removeClient(const void* session);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        const void* session;
        QDateTime accepted;
        QString hostName;
        QString address;
    };
    qsizetype rowOf(const void* session) const;

    QList<Row> m_rows;
};

} // namespace kestrin
