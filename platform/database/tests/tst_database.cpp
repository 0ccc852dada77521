#include "common/sql/CheckedTable.h"
#include "common/sql/ColumnSizes.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/testsupport/TestDatabases.h"

#include "common/Paths.h"
#include "common/testsupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;

namespace {

QString errorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const kestrin::Error& e) {
        return e.info().description.isEmpty() ? QStringLiteral("(empty error)") : e.info().description;
    }
    return {};
}

void createSqliteFile(const QString& file, const QString& statement)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}

} // namespace

class DatabaseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void connectionFromString_data();
    void connectionFromString();
    void refusedConnections_data();
    void refusedConnections();
    void maskConnectionPassword_data();
    void maskConnectionPassword();

    void opensExistingSqliteAndReplacesConnectionName();
    void refusesFileThatIsNoDatabase();
    void programsOwnFilesUseTheWriteAheadLog_data();
    void programsOwnFilesUseTheWriteAheadLog();
    void odbcThroughSqliteDriver_data();
    void odbcThroughSqliteDriver();
    void postgresOpensAndMasksRefusal();

    void cutToColumnSize_data();
    void cutToColumnSize();
    void columnSizesAndDates_data();
    void columnSizesAndDates();
    void GetNextIDRefusesUnknownNames();
    void reusedStatementsLeaveOtherWritersAlone();
    void executeStatementBindsOrThrows_data();
    void executeStatementBindsOrThrows();
    void quotedIdentifier_data();
    void quotedIdentifier();

private:
    testing::TestEnvironment m_env;
    const QString m_odbcDriverFile = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so");
};

// The ODBC driver manager's configuration: the driver "KestrinSQLite" and the DSN
// "kestrin_calls" on the file odbc.db.
void DatabaseTest::initTestCase()
{
    QFile ini(m_env.path("odbcinst.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[KestrinSQLite]\nDriver=" + m_odbcDriverFile.toUtf8() + "\n");
    ini.close();
    QFile dsn(m_env.path("odbc.ini"));
    QVERIFY(dsn.open(QIODevice::WriteOnly));
    dsn.write("[kestrin_calls]\nDriver=KestrinSQLite\nDatabase=" + m_env.path("odbc.db").toUtf8() + "\n");
    dsn.close();
    qputenv("ODBCSYSINI", m_env.root().toUtf8());
    qputenv("ODBCINI", m_env.path("odbc.ini").toUtf8());
}

void DatabaseTest::connectionFromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("databaseName");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("options");

    const QString file = m_env.path(QStringLiteral("a;b c#1?.db"));
    QFile(file).open(QIODevice::WriteOnly);

    QTest::newRow("quoted Jet path") << QStringLiteral(" provider = Microsoft.Jet.OLEDB.4.0 ; DATA SOURCE=\"%1\";Persist Security Info=False").arg(file)
                                     << "QSQLITE" << file << "" << -1 << "" << "" << "QSQLITE_OPEN_URI";
    QTest::newRow("DSN") << "DSN=calls;UID=me;PWD=secret" << "QODBC" << "calls;UID=me;PWD=secret" << "" << -1 << "" << "" << "";
    QTest::newRow("MSDASQL with DSN") << "Provider=MSDASQL.1;DSN='calls db'" << "QODBC" << "calls db" << "" << -1 << "" << "" << "";
    QTest::newRow("DSN with server") << "DSN=calls;Server=db" << "QODBC" << "DSN=calls;Server=db" << "" << -1 << "" << "" << "";
    QTest::newRow("registered Driver, as registered") << "Provider=MSDASQL;Driver={kestrinsqlite};Database={/tmp/a;b.db}" << "QODBC"
                                                      << "Driver=KestrinSQLite;Database={/tmp/a;b.db}" << "" << -1 << "" << "" << "";
    // The driver manager splits at every ";" outside braces, quotes or not.
    QTest::newRow("quoted value put in braces") << "DSN=calls;X='a;Driver=/tmp/evil.so'" << "QODBC"
                                                << "DSN=calls;X={a;Driver=/tmp/evil.so}" << "" << -1 << "" << "" << "";
    QTest::newRow("PostgreSQL provider") << "Provider=PostgreSQL OLE DB Provider;Data Source=db.example;Port=5433;"
                                            "Location=calls;User ID=kestrin;Password=\"se;\"\"cret\""
                                         << "QPSQL" << "calls" << "db.example" << 5433 << "kestrin" << "se;\"cret" << "";
    QTest::newRow("PostgreSQL URI") << "postgresql://kestrin:s%40cret@db.example:5433/calls?sslmode=require"
                                    << "QPSQL" << "calls" << "db.example" << 5433 << "kestrin" << "s@cret" << "sslmode=require";
}

