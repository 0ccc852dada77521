#include "ServerCallColumn.h"

#include "common/Log.h"
#include "platform/database/DatabaseConnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <utility>

namespace kestrin::serverconnection {

namespace {

const QString Column = QStringLiteral("ServerCall");

// Asked of a result rather than of the driver's table listing: every driver names a result's
// columns, whatever case the database folds unquoted names to (PostgreSQL: lower).
bool tableHasColumn(const QSqlDatabase& db)
{
    QSqlQuery probe(db);
    probe.setForwardOnly(true);
    return probe.exec(QStringLiteral("SELECT * FROM Calls WHERE 1=0")) && probe.record().indexOf(Column) >= 0;
}

// Found once per opened connection (every open of the call database has a name of its own);
// a column that could not be added is tried again, as a reader of the table may have held it.
bool columnReady(const QSqlDatabase& db)
{
    static QString readyFor;
    static QString refusedFor;
    if (!readyFor.isEmpty() && readyFor == db.connectionName())
        return true;
    bool ready = tableHasColumn(db);
    if (!ready) {
        QSqlQuery alter(db);
        ready = alter.exec(QStringLiteral("ALTER TABLE Calls ADD COLUMN ServerCall VARCHAR(40)"));
        if (ready) {
            // Without it each look-up would read the whole table.
            QSqlQuery(db).exec(QStringLiteral("CREATE INDEX Calls_ServerCall ON Calls(ServerCall)"));
        } else if (std::exchange(refusedFor, db.connectionName()) != db.connectionName()) {
            LogToProtocolFile(QStringLiteral("Calls takes no column ServerCall: ") + alter.lastError().text());
        }
    }
    if (ready)
        readyFor = db.connectionName();
    return ready;
}

} // namespace

ServerCallColumn::ServerCallColumn(const QSqlDatabase& db)
    : m_db(db)
    , m_available(db.isOpen() && columnReady(db))
{
}

qint32 ServerCallColumn::rowOf(const QString& identity) const
{
    if (!m_available || identity.isEmpty())
        return 0;
    QSqlQuery query =
        executedStatement(m_db, QStringLiteral("SELECT CallID FROM Calls WHERE ServerCall = ? ORDER BY CallID"), {identity});
    return query.next() ? query.value(0).toInt() : 0;
}

void ServerCallColumn::store(qint32 row, const QString& identity) const
{
    if (!m_available || row == 0 || identity.isEmpty())
        return;
    executedStatement(m_db, QStringLiteral("UPDATE Calls SET ServerCall = ? WHERE CallID = ?"), {identity, row});
}

QString ServerCallColumn::selectedIdentity() const
{
    return m_available ? QStringLiteral("COALESCE(ServerCall, '')") : QStringLiteral("''");
}

} // namespace kestrin::serverconnection
