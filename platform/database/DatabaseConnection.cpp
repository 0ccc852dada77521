/*
 * Owns the program's database connection and the helpers that run statements on it. Open turns the
 * stored connection text into a QSqlDatabase through connectionFromString and opens it. It then
 * checks SQLite files and moves the program's own files to a write-ahead log, or sets a PostgreSQL
 * session to the local zone. The Qt connection name, the cache of prepared statements and the log
 * all belong to one open, and removeConnection drops them together. Every failure becomes an Error
 * through throwSqlError with the password masked. GetNextID computes the next id of a known
 * column, either on a fresh query or on the connection's cached statement.
 */
#include "DatabaseConnection.h"

#include "common/Error.h"
#include "common/Component.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "platform/registry/WriteAheadLog.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTimeZone>

#include <limits>

namespace kestrin {

namespace {

// Stored times are wall-clock times of this machine; a server elsewhere must read and write
// them in our zone.
void useLocalTimeZone(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    // The third argument, false, makes the setting last for the whole session, not just the
    // current transaction.
    query.prepare(QStringLiteral("SELECT set_config('TimeZone', ?, false)"));
    query.addBindValue(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    query.exec(); // a zone the server does not know leaves its own
}

// The record ids the program numbers itself.
struct NumberedColumn {
    const char* table;
    const char* column;
};
// This is the only pair that nextIdStatement accepts.
constexpr NumberedColumn numberedColumns[] = {{"Calls", "CallID"}};

// The statement that reads the next id of a numbered column; any other column is refused.
QString nextIdStatement(const QString& table, const QString& column)
{
    for (const NumberedColumn& entry : numberedColumns) {
        // Names match without regard to case, but the statement is built from the table's own
        // spelling. For example, "calls"/"callid" gives "SELECT MAX(CallID) + 1 AS maxid FROM
        // Calls", so the caller's text never reaches the SQL.
        if (table.compare(QLatin1String(entry.table), Qt::CaseInsensitive) == 0
            && column.compare(QLatin1String(entry.column), Qt::CaseInsensitive) == 0)
            return QStringLiteral("SELECT MAX(%1) + 1 AS maxid FROM %2")
                .arg(QLatin1String(entry.column), QLatin1String(entry.table));
    }
    throw Error(5, QStringLiteral("No record ids are numbered for %1.%2").arg(table, column));
}

qint32 nextIdRead(QSqlQuery& query, const QString& table, qint32 minimum)
{
    // MAX over an empty table gives one row holding NULL, so an empty table yields minimum.
    if (!query.next() || query.value(0).isNull())
        return minimum;
    const qint64 next = query.value(0).toLongLong();
    // For example, a largest id of 2147483647 gives next = 2147483648. That does not fit in
    // qint32, so it throws instead of wrapping.
    if (next > std::numeric_limits<qint32>::max())
        throw Error(6, QStringLiteral("Overflow: no free id left in %1").arg(table));
    // The larger value wins. With ids up to 41 and minimum 100 the result is 100; with minimum 1
    // it is 42.
    return qint32(std::max<qint64>(next, minimum));
}

// Statements a connection keeps prepared; past this many (a row update names only the
// columns it changes) they are prepared afresh.
constexpr qsizetype KeptStatements = 32;

// The databases the program keeps for itself in the user's data folder; a file the user named
// keeps whatever journal its other users rely on.
bool isProgramDatabase(const QString& file)
{
    // A file that does not exist has no canonical path, so it never counts as the program's own.
    const QString path = QFileInfo(file).canonicalFilePath();
    if (path.isEmpty())
        return false;
    for (const char* own : {"data.db", "kssystem.db"}) {
        if (path == QFileInfo(userDataFolder() + QLatin1String(own)).canonicalFilePath())
            return true;
    }
    return false;
}

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    // Only the SQLite driver's handle has this type name. Any other driver gives nullptr.
    const QVariant handle = db.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3* const*>(handle.constData())
        : nullptr;
}

} // namespace

void throwSqlError(const QSqlError& error, const QString& secret)
{
    throw Error(sqlErrorNumber(error), maskSecrets(sqlErrorText(error), secret));
}

void executeStatement(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    if (!query.prepare(statement))
        throwSqlError(query.lastError());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throwSqlError(query.lastError());
}

QSqlQuery executedStatement(const QSqlDatabase& db, const QString& statement, const QVariantList& values)
{
    QSqlQuery query(db);
    executeStatement(query, statement, values);
    return query;
}

DatabaseConnection::DatabaseConnection() = default;

DatabaseConnection::~DatabaseConnection()
{
    removeConnection();
}

qint32 DatabaseConnection::State() const
{
    return database().isOpen() ? adStateOpen : adStateClosed;
}

void DatabaseConnection::Open(const QString& connectionText)
{
    // An empty argument reopens with the text already stored.
    if (!connectionText.isEmpty())
        m_connectionString = connectionText;
    removeConnection();
    QSqlDatabase db = connectionFromString(m_connectionString);
    m_name = db.connectionName();
    // The password is taken before opening so that a failed open's error text can have it masked.
    const QString password = db.password();
    try {
        if (!db.open())
            throwSqlError(db.lastError(), password);
        if (db.driverName() == QLatin1String(SqliteDriver)) {
            checkIsSqliteDatabase(db);
            useWriteAheadLogOnOwnFile(db);
        } else if (db.driverName() == QLatin1String(PostgresDriver))
            useLocalTimeZone(db);
    } catch (...) {
        // The local copy is released first, so that removeDatabase in removeConnection does not
        // find the connection still in use.
        db = QSqlDatabase();
        removeConnection();
        throw;
    }
}

void DatabaseConnection::Close()
{
    removeConnection();
}

QSqlDatabase DatabaseConnection::database() const
{
    return m_name.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(m_name, false);
}

ReusedStatement DatabaseConnection::reusedStatement(const QString& statement, const QVariantList& values)
{
    auto kept = m_statements.find(statement);
    if (kept == m_statements.end()) {
        // The whole cache is dropped at once. For example, the 33rd distinct statement clears all
        // 32 kept queries and then prepares itself.
        if (m_statements.size() >= KeptStatements)
            m_statements.clear();
        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (!query.prepare(statement))
            throwSqlError(query.lastError());
        kept = m_statements.insert(statement, query);
    }
    QSqlQuery& query = *kept;
    for (qsizetype position = 0; position < values.size(); ++position)
        query.bindValue(int(position), values[position]);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        // The query is finished before throwing, so a failed run leaves no result open on the kept
        // query.
        query.finish();
        throwSqlError(error);
    }
    return ReusedStatement(query);
}

