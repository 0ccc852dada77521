#pragma once

#include "common/Error.h"
#include "common/sql/SqlErrors.h"
#include "platform/database/ConnectionString.h"
#include "platform/database/SqlValues.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <memory>

namespace kestrin {

class WriteAheadLog;

// A run of a statement the connection keeps prepared (DatabaseConnection::reusedStatement).
// Its rows are read before the same statement runs again; the read ends with this handle.
class ReusedStatement {
public:
    explicit ReusedStatement(QSqlQuery& query)
        : m_query(query)
    {
    }
    ~ReusedStatement() { m_query.finish(); }
    ReusedStatement(const ReusedStatement&) = delete;
    ReusedStatement& operator=(const ReusedStatement&) = delete;

    QSqlQuery& query() { return m_query; }

private:
    QSqlQuery& m_query;
};

// An ADO-like connection object over QSqlDatabase: set ConnectionString, Open, Close, State.
// Every open gets a fresh Qt connection name; the previous one is removed. Errors are thrown
// as kestrin::Error with any password masked.
class DatabaseConnection {
public:
    enum ObjectState : qint32 { adStateClosed = 0, adStateOpen = 1 };

    DatabaseConnection();
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // The connection text as set (with its password: keep it out of logs, see
    // maskConnectionPassword).
    QString ConnectionString() const { return m_connectionString; }
    void setConnectionString(const QString& text) { m_connectionString = text; }

    qint32 State() const;
    // Opens ConnectionString, or the given text after storing it. An open connection is closed
    // first. A SQLite file that is no database is refused here, before anything can write. The
    // program's own files ("data.db", "kssystem.db" in the user's data folder) use the
    // write-ahead log; every other file keeps its journal mode.
    void Open(const QString& connectionText = {});
    void Close();

    // The open database (an invalid one while closed).
    QSqlDatabase database() const;

    // Runs statement as executedStatement does, on a query prepared at its first run on this
    // connection and kept for the next ones, so statements run on every call are not parsed
    // again. Errors are thrown as there.
    ReusedStatement reusedStatement(const QString& statement, const QVariantList& values = {});

private:
    void removeConnection();
    void useWriteAheadLogOnOwnFile(const QSqlDatabase& db);

    QString m_connectionString;
    QString m_name;
    std::unique_ptr<WriteAheadLog> m_log;
    QHash<QString, QSqlQuery> m_statements;
};

// Throws the query's or database's error as a kestrin::Error (secret masked).
[[noreturn]] void throwSqlError(const QSqlError& error, const QString& secret = {});

// Prepares statement on query, binds values in order to its "?" marks and runs it; a failed
// prepare or run throws the driver's error as throwSqlError does. The db form runs it on a new
// query and returns that query, positioned before its first row.
void executeStatement(QSqlQuery& query, const QString& statement, const QVariantList& values = {});
QSqlQuery executedStatement(const QSqlDatabase& db, const QString& statement, const QVariantList& values = {});

// The next free id of a column: its largest value + 1, or minimum when the table is empty or
// the result is smaller. Only known table and column names are accepted (they come from
// plug-ins too); anything else raises an Error. Errors reach the caller.
qint32 GetNextID(const QSqlDatabase& db, const QString& table, const QString& column, qint32 minimum);
qint32 GetNextID(DatabaseConnection& connection, const QString& table, const QString& column, qint32 minimum);

} // namespace kestrin