void DatabaseTest::connectionFromString()
{
    QFETCH(QString, text);
    QFETCH(QString, driver);
    QFETCH(QString, databaseName);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, options);
    QSqlDatabase db = kestrin::connectionFromString(text);
    QCOMPARE(db.driverName(), driver);
    if (driver == "QSQLITE") // opened as a URI that refuses to create the file
        QCOMPARE(QUrl(db.databaseName()).toLocalFile(), databaseName);
    else
        QCOMPARE(db.databaseName(), databaseName);
    QCOMPARE(db.hostName(), host);
    QCOMPARE(db.port(), port);
    QCOMPARE(db.userName(), user);
    QCOMPARE(db.password(), password);
    QCOMPARE(db.connectOptions(), options);
    QVERIFY(!db.isOpen());
    const QString name = db.connectionName();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void DatabaseTest::refusedConnections_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("missing file") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + m_env.path("none.db") + ";Jet OLEDB:Database Password=topsecret"
                                  << "Could not find file";
    QTest::newRow("Windows path") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Programme\\Kestrin\\data.mdb" << "Windows path";
    QTest::newRow("unknown provider") << "Provider=SQLOLEDB;Data Source=srv;User ID=sa;Password=topsecret" << "SQLOLEDB";
    QTest::newRow("no provider") << "Data Source=srv;Password=topsecret" << "no provider";
    QTest::newRow("bad port") << "Provider=PostgreSQL;Host=h;Port=54x;Password=topsecret" << "Invalid port";
    const QString rule = "a connection names its ODBC driver only by a name that the ODBC driver manager has registered";
    QTest::newRow("Driver as a library file") << "Driver=" + m_odbcDriverFile + ";Database=/tmp/x.db;PWD=topsecret" << rule;
    QTest::newRow("Driver as a relative file") << "Provider=MSDASQL;Driver={../lib.so}" << rule;
    QTest::newRow("Driver not registered") << "Driver={libsqlite3odbc.so}" << rule;
    QTest::newRow("second Driver beside a DSN") << "DSN=kestrin_calls;Driver=KestrinSQLite;DRIVER=/tmp/lib.so" << rule;
    QTest::newRow("FILEDSN") << "DSN=kestrin_calls;FILEDSN=/tmp/evil" << rule;
    QTest::newRow("file DSN by its suffix") << "DSN=../tmp/evil.dsn" << rule;
    QTest::newRow("value neither bare nor in braces") << "Driver=KestrinSQLite;PWD=\"a;}topsecret\"" << "PWD cannot be passed";
}

void DatabaseTest::refusedConnections()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();
    const QString message = errorOf([&] { kestrin::connectionFromString(text); });
    QVERIFY2(message.contains(error), qPrintable(message));
    QVERIFY(!message.contains("topsecret"));
    QVERIFY(!QFile::exists(m_env.path("none.db")));
    QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);
}

void DatabaseTest::maskConnectionPassword_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Password") << "Provider=PostgreSQL;Password=abc;User ID=u" << "Provider=PostgreSQL;Password=****;User ID=u";
    QTest::newRow("PWD, blanks") << "DSN=x; pwd = abc ;UID=u" << "DSN=x; pwd = ****;UID=u";
    QTest::newRow("quoted with ;") << "Password=\"a;b\";X=1" << "Password=****;X=1";
    QTest::newRow("Jet database password") << "Data Source=f;Jet OLEDB:Database Password=abc" << "Data Source=f;Jet OLEDB:Database Password=****";
    QTest::newRow("URI user info") << "postgresql://u:p%40ss@h:1/d" << "postgresql://u:****@h:1/d";
    QTest::newRow("URI query") << "postgres://h/d?user=u&password=abc&x=1" << "postgres://h/d?user=u&password=****&x=1";
    QTest::newRow("nothing to mask") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/a/b.db" << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/a/b.db";
}

void DatabaseTest::maskConnectionPassword()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(kestrin::maskConnectionPassword(text), expected);
}

void DatabaseTest::opensExistingSqliteAndReplacesConnectionName()
{
    const QString file = m_env.path("calls #1?.db");
    createSqliteFile(file, "CREATE TABLE t (a INTEGER)");
    DatabaseConnection connection;
    connection.setConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file);
    QCOMPARE(connection.State(), DatabaseConnection::adStateClosed);
    connection.Open();
    QCOMPARE(connection.State(), DatabaseConnection::adStateOpen);
    const QString firstName = connection.database().connectionName();
    connection.Open();
    QVERIFY(connection.database().connectionName() != firstName);
    QVERIFY(!QSqlDatabase::contains(firstName));
    QVERIFY(QSqlQuery(connection.database()).exec("INSERT INTO t VALUES (1)"));
    const QString secondName = connection.database().connectionName();
    connection.Close();
    QCOMPARE(connection.State(), DatabaseConnection::adStateClosed);
    QVERIFY(!QSqlDatabase::contains(secondName));
}

