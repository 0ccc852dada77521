/*
 * Keeps a table of contacts' phone numbers, each with an rdigits key from reversedDigits, so a
 * search pattern can find its candidates with one indexed range query. openContactBuffer opens the
 * database and makes sure the table has the current columns, rebuilding it or the whole file if
 * needed. ContactBufferFill writes new rows into a shadow table while lookups go on reading
 * ContactBuffer. One of the replace methods then moves them in within a single transaction. The
 * constructor must come first, then any number of addContacts calls; each replace method ends with
 * the shadow table gone.
 */
#include "ContactBuffer.h"

#include "NumberMatching.h"

#include "common/Error.h"
#include "platform/database/DatabaseConnection.h"
#include "common/sql/SchemaListing.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace kestrin {

namespace {

const QString bufferTable = QStringLiteral("ContactBuffer");
const QString shadowTable = QStringLiteral("ContactBufferShadow");

QString createTableSql(const QString& table)
{
    // Both tables share this schema, so takeShadowRows can copy the columns one to one and a
    // rename turns the shadow table into the buffer.
    return QStringLiteral("CREATE TABLE %1 (phonenumber TEXT NOT NULL, contactid TEXT NOT NULL, "
                          "field INTEGER NOT NULL, rdigits TEXT NOT NULL, container TEXT)")
        .arg(table);
}

void createIndexes(const QSqlDatabase& db)
{
    // IF NOT EXISTS makes repeated calls harmless; after replaceBuffer the old indexes are gone
    // with the dropped table, so they are made again on the renamed one.
    executedStatement(db, QStringLiteral("CREATE INDEX IF NOT EXISTS ContactBuffer_rdigits ON ContactBuffer(rdigits)"));
    executedStatement(db,
                      QStringLiteral("CREATE INDEX IF NOT EXISTS ContactBuffer_container ON ContactBuffer(container)"));
}

// Runs body in a transaction of db: committed when it returns, rolled back when it throws.
template <class Body>
void inTransaction(QSqlDatabase db, Body&& body)
{
    if (!db.transaction())
        throwSqlError(db.lastError());
    try {
        body();
    } catch (...) {
        db.rollback();
        throw;
    }
    // The commit error is kept before the rollback, which may replace lastError, so the commit's
    // own failure is what gets thrown.
    if (!db.commit()) {
        const QSqlError failure = db.lastError();
        db.rollback();
        throwSqlError(failure);
    }
}

void ensureBufferTable(const QSqlDatabase& db)
{
    // An empty column list is taken as no table, so nothing is dropped before the CREATE.
    const QStringList columns = listColumns(db, bufferTable);
    // All five columns must be present, in any letter case; extra columns do not make the table
    // stale.
    const bool current = std::ranges::all_of(QStringList{"phonenumber", "contactid", "rdigits", "field", "container"},
                                             [&](const QString& name) { return columns.contains(name, Qt::CaseInsensitive); });
    if (current) {
        createIndexes(db);
        return;
    }
    // Drop, create and index run in one transaction, so a failure leaves the old table as it was.
    inTransaction(db, [&] {
        if (!columns.isEmpty())
            executedStatement(db, QStringLiteral("DROP TABLE ContactBuffer"));
        executedStatement(db, createTableSql(bufferTable));
        createIndexes(db);
    });
}

void createPrivateFile(const QString& path)
{
    QFile file(path);
    // NewOnly refuses a file that already exists, so a file that appeared since the exists check
    // is not overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(-2147467259, QStringLiteral("Unable to create %1: %2").arg(path, file.errorString()));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void openBuffer(DatabaseConnection& connection, const QString& connectionText)
{
    connection.Open(connectionText);
    // Closing on failure leaves the connection closed when the error reaches the caller.
    try {
        ensureBufferTable(connection.database());
    } catch (...) {
        connection.Close();
        throw;
    }
}

// Deletes the database file with what SQLite keeps beside it, so no old journal is replayed
// into the new file.
void removeDatabaseFile(const QString& path)
{
    // The empty suffix stands for the database file itself, so it is removed before its
    // companions.
    for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile file(path + suffix);
        if (file.exists() && !file.remove())
            throw Error(-2147467259, QStringLiteral("Unable to remove %1: %2").arg(file.fileName(), file.errorString()));
    }
}

} // namespace

void openContactBuffer(DatabaseConnection& connection, const QString& connectionText)
{
    // An open connection is kept even when connectionText names another database.
    if (connection.State() == DatabaseConnection::adStateOpen)
        return;
    const QString file = jetDataSource(connectionText);
    if (file.isEmpty()) {
        openBuffer(connection, connectionText);
        return;
    }
    if (!QFileInfo::exists(file))
        createPrivateFile(file);
    // The file is rebuilt only once; if the second open fails, its Error reaches the caller.
    // Exceptions other than Error are not caught here.
    try {
        openBuffer(connection, connectionText);
    } catch (const Error&) {
        // The file holds nothing but the buffer, a cache: one that is no database or whose
        // table cannot be mended is made anew rather than failing every lookup.
        removeDatabaseFile(file);
        createPrivateFile(file);
        openBuffer(connection, connectionText);
    }
}

