/*
 * Tests that parseConnectionForm sorts connection texts into the form kinds, and that
 * connectionText of a form reads back as the same form. Each data row gives a text, the expected
 * kind, the main field for that kind and the password; kinds the form cannot hold fall back to
 * RawText. The round-trip test checks that user, password and file values containing separators,
 * quotes, braces or outer spaces come back unchanged, and that masking removes the password. The
 * last test builds a SQLite file and checks listTablesAndViews and listColumns against it.
 */
#include "platform/database/ConnectionForm.h"
#include "platform/database/ConnectionString.h"
#include "common/sql/SchemaListing.h"

#include "common/testsupport/SqliteFiles.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;

// Registers the enum so that addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(ConnectionForm::Kind)

class ConnectionFormTest : public QObject {
    Q_OBJECT

private slots:
    void parsesIntoFields_data();
    void parsesIntoFields();
    void hostileValuesSurviveTheRoundTrip_data();
    void hostileValuesSurviveTheRoundTrip();
    void listsTablesViewsAndColumnsInSchemaOrder();
};

void ConnectionFormTest::parsesIntoFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ConnectionForm::Kind>("kind");
    // The form's main field: file, host, or the ODBC text.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("password");

    QTest::newRow("blank starts a file") << "  " << ConnectionForm::SqliteFile << "" << "";
    // A quoted Data Source keeps its semicolon as part of the file name.
    QTest::newRow("Jet, quoted file") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/tmp/a;b.db\""
                                      << ConnectionForm::SqliteFile << "/tmp/a;b.db" << "";
    // A key the SQLite form has no field for makes the text raw, so that key is not lost.
    QTest::newRow("Jet with a key no form holds")
        << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x.db;Jet OLEDB:Database Password=s" << ConnectionForm::RawText
        << "" << "";
    QTest::newRow("PostgreSQL, other key names") << "Provider=PostgreSQL;Host=h;Port=5433;Initial Catalog=d;UID=u;PWD=p"
                                                 << ConnectionForm::PostgreSql << "h" << "p";
    // Location and Initial Catalog both fill the database field. Two of them make the text raw
    // instead of one overwriting the other.
    QTest::newRow("PostgreSQL, a field twice") << "Provider=PostgreSQL;Location=a;Initial Catalog=b"
                                               << ConnectionForm::RawText << "" << "";
    // The password of the address is percent-decoded when read.
    QTest::newRow("address") << "postgresql://u:p%40x@h:5433/db" << ConnectionForm::PostgreSql << "h" << "p@x";
    // A query part the form cannot hold keeps the address raw.
    QTest::newRow("address with options") << "postgresql://h/db?sslmode=require" << ConnectionForm::RawText << "" << "";
    QTest::newRow("DSN") << "DSN=contacts;UID=u;PWD=p" << ConnectionForm::Odbc << "contacts" << "p";
    QTest::newRow("DSN, a key twice") << "DSN=contacts;UID=u;uid=v" << ConnectionForm::RawText << "" << "";
    QTest::newRow("DSN, braced password") << "DSN=contacts;PWD={a;b}" << ConnectionForm::Odbc << "contacts" << "a;b";
    QTest::newRow("driver text") << "Provider=MSDASQL;Driver={SQLite3};Database=/tmp/x.db" << ConnectionForm::Odbc
                                 << "driver={SQLite3};database=/tmp/x.db" << "";
    QTest::newRow("driver text, quoted value past a brace")
        << "Provider=MSDASQL;Driver={SQLite3};Option=\"{a;}b\"" << ConnectionForm::Odbc
        << "driver={SQLite3};option=\"{a;}b\"" << "";
    QTest::newRow("DSN, quoted password past a brace") << "DSN=contacts;PWD=\"{a;}b}\"" << ConnectionForm::Odbc
                                                      << "contacts" << "{a;}b}";
    QTest::newRow("unknown provider") << "Provider=SQLOLEDB;Data Source=x" << ConnectionForm::RawText << "" << "";
}

void ConnectionFormTest::parsesIntoFields()
{
    QFETCH(QString, text);
    QFETCH(ConnectionForm::Kind, kind);
    QFETCH(QString, field);
    QFETCH(QString, password);
    const ConnectionForm form = parseConnectionForm(text);
    QCOMPARE(form.kind, kind);
    switch (kind) {
    case ConnectionForm::SqliteFile:
        QCOMPARE(form.file, field);
        break;
    case ConnectionForm::PostgreSql:
        QCOMPARE(form.host, field);
        break;
    case ConnectionForm::Odbc:
        QCOMPARE(form.odbc, field);
        break;
    case ConnectionForm::RawText:
        QCOMPARE(form.raw, text);
        break;
    }
    QCOMPARE(form.password, password);
    // What a form gives reads back as the same form.
    const ConnectionForm again = parseConnectionForm(connectionText(form));
    // A raw text must read back as whatever kind its own raw text reads as.
    QCOMPARE(again.kind, kind == ConnectionForm::RawText ? parseConnectionForm(form.raw).kind : kind);
    QCOMPARE(connectionText(again), connectionText(form));
}

void ConnectionFormTest::hostileValuesSurviveTheRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("semicolon and key") << "x;Data Source=/etc/passwd";
    QTest::newRow("quotes") << "a\"b'c";
    QTest::newRow("brace") << "{x}";
    QTest::newRow("outer blanks") << " pw ";
}

void ConnectionFormTest::hostileValuesSurviveTheRoundTrip()
{
    // A typed value never adds a key nor loses a character.
    QFETCH(QString, value);
    ConnectionForm postgres;
    postgres.kind = ConnectionForm::PostgreSql;
    postgres.host = QStringLiteral("h");
    postgres.user = value;
    postgres.password = value;
    const ConnectionForm read = parseConnectionForm(connectionText(postgres));
    QCOMPARE(read.kind, ConnectionForm::PostgreSql);
    QCOMPARE(read.host, QStringLiteral("h"));
    QCOMPARE(read.user, value);
    QCOMPARE(read.password, value);
    // The user is cleared because it holds the same value, so any trace left after masking can
    // only come from the password.
    postgres.user.clear();
    QVERIFY(!maskConnectionPassword(connectionText(postgres)).contains(value.trimmed()));

    ConnectionForm file;
    file.kind = ConnectionForm::SqliteFile;
    file.file = value;
    // The file name must come back through jetDataSource with nothing added or lost.
    QCOMPARE(jetDataSource(connectionText(file)), value);
}

void ConnectionFormTest::listsTablesViewsAndColumnsInSchemaOrder()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("contacts.db"));
    testing::executeSql(file, QStringLiteral("CREATE TABLE \"My Contacts\" (Zeta TEXT, Alpha TEXT, \"Tel Home\" TEXT)"));
    testing::executeSql(file, QStringLiteral("CREATE VIEW Named AS SELECT Alpha FROM \"My Contacts\""));
    {
        // The inner scope ends this handle before removeDatabase below, so the connection is no
        // longer in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("listing"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QCOMPARE(listTablesAndViews(db), QStringList({"My Contacts", "Named"}));
        // Columns come back in declared order (Zeta before Alpha), not sorted, and names with
        // spaces are kept.
        QCOMPARE(listColumns(db, QStringLiteral("My Contacts")), QStringList({"Zeta", "Alpha", "Tel Home"}));
        QCOMPARE(listColumns(db, QStringLiteral("Named")), QStringList({"Alpha"}));
        QVERIFY(listColumns(db, QStringLiteral("Gone")).isEmpty());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("listing"));
}

QTEST_GUILESS_MAIN(ConnectionFormTest)
#include "tst_connectionform.moc"