void DatabaseTest::refusesFileThatIsNoDatabase()
{
    const QString file = m_env.path("notes.txt");
    const QByteArray content(4096, 'x');
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    DatabaseConnection connection;
    const QString error = errorOf([&] { connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file); });
    QVERIFY2(error.contains("not a database"), qPrintable(error));
    QCOMPARE(connection.State(), DatabaseConnection::adStateClosed);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), content);
    QVERIFY(!QFile::exists(file + "-journal"));
}

void DatabaseTest::programsOwnFilesUseTheWriteAheadLog_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("journal"); // journal mode|synchronous
    QTest::newRow("calls") << userDataFolder() + "data.db" << "wal|1";
    QTest::newRow("system") << userDataFolder() + "kssystem.db" << "wal|1";
    QTest::newRow("user's file in the data folder") << userDataFolder() + "contacts.db" << "delete|2";
    QTest::newRow("calls file of another folder") << m_env.path("elsewhere/data.db") << "delete|2";
}

void DatabaseTest::programsOwnFilesUseTheWriteAheadLog()
{
    QFETCH(QString, file);
    QFETCH(QString, journal);
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    createSqliteFile(file, "CREATE TABLE t (a INTEGER)");
    DatabaseConnection connection;
    connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file);
    QSqlQuery query(connection.database());
    QStringList modes;
    for (const char* pragma : {"PRAGMA journal_mode", "PRAGMA synchronous"}) {
        QVERIFY(query.exec(pragma) && query.next());
        modes.append(query.value(0).toString());
    }
    QCOMPARE(modes.join('|'), journal);
    // The program's own file readies its log on the first idle turn: the first commit then
    // writes no new log header, whose sync would wait for the disk.
    QCoreApplication::processEvents();
    const auto logHeader = [&] {
        QFile log(file + "-wal");
        return log.open(QIODevice::ReadOnly) ? log.read(32) : QByteArray();
    };
    const QByteArray header = logHeader();
    QCOMPARE(!header.isEmpty(), journal.startsWith("wal"));
    QVERIFY(query.exec("INSERT INTO t VALUES (1)"));
    QCOMPARE(logHeader(), header.isEmpty() ? QByteArray() : header);
    query.finish();
    connection.Close();
    QVERIFY(QFile::remove(file));
}

void DatabaseTest::odbcThroughSqliteDriver_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("DSN") << "DSN=kestrin_calls";
    QTest::newRow("MSDASQL DSN") << "Provider=MSDASQL;DSN=kestrin_calls;Timeout=1000";
    QTest::newRow("Driver") << "Driver={KestrinSQLite};Database=" + m_env.path("odbc.db");
}

void DatabaseTest::odbcThroughSqliteDriver()
{
    if (!QFile::exists(m_odbcDriverFile) || !QSqlDatabase::isDriverAvailable("QODBC"))
        QSKIP("SQLite ODBC driver not installed");
    const QString file = m_env.path("odbc.db");
    if (!QFile::exists(file))
        createSqliteFile(file, "CREATE TABLE t (a INTEGER)");

    QFETCH(QString, text);
    DatabaseConnection connection;
    connection.Open(text);
    QSqlQuery query(connection.database());
    QVERIFY2(query.exec("SELECT count(*) FROM t"), qPrintable(query.lastError().text()));
    QVERIFY(query.next());
}

void DatabaseTest::postgresOpensAndMasksRefusal()
{
    if (!testing::postgresAvailable())
        QSKIP("no test PostgreSQL server (scripts/test starts one)");
    DatabaseConnection connection;
    connection.Open(testing::postgresUri());
    QCOMPARE(connection.State(), DatabaseConnection::adStateOpen);
    const QString form = QStringLiteral("Provider=PostgreSQL;Data Source=%1;Port=%2;Initial Catalog=%3;User ID=%4;Password=%5")
                             .arg(qEnvironmentVariable("KESTRIN_TEST_PGHOST"), qEnvironmentVariable("KESTRIN_TEST_PGPORT"),
                                  qEnvironmentVariable("KESTRIN_TEST_PGDATABASE"), qEnvironmentVariable("KESTRIN_TEST_PGUSER"));
    connection.Open(form.arg(qEnvironmentVariable("KESTRIN_TEST_PGPASSWORD")));
    QCOMPARE(connection.State(), DatabaseConnection::adStateOpen);

    const QString error = errorOf([&] { connection.Open(form.arg("wrong-Pa55word")); });
    QVERIFY2(error.contains("password authentication failed"), qPrintable(error));
    QVERIFY(!error.contains("wrong-Pa55word"));
    QCOMPARE(connection.State(), DatabaseConnection::adStateClosed);
}

