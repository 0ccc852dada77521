#pragma once

#include <QSqlDatabase>
#include <QString>

namespace kestrin::serverconnection {

// Which of its server's calls a row of the host's Calls is, kept with the row so that a restart
// of either side keeps it: the column ServerCall, added (with an index) to a table that lacks
// it. A database that takes no new column (one the user may read and write but not alter)
// keeps none, and its rows are known by likeness as before.
class ServerCallColumn {
public:
    explicit ServerCallColumn(const QSqlDatabase& db);

    bool available() const { return m_available; }
    // The row that holds identity; 0 for none.
    qint32 rowOf(const QString& identity) const;
    void store(qint32 row, const QString& identity) const;
    // A select-list term for a row's identity: empty for none, and for every row where the
    // table keeps none.
    QString selectedIdentity() const;

private:
    QSqlDatabase m_db;
    bool m_available = false;
};

} // namespace kestrin::serverconnection