void DatabaseConnection::useWriteAheadLogOnOwnFile(const QSqlDatabase& db)
{
    const QString file = jetDataSource(m_connectionString);
    // Files other than data.db and kssystem.db in the user's data folder, and texts that are not
    // Jet, return here without changing the journal.
    if (!isProgramDatabase(file))
        return;
    m_log = std::make_unique<WriteAheadLog>(sqliteHandle(db), file);
    // A log that could not start is reported to the protocol file and dropped. The connection
    // stays open in its current journal mode.
    if (!m_log->isActive()) {
        LogToProtocolFile(translated(QStringLiteral("Database %s keeps its journal: %s"), {file, m_log->failure()}));
        m_log.reset();
    }
}

void DatabaseConnection::removeConnection()
{
    // Kept queries and the log depend on the connection, so they go before it is removed.
    m_statements.clear();
    m_log.reset();
    if (m_name.isEmpty())
        return;
    {
        // The inner scope destroys this handle before removeDatabase, which expects no
        // QSqlDatabase copy of the name to remain.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
}

qint32 GetNextID(const QSqlDatabase& db, const QString& table, const QString& column, qint32 minimum)
{
    const QString statement = nextIdStatement(table, column);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Runs unprepared on a new query each call. The connection form below reuses a prepared one
    // instead.
    if (!query.exec(statement))
        throwSqlError(query.lastError());
    return nextIdRead(query, table, minimum);
}

qint32 GetNextID(DatabaseConnection& connection, const QString& table, const QString& column, qint32 minimum)
{
    // run finishes the kept query when it goes out of scope, after nextIdRead has read its row.
    ReusedStatement run = connection.reusedStatement(nextIdStatement(table, column));
    return nextIdRead(run.query(), table, minimum);
}

} // namespace kestrin