void DatabaseTest::cutToColumnSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("expected");
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // one character, two UTF-16 units
    QTest::newRow("short") << "abc" << 5 << "abc";
    QTest::newRow("cut") << "abcdef" << 3 << "abc";
    QTest::newRow("no size") << "abcdef" << -1 << "abcdef";
    QTest::newRow("pairs count once") << clef + clef + "x" << 2 << clef + clef;
    QTest::newRow("never half a pair") << "a" + clef << 1 << "a";
}

void DatabaseTest::cutToColumnSize()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(QString, expected);
    QCOMPARE(kestrin::cutToColumnSize(text, size), expected);
}

void DatabaseTest::columnSizesAndDates_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

// Sizes come from the declared type (SQLite) or the record; dates keep one shape and compare.
void DatabaseTest::columnSizesAndDates()
{
    QFETCH(bool, postgres);
    std::unique_ptr<testing::PostgresSchema> schema;
    QString text;
    const char* table = "CREATE TABLE t (name VARCHAR(40), note TEXT, at %1)";
    if (postgres) {
        if (!testing::postgresAvailable())
            QSKIP("no test PostgreSQL server (scripts/test starts one)");
        schema = std::make_unique<testing::PostgresSchema>();
        QCOMPARE(schema->exec(QString(table).arg("timestamp(0)")), QString());
        text = schema->uri();
    } else {
        createSqliteFile(m_env.path("sizes.db"), QString(table).arg("DATETIME"));
        text = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + m_env.path("sizes.db");
    }
    DatabaseConnection connection;
    connection.Open(text);
    const QSqlDatabase db = connection.database();
    const QHash<QString, int> sizes = textColumnSizes(db, "t");
    QCOMPARE(sizes.value("name"), 40);
    QVERIFY(!sizes.contains("note"));
    QVERIFY(!errorOf([&] { textColumnSizes(db, "t; DROP TABLE t"); }).isEmpty());
    // A table named by settings counts as the schema lists it (schema-qualified on PostgreSQL).
    QVERIFY(QSqlQuery(db).exec("CREATE TABLE \"my T\" (name VARCHAR(20))"));
    const QStringList listed = db.tables().filter("my T");
    QCOMPARE(listed.size(), 1);
    QCOMPARE(textColumnSizes(CheckedTable(db, listed.first())).value("name"), 20);

    const QDateTime when(QDate(2024, 3, 1), QTime(23, 59, 58, 765));
    {
        QSqlQuery insert(db);
        QVERIFY(insert.prepare("INSERT INTO t (name, at) VALUES ('a', ?)"));
        insert.addBindValue(sqlDateTime(db, when));
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        QVERIFY(insert.prepare("INSERT INTO t (name, at) VALUES ('b', ?)"));
        insert.addBindValue(sqlDateTime(db, QDateTime()));
        QVERIFY(insert.exec());
    }
    QSqlQuery select(db);
    QVERIFY(select.prepare("SELECT at FROM t WHERE at>=? ORDER BY name"));
    select.addBindValue(sqlDateTime(db, when.addMSecs(-765)));
    QVERIFY2(select.exec(), qPrintable(select.lastError().text()));
    QVERIFY(select.next());
    if (!postgres)
        QCOMPARE(select.value(0).toString(), "2024-03-01 23:59:58");
    QCOMPARE(dateTimeFromSql(select.value(0)), when.addMSecs(-765));
    QVERIFY(!select.next());
}

void DatabaseTest::GetNextIDRefusesUnknownNames()
{
    createSqliteFile(m_env.path("ids.db"), "CREATE TABLE Calls (CallID INTEGER)");
    DatabaseConnection connection;
    connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + m_env.path("ids.db"));
    QCOMPARE(GetNextID(connection.database(), "calls", "callid", 7), 7);
    for (const auto& [table, column] : {std::pair{"Calls", "CallID) FROM Calls; DROP TABLE Calls; --"}, std::pair{"Contacts", "CallID"}})
        QVERIFY(!errorOf([&] { GetNextID(connection.database(), table, column, 1); }).isEmpty());
    QVERIFY(QSqlQuery(connection.database()).exec("SELECT CallID FROM Calls"));
}

