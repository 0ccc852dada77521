/*
 * Each fixture builds a fresh contacts table, opens a DatabaseConnection to it and points the user
 * settings of section Data at its columns, so a dialog later built on db() writes into it. On
 * PostgreSQL the table lives in a PostgresSchema the fixture owns. On SQLite it lives in a new
 * file under the environment's path. Tests seed rows with insert and read the outcome back through
 * dump, value or storedPicture.
 */
#pragma once

// A contacts table for the import tests, on SQLite or the test PostgreSQL server, mapped in
// section Data: ID (text key), First, Last (refuses "Bad"), Company, N1..N5, Pic. With
// notNullTexts every text column is NOT NULL DEFAULT '', but N5, whose default is "-" so that a
// test sees it left out.

#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/testsupport/TestDatabases.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

namespace kestrin::testing {

class ImportFixture {
public:
    // In the CREATE statement, %1 is the picture column's type, %2 the suffix of every text column
    // but N5, and %3 the suffix of N5; without notNullTexts both suffixes are empty and every
    // column is nullable.
    ImportFixture(TestEnvironment& env, bool postgres, bool notNullTexts = false)
    {
        const QString text = notNullTexts ? QStringLiteral(" NOT NULL DEFAULT ''") : QString();
        const QString number5 = notNullTexts ? QStringLiteral(" NOT NULL DEFAULT '-'") : QString();
        const QString create = QStringLiteral(
                                   "CREATE TABLE Contacts (ID varchar(60) PRIMARY KEY, First varchar(100)%2, "
                                   "Last varchar(100)%2 CHECK (Last <> 'Bad'), Company varchar(100)%2, N1 varchar(30)%2, "
                                   "N2 varchar(30)%2, N3 varchar(30)%2, N4 varchar(30)%2, N5 varchar(30)%3, Pic %1)")
                                   .arg(postgres ? QStringLiteral("bytea") : QStringLiteral("BLOB"), text, number5);
        if (postgres) {
            m_schema = std::make_unique<PostgresSchema>();
            // exec returns an error text, and the test stops here unless that text is empty.
            QCOMPARE(m_schema->exec(create), QString());
            m_connection.Open(m_schema->uri());
            QSqlQuery query(db());
            // The unquoted CREATE folds the name to lower case in PostgreSQL, so the mapped table
            // is the current schema plus "contacts"; a schema s gives s.contacts.
            QVERIFY(query.exec(QStringLiteral("SELECT current_schema()")) && query.next());
            m_table = query.value(0).toString() + QStringLiteral(".contacts");
        } else {
            // The static counter gives each SQLite fixture of the process its own file:
            // contacts1.db, then contacts2.db and so on.
            m_file = env.path(QStringLiteral("contacts%1.db").arg(++s_files));
            executeSql(m_file, create);
            m_connection.Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + m_file);
            m_table = QStringLiteral("Contacts");
        }
        // These settings name the table and the columns an import writes to; a later call to map
        // overrides a single one of them.
        map(QStringLiteral("DBTable"), m_table);
        map(QStringLiteral("PrimKey"), QStringLiteral("ID"));
        map(QStringLiteral("FirstName"), QStringLiteral("First"));
        map(QStringLiteral("LastName"), QStringLiteral("Last"));
        map(QStringLiteral("ExtraField"), QStringLiteral("Company"));
        map(QStringLiteral("Picture"), QStringLiteral("Pic"));
        for (int i = 1; i <= 5; ++i)
            map(QStringLiteral("Number%1").arg(i), QStringLiteral("N%1").arg(i));
    }

    // Stores one setting of section Data; map("Number1", "N1") sends the first number to column
    // N1.
    static void map(const QString& name, const QString& column) { SaveUserSetting(QStringLiteral("Data"), name, column); }

