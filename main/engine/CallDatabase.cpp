/*
 * Builds the connection texts of the standard call and system databases and opens a call database.
 * An empty text is first taken from the user settings. The standard file is created with its Calls
 * schema when it is missing. Every database must then pass a query naming all sixteen Calls
 * columns. Creation goes through a temporary SQLite connection and a ".new" file that is renamed
 * into place. Any failure is reported through trapErrors and leaves the connection closed.
 */
#include "CallDatabase.h"

#include "common/Error.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "platform/database/DatabaseConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

namespace kestrin {

namespace {

const QString jetPrefix = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=");

// Run in order: the table first, then its CallDate index. CallDate defaults to the local time of
// the insert, and Incoming and New default to true.
const char* const callsSchema[] = {
    "CREATE TABLE Calls ("
    " CallID INTEGER NOT NULL PRIMARY KEY,"
    " CallerID VARCHAR(255), CallerName VARCHAR(255), CallerGUID VARCHAR(255), CallerExtra VARCHAR(255),"
    " CalledID VARCHAR(255), CalledName VARCHAR(255), CalledGUID VARCHAR(255), CalledExtra VARCHAR(255),"
    " CalledDevice VARCHAR(255),"
    " Answered BOOLEAN NOT NULL DEFAULT 0, Incoming BOOLEAN NOT NULL DEFAULT 1, New BOOLEAN NOT NULL DEFAULT 1,"
    " CallDate DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime')),"
    " CallEnd DATETIME, CallDuration REAL)",
    "CREATE INDEX Calls_CallDate ON Calls(CallDate)",
};

bool isStandardCallDatabase(const QString& connectionText)
{
    // Absolute paths are compared, so different spellings of the standard file still match; a text
    // with no data source never counts as standard.
    const QString file = jetDataSource(connectionText);
    return !file.isEmpty() && QFileInfo(file).absoluteFilePath() == QFileInfo(standardCallDatabaseFile()).absoluteFilePath();
}

// Builds the database beside its final name and moves it there, so a failure leaves no
// half-made file that would later be taken for the call database.
void createStandardCallDatabase(const QString& file)
{
    const QString building = file + QStringLiteral(".new");
    // Drops a leftover of an earlier failed build, so the schema is made in an empty file.
    QFile::remove(building);
    const QString name = QStringLiteral("kestrin-create-calls");
    bool created = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(SqliteDriver), name);
        db.setDatabaseName(building);
        QString failure;
        // Whichever of the open and the statements fails first stops the build, and its message is
        // kept for the error.
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery query(db);
            for (const char* statement : callsSchema) {
                if (!query.exec(QLatin1String(statement))) {
                    failure = query.lastError().text();
                    break;
                }
            }
            query.finish();
            db.close();
        }
        created = failure.isEmpty();
        if (!created) {
            // The handle is released before removeDatabase, because Qt warns about, and keeps, a
            // connection that is still in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            QFile::remove(building);
            throw Error(-2147467259, QStringLiteral("Unable to create %1: %2").arg(file, failure));
        }
    }
    // Runs after the scope ends, so the db handle is gone by then.
    QSqlDatabase::removeDatabase(name);
    QFile(building).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // QFile::rename does not overwrite, so an existing target makes this fail and the built file
    // is dropped.
    if (!QFile::rename(building, file)) {
        QFile::remove(building);
        throw Error(-2147467259, QStringLiteral("Unable to create %1").arg(file));
    }
}

} // namespace

QString standardCallDatabaseFile()
{
    return userDataFolder() + QStringLiteral("data.db");
}

QString standardCallsConnection()
{
    return jetPrefix + standardCallDatabaseFile() + QStringLiteral(";Persist Security Info=False;Mode=Share Deny None");
}

QString systemDatabaseConnection()
{
    return jetPrefix + userDataFolder() + QStringLiteral("kssystem.db;Persist Security Info=False");
}

QString callsColumnCheckQuery()
{
    return QStringLiteral("SELECT CallID,CallerID,CallerName,CallerGUID,CallerExtra,CalledID,CalledName,"
                          "CalledGUID,CalledExtra,CalledDevice,Answered,Incoming,New,CallDate,CallEnd,CallDuration FROM Calls");
}

bool OpenCallDatabase(DatabaseConnection& connection, QString& connectionText)
{
    // Closing first means a failed open leaves no earlier connection behind.
    connection.Close();
    if (connectionText.isEmpty())
        connectionText = userText(QStringLiteral("Options"), QStringLiteral("CallsConnection"), standardCallsConnection());
    const QString text = connectionText;
    const bool opened = trapErrors(QString(), [&] {
        // Only the standard file is created; any other missing database fails in Open.
        if (isStandardCallDatabase(text) && !QFileInfo::exists(standardCallDatabaseFile()))
            createStandardCallDatabase(standardCallDatabaseFile());
        connection.Open(text);
        QSqlQuery check(connection.database());
        // Only whether the statement runs matters, not its rows.
        check.setForwardOnly(true);
        if (!check.exec(callsColumnCheckQuery()))
            throwSqlError(check.lastError(), connection.database().password());
    });
    // The column check fails after Open has succeeded, so the connection is closed again here.
    if (!opened)
        connection.Close();
    return opened;
}

} // namespace kestrin