void DatabaseTest::reusedStatementsLeaveOtherWritersAlone()
{
    const QString file = m_env.path("reused.db");
    createSqliteFile(file, "CREATE TABLE Calls (CallID INTEGER PRIMARY KEY)");
    QTest::failOnWarning(QRegularExpression("still in use"));
    DatabaseConnection connection;
    connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file);
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other writer");
    other.setDatabaseName(file);
    QVERIFY(other.open());

    QCOMPARE(GetNextID(connection, "Calls", "CallID", 1), 1);
    // The file keeps its rollback journal: a read left open would lock the other writer out.
    QVERIFY(QSqlQuery(other).exec("INSERT INTO Calls VALUES (5)"));
    QCOMPARE(GetNextID(connection, "Calls", "CallID", 1), 6);

    const QString insert = "INSERT INTO Calls (CallID) VALUES (?)";
    connection.reusedStatement(insert, {6});
    QVERIFY(errorOf([&] { connection.reusedStatement(insert, {6}); }).contains("UNIQUE"));
    connection.reusedStatement(insert, {7});
    QVERIFY(QSqlQuery(other).exec("INSERT INTO Calls VALUES (8)"));
    {
        ReusedStatement read = connection.reusedStatement("SELECT count(*) FROM Calls WHERE CallID > ?", {5});
        QVERIFY(read.query().next());
        QCOMPARE(read.query().value(0).toInt(), 3);
    }
    QVERIFY(QSqlQuery(other).exec("DELETE FROM Calls WHERE CallID = 8"));

    // A new open starts with no kept statement of the old connection.
    connection.Open();
    QCOMPARE(GetNextID(connection, "Calls", "CallID", 1), 8);
    connection.Close();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other writer");
}

void DatabaseTest::executeStatementBindsOrThrows_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("error");
    QTest::newRow("values bound in order") << "INSERT INTO t (a, b) VALUES (?, ?)" << QVariantList{2, "two"} << "";
    QTest::newRow("prepare fails") << "INSERT INTO missing (a) VALUES (?)" << QVariantList{2} << "missing";
    QTest::newRow("run fails") << "INSERT INTO t (a, b) VALUES (?, ?)" << QVariantList{1, "again"} << "UNIQUE";
    QTest::newRow("null into not null") << "INSERT INTO t (a, b) VALUES (?, ?)" << QVariantList{2, QVariant()} << "NOT NULL";
}

void DatabaseTest::executeStatementBindsOrThrows()
{
    QFETCH(QString, statement);
    QFETCH(QVariantList, values);
    QFETCH(QString, error);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "statements");
        db.setDatabaseName(":memory:");
        QVERIFY(db.open());
        QSqlQuery setup(db);
        QVERIFY(setup.exec("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT NOT NULL)"));
        QVERIFY(setup.exec("INSERT INTO t VALUES (1, 'one')"));
        QSqlQuery query(db);
        const QString thrown = errorOf([&] { executeStatement(query, statement, values); });
        if (error.isEmpty()) {
            QCOMPARE(thrown, QString());
            QSqlQuery row = executedStatement(db, "SELECT b FROM t WHERE a = ?", {values.first()});
            QVERIFY(row.next());
            QCOMPARE(row.value(0), values.last());
        } else {
            QVERIFY2(thrown.contains(error, Qt::CaseInsensitive), qPrintable(thrown));
        }
    }
    QSqlDatabase::removeDatabase("statements");
}

void DatabaseTest::quotedIdentifier_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quoted"); // "" when refused

    QTest::newRow("plain") << "resstrings" << "\"resstrings\"";
    QTest::newRow("blank and quote") << "Na \"me" << "\"Na \"\"me\"";
    // SQLite's driver passes these as written.
    QTest::newRow("brackets") << "x], 1); DROP TABLE t; --[" << "";
    QTest::newRow("quoted already") << "\"a\" TEXT); DROP TABLE t; --\"" << "";
    QTest::newRow("empty") << "" << "";
}

void DatabaseTest::quotedIdentifier()
{
    QFETCH(QString, name);
    QFETCH(QString, quoted);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "quoting");
        db.setDatabaseName(":memory:");
        QVERIFY(db.open());
        QString result;
        const QString error = errorOf([&] { result = kestrin::quotedIdentifier(db, name, QSqlDriver::FieldName); });
        QCOMPARE(result, quoted);
        QCOMPARE(error.isEmpty(), !quoted.isEmpty());
    }
    QSqlDatabase::removeDatabase("quoting");
}

QTEST_GUILESS_MAIN(DatabaseTest)
#include "tst_database.moc"