    // The picture column of the row with that ID of table Contacts; "<none>" without such a row.
    static QByteArray storedPicture(const QSqlDatabase& db, const QString& key)
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT Pic FROM Contacts WHERE ID = ?"));
        query.addBindValue(key);
        // The sentinel keeps a missing row apart from a row whose Pic is NULL, which reads as a
        // null array.
        return query.exec() && query.next() ? query.value(0).toByteArray() : QByteArray("<none>");
    }

    // Maps an SQLite file's table Contacts with the columns ID, First, Last, the extra column,
    // Num1..Num5 and Pic.
    static void mapSqliteContacts(const QString& file, const QString& extraColumn)
    {
        // Unlike the constructor, this creates nothing: the file must already hold a matching
        // table.
        map(QStringLiteral("ConnectString"), QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file);
        map(QStringLiteral("DBTable"), QStringLiteral("Contacts"));
        map(QStringLiteral("PrimKey"), QStringLiteral("ID"));
        map(QStringLiteral("FirstName"), QStringLiteral("First"));
        map(QStringLiteral("LastName"), QStringLiteral("Last"));
        map(QStringLiteral("ExtraField"), extraColumn);
        map(QStringLiteral("Picture"), QStringLiteral("Pic"));
        for (int i = 1; i <= 5; ++i)
            map(QStringLiteral("Number%1").arg(i), QStringLiteral("Num%1").arg(i));
    }

    // Company and N2..N4 are written as empty texts and Pic is left out. A last name of "Bad"
    // breaks the CHECK, and the failed exec stops the test with the driver's error text.
    void insert(const QString& key, const QString& first, const QString& last, const QString& number1 = {},
                const QString& number5 = {})
    {
        QSqlQuery query(db());
        QVERIFY(query.prepare(QStringLiteral("INSERT INTO %1 (ID, First, Last, Company, N1, N2, N3, N4, N5) "
                                             "VALUES (?, ?, ?, '', ?, '', '', '', ?)")
                                  .arg(m_table)));
        for (const QString& value : {key, first, last, number1, number5})
            query.addBindValue(value);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }

    // Every row as "key|first|last|company|n1|n2|n3|n4|n5|picture bytes", sorted; a key in
    // braces (a new GUID) reads "new".
    QStringList dump(QSqlDatabase reader = {}) const
    {
        QStringList rows;
        // reader lets a test read through a second connection. The final sort makes the result
        // independent of the order the database returns rows in.
        QSqlQuery query(reader.isValid() ? reader : db());
        query.exec(QStringLiteral("SELECT ID, First, Last, Company, N1, N2, N3, N4, N5, Pic FROM ") + m_table);
        while (query.next()) {
            QStringList fields;
            const QString key = query.value(0).toString();
            fields << (key.startsWith(u'{') ? QStringLiteral("new") : key);
            for (int i = 1; i <= 8; ++i)
                fields << query.value(i).toString();
            // The picture shows only as NULL or as its byte count, so tests compare no bytes.
            fields << (query.value(9).isNull() ? QStringLiteral("NULL") : QString::number(query.value(9).toByteArray().size()));
            rows << fields.join(u'|');
        }
        rows.sort();
        return rows;
    }
    // One column of the row with that key in the mapped table, or an invalid QVariant when the
    // query fails or finds no row. The column name is pasted into the SQL as given.
    QVariant value(const QString& key, const QString& column) const
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?").arg(column, m_table));
        query.addBindValue(key);
        return query.exec() && query.next() ? query.value(0) : QVariant();
    }
    QSqlDatabase db() const { return m_connection.database(); }
    QString file() const { return m_file; }

private:
    // Shared by all fixtures of the process and never reset, so file names never repeat across
    // test functions.
    static inline int s_files = 0;
    std::unique_ptr<PostgresSchema> m_schema;
    DatabaseConnection m_connection;
    QString m_table;
    QString m_file;
};

} // namespace kestrin::testing

// QSKIP returns from the calling test function. A PostgreSQL data row therefore ends here when no
// server is available, while SQLite rows always go on.
#define SKIP_WITHOUT_POSTGRES(postgres)                                                                      \
    if ((postgres) && !kestrin::testing::postgresAvailable())                                               \
    QSKIP("no test PostgreSQL server (scripts/test starts one)")
