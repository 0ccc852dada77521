#pragma once

// Test helpers for the throw-away PostgreSQL server that scripts/test starts (variables
// KESTRIN_TEST_PG*). Header-only: every test executable includes what it uses.

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUrl>

namespace kestrin::testing {

inline bool postgresAvailable()
{
    return !qEnvironmentVariable("KESTRIN_TEST_PGPORT").isEmpty();
}

// A second role of the test server, with the same password: it owns nothing, so it may use only
// what it is granted.
inline QString postgresWriter()
{
    return qEnvironmentVariable("KESTRIN_TEST_PGWRITER");
}

// "postgresql://user:password@host:port/database", with extra query text when given; the
// owner of the test database unless another user is named.
inline QString postgresUri(const QString& query = {}, const QString& user = {})
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(qEnvironmentVariable("KESTRIN_TEST_PGHOST"));
    url.setPort(qEnvironmentVariable("KESTRIN_TEST_PGPORT").toInt());
    url.setUserName(user.isEmpty() ? qEnvironmentVariable("KESTRIN_TEST_PGUSER") : user);
    url.setPassword(qEnvironmentVariable("KESTRIN_TEST_PGPASSWORD"));
    url.setPath(u'/' + qEnvironmentVariable("KESTRIN_TEST_PGDATABASE"));
    if (!query.isEmpty())
        url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// The Calls table as a PostgreSQL installation keeps it (the program never creates it there).
inline const char* postgresCallsTable()
{
    return "CREATE TABLE Calls ("
           " CallID integer PRIMARY KEY,"
           " CallerID varchar(255), CallerName varchar(255), CallerGUID varchar(255), CallerExtra varchar(255),"
           " CalledID varchar(255), CalledName varchar(255), CalledGUID varchar(255), CalledExtra varchar(255),"
           " CalledDevice varchar(255),"
           " Answered boolean NOT NULL DEFAULT false, Incoming boolean NOT NULL DEFAULT true,"
           " New boolean NOT NULL DEFAULT true,"
           " CallDate timestamp(0) NOT NULL DEFAULT LOCALTIMESTAMP(0),"
           " CallEnd timestamp(0), CallDuration double precision)";
}

// A schema of its own on the test server, so test processes running side by side never meet;
// dropped with everything in it at the end. uri() connects with it as the search path.
class PostgresSchema {
public:
    PostgresSchema()
        : m_name(QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter()))
    {
        exec(QStringLiteral("CREATE SCHEMA %1").arg(m_name));
    }
    ~PostgresSchema() { exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_name)); }
    PostgresSchema(const PostgresSchema&) = delete;
    PostgresSchema& operator=(const PostgresSchema&) = delete;

    QString uri(const QString& user = {}) const
    {
        return postgresUri(QStringLiteral("options=-csearch_path%3D") + m_name, user);
    }
    const QString& name() const { return m_name; }
    // Runs a statement in the schema; the error text, or "" on success.
    QString exec(const QString& statement) const
    {
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("test-admin"));
            db.setHostName(qEnvironmentVariable("KESTRIN_TEST_PGHOST"));
            db.setPort(qEnvironmentVariable("KESTRIN_TEST_PGPORT").toInt());
            db.setDatabaseName(qEnvironmentVariable("KESTRIN_TEST_PGDATABASE"));
            db.setUserName(qEnvironmentVariable("KESTRIN_TEST_PGUSER"));
            db.setPassword(qEnvironmentVariable("KESTRIN_TEST_PGPASSWORD"));
            if (!db.open()) {
                error = db.lastError().text();
            } else {
                QSqlQuery query(db);
                query.exec(QStringLiteral("SET client_min_messages TO warning"));
                if (!query.exec(QStringLiteral("SET search_path TO %1").arg(m_name)) || !query.exec(statement))
                    error = query.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("test-admin"));
        return error;
    }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }
    QString m_name;
};

} // namespace kestrin::testing