QList<BufferedNumber> findBufferedNumbers(const QSqlDatabase& db, const QString& pattern)
{
    // The range only narrows the search through the index; acceptsStoredNumber has the final say
    // on each row.
    const ReversedDigitsRange range = reversedDigitsRange(pattern);
    QSqlQuery query = executedStatement(db,
                                        QStringLiteral("SELECT phonenumber, contactid, field, container FROM ContactBuffer "
                                                       "WHERE rdigits >= ? AND rdigits < ?"),
                                        {range.lower, range.upper});
    QList<BufferedNumber> found;
    while (query.next()) {
        BufferedNumber row{query.value(0).toString(), query.value(1).toString(), query.value(2).toInt(),
                           query.value(3).toString()};
        if (acceptsStoredNumber(row.phonenumber, pattern))
            found.append(row);
    }
    // next() also returns false on an error, so the error is checked once the loop ends.
    if (query.lastError().isValid())
        throwSqlError(query.lastError());
    // Rows with field 2 and id "b", field 0 and id "c", and field 0 and id "a" come out as (0,a),
    // (0,c), (2,b); rows with field -1 come first.
    std::sort(found.begin(), found.end(), [](const BufferedNumber& a, const BufferedNumber& b) {
        return a.field != b.field ? a.field < b.field : a.contactid < b.contactid;
    });
    return found;
}

ContactBufferFill::ContactBufferFill(const QSqlDatabase& db)
    : m_db(db)
{
    executedStatement(m_db, QStringLiteral("DROP TABLE IF EXISTS ") + shadowTable);
    executedStatement(m_db, createTableSql(shadowTable));
}

int ContactBufferFill::addContacts(const QList<BufferedContact>& contacts)
{
    int written = 0;
    inTransaction(m_db, [&] {
        QSqlQuery insert(m_db);
        if (!insert.prepare(QStringLiteral("INSERT INTO %1 (phonenumber, contactid, field, rdigits, container) "
                                           "VALUES (?, ?, ?, ?, ?)")
                                .arg(shadowTable)))
            throwSqlError(insert.lastError());
        // A contact with only phones 0 and 3 set gives two rows, with field 0 and field 3.
        for (const BufferedContact& contact : contacts) {
            for (int field = 0; field < BufferedPhoneCount; ++field) {
                const QString& number = contact.phones[field];
                if (number.isEmpty())
                    continue;
                insert.bindValue(0, number);
                insert.bindValue(1, contact.contactId);
                insert.bindValue(2, field);
                insert.bindValue(3, reversedDigits(number));
                insert.bindValue(4, contact.container);
                // A failed insert is not counted and does not stop the loop; the other rows are
                // still committed.
                if (insert.exec())
                    ++written;
            }
        }
    });
    return written;
}

void ContactBufferFill::replaceBuffer()
{
    inTransaction(m_db, [&] {
        // Because the drop and the rename commit together, readers see either the old table or the
        // new one.
        executedStatement(m_db, QStringLiteral("DROP TABLE IF EXISTS ") + bufferTable);
        executedStatement(m_db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(shadowTable, bufferTable));
        createIndexes(m_db);
    });
}

void ContactBufferFill::replaceContainer(const QString& container)
{
    inTransaction(m_db, [&] {
        // Every row in the shadow table is copied, not only those of this container.
        executedStatement(m_db, QStringLiteral("DELETE FROM %1 WHERE container = ?").arg(bufferTable), {container});
        takeShadowRows();
    });
}

void ContactBufferFill::replaceContactsRead(const QString& container)
{
    inTransaction(m_db, [&] {
        // Rows the new read gave again (same contactid and phonenumber) are deleted here, so
        // re-adding them makes no duplicates.
        executedStatement(m_db,
                          QStringLiteral("DELETE FROM %1 WHERE container = ? AND (contactid, phonenumber) IN "
                                         "(SELECT contactid, phonenumber FROM %2)")
                              .arg(bufferTable, shadowTable),
                          {container});
        // The rest may name contacts that changed or moved past the cut, where new ones may come
        // too: their next lookup has the container read again.
        executedStatement(m_db, QStringLiteral("UPDATE %1 SET field = -1 WHERE container = ?").arg(bufferTable), {container});
        // This runs after the UPDATE, so the rows it adds keep their real field and are not marked
        // -1.
        takeShadowRows();
    });
}

void ContactBufferFill::takeShadowRows()
{
    // This has no transaction of its own; each caller wraps it in one together with its DELETE.
    executedStatement(m_db, QStringLiteral("INSERT INTO %1 (phonenumber, contactid, field, rdigits, container) "
                                           "SELECT phonenumber, contactid, field, rdigits, container FROM %2")
                                .arg(bufferTable, shadowTable));
    executedStatement(m_db, QStringLiteral("DROP TABLE ") + shadowTable);
}

} // namespace kestrin
