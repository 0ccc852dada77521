/*
 * Exercises ContactTable against real tables on SQLite and, when a test server is reachable,
 * PostgreSQL. ContactsFixture creates the Contacts table with a chosen key type, opens a
 * connection and writes the column mapping into the user section Data. A ContactTable made
 * afterwards reads that mapping, and rows() reads the table back directly for comparison. Tests
 * cover key matching, new-row keys, pictures, unmapped and unknown names, refused values and
 * partial deletes.
 */
#include "contactmanager/core/ContactTable.h"

#include "common/Error.h"
#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/testsupport/TestDatabases.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace kestrin;
using namespace kestrin::contacts;

namespace {

// A contacts table on SQLite or on the test PostgreSQL server, mapped in section Data.
class ContactsFixture {
public:
    // keyType is spliced in as the ID column's type. Num2 is an integer column, so a text written
    // to Number2 can be refused.
    ContactsFixture(testing::TestEnvironment& env, bool postgres, const QString& keyType)
        : m_postgres(postgres)
    {
        const QString blob = postgres ? QStringLiteral("bytea") : QStringLiteral("BLOB");
        const QString create = QStringLiteral("CREATE TABLE Contacts (ID %1, First varchar(100), Last varchar(100), "
                                              "Num1 varchar(30), Num2 integer, Pic %2)")
                                   .arg(keyType, blob);
        if (postgres) {
            m_schema = std::make_unique<testing::PostgresSchema>();
            // exec returns the error text; an empty string means the statement ran.
            QCOMPARE(m_schema->exec(create), QString());
            m_connection.Open(m_schema->uri());
            QSqlQuery query(m_connection.database());
            QVERIFY(query.exec("SELECT current_schema()") && query.next());
            // The table is named with the current schema ahead of it, lower-cased as PostgreSQL
            // stores unquoted names, so the mapping reaches this fixture's own table.
            m_table = query.value(0).toString() + QStringLiteral(".contacts");
        } else {
            // The counter gives each fixture a new file, so rows never carry over between rows of
            // a test.
            const QString file = env.path(QStringLiteral("contacts%1.db").arg(++s_files));
            testing::executeSql(file, create);
            m_connection.Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file);
            m_table = QStringLiteral("Contacts");
        }
        // ExtraField and Number3 to Number5 are mapped to "", leaving those fields unmapped;
        // Number2 points at the integer column.
        map(QStringLiteral("DBTable"), m_table);
        map(QStringLiteral("PrimKey"), QStringLiteral("ID"));
        map(QStringLiteral("FirstName"), QStringLiteral("First"));
        map(QStringLiteral("LastName"), QStringLiteral("Last"));
        map(QStringLiteral("ExtraField"), QString());
        map(QStringLiteral("Picture"), QStringLiteral("Pic"));
        map(QStringLiteral("Number1"), QStringLiteral("Num1"));
        map(QStringLiteral("Number2"), QStringLiteral("Num2"));
        for (int i = 3; i <= 5; ++i)
            map(QStringLiteral("Number%1").arg(i), QString());
    }

    // The setting is stored for the user and read by a ContactTable at its first use, so tests
    // change a mapping before calling table().
    static void map(const QString& name, const QString& column) { SaveUserSetting(QStringLiteral("Data"), name, column); }

    // Values are bound in order. A failed prepare or exec fails the test with the driver's
    // message.
    void exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(db());
        QVERIFY2(query.prepare(sql), qPrintable(query.lastError().text()));
        for (const QVariant& value : values)
            query.addBindValue(value);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
    // "key:last" of every row, sorted.
    QStringList rows()
    {
        QStringList result;
        QSqlQuery query(db());
        // No error check here: a failing query just gives an empty list.
        query.exec(QStringLiteral("SELECT ID, Last FROM ") + m_table);
        while (query.next())
            result << query.value(0).toString() + u':' + query.value(1).toString();
        // Sorted so comparisons do not depend on the order the database returns rows in.
        result.sort();
        return result;
    }
    QSqlDatabase db() const { return m_connection.database(); }
    // Each call builds a fresh ContactTable, which checks the mapping as it is at that moment.
    ContactTable table() const { return ContactTable(db()); }

private:
    static inline int s_files = 0;
    bool m_postgres;
    std::unique_ptr<testing::PostgresSchema> m_schema;
    DatabaseConnection m_connection;
    QString m_table;
};

// Only the last name and Number1 are set; every other text stays empty.
ContactRow rowWithLast(const QString& last)
{
    ContactRow row;
    row.texts[LastNameField] = last;
    row.texts[Number1Field] = QStringLiteral("030");
    return row;
}

// Returns the description of a thrown Error, or "" when nothing was thrown; other exception types
// pass through.
QString errorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Error& error) {
        return error.info().description;
    }
    return {};
}

// Expands to a bare if statement, so PostgreSQL rows are skipped when no test server is running.
#define SKIP_WITHOUT_POSTGRES(postgres)                                                                      \
    if ((postgres) && !testing::postgresAvailable())                                                        \
    QSKIP("no test PostgreSQL server (scripts/test starts one)")

} // namespace

class ContactTableTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests; it also records message boxes, which failingRowIsKeptAndTheOthersGo
    // reads.
    testing::TestEnvironment m_env;

    static void addBackendColumn() { QTest::addColumn<bool>("postgres"); }

private slots:
    void keysTouchOnlyTheirRow_data()
    {
        addBackendColumn();
        QTest::addColumn<QString>("keyType");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("found"); // key of the row the target finds, "" for none

        // Every row is added once per backend, with the backend in its name.
        for (const bool postgres : {false, true}) {
            const char* backend = postgres ? "postgres: " : "sqlite: ";
            // "0049" and "49" sit side by side, so any comparison that treated text keys as
            // numbers would find two rows.
            const QStringList textKeys{"O'Brien", "x", "0049", "49", "{A}"};
            QTest::addRow("%stext key with a quote", backend) << postgres << "varchar(40)" << textKeys << "O'Brien" << "O'Brien";
            // The condition-like text is bound as one value; no key equals it, so nothing is
            // found, the update throws and remove deletes nothing.
            QTest::addRow("%sinjection finds nothing", backend) << postgres << "varchar(40)" << textKeys << "x' OR '1'='1" << "";
            QTest::addRow("%s0049 beside 49", backend) << postgres << "varchar(40)" << textKeys << "0049" << "0049";
            QTest::addRow("%s49 beside 0049", backend) << postgres << "varchar(40)" << textKeys << "49" << "49";
            const QStringList numberKeys{"12", "13", "120"};
            QTest::addRow("%sinteger key as text", backend) << postgres << "integer" << numberKeys << "12" << "12";
            // "abc" does not convert to the integer key type, so it finds no row.
            QTest::addRow("%sno number on an integer key", backend) << postgres << "integer" << numberKeys << "abc" << "";
            QTest::addRow("%sunknown key", backend) << postgres << "integer" << numberKeys << "14" << "";
        }
    }
    void keysTouchOnlyTheirRow()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, keyType);
        QFETCH(QStringList, keys);
        QFETCH(QString, target);
        QFETCH(QString, found);
        SKIP_WITHOUT_POSTGRES(postgres);
        ContactsFixture fixture(m_env, postgres, keyType);
        QStringList expected;
        for (const QString& key : keys) {
            fixture.exec("INSERT INTO contacts (ID, Last) VALUES (?, ?)",
                         {keyType == "integer" ? QVariant(key.toInt()) : QVariant(key), "L" + key});
            expected << key + ":L" + key;
        }
        expected.sort();
        ContactTable table = fixture.table();

        const std::optional<ContactRow> row = table.readOne(target);
        QCOMPARE(row ? row->key.toString() : QString(), found);
        if (row)
            QCOMPARE(row->texts[LastNameField], "L" + found);

        const QString updateError = errorOf([&] { table.update(target, rowWithLast("changed"), std::nullopt); });
        // update throws exactly when the target finds no row.
        QCOMPARE(updateError.isEmpty(), !found.isEmpty());
        QStringList afterUpdate = expected;
        // The found row's entry is swapped for its new last name, then the list is re-sorted.
        if (!found.isEmpty())
            afterUpdate.replace(afterUpdate.indexOf(found + ":L" + found), found + ":changed");
        afterUpdate.sort();
        QCOMPARE(fixture.rows(), afterUpdate);

        const QList<QVariant> removed = table.remove({target});
        QCOMPARE(removed.size(), found.isEmpty() ? 0 : 1);
        QCOMPARE(fixture.rows().size(), keys.size() - removed.size());
    }

    void newRowKeys_data()
    {
        addBackendColumn();
        QTest::addColumn<QString>("keyType");
        QTest::addColumn<bool>("guid");
        QTest::addColumn<QString>("given"); // "": the key rule decides
        for (const bool postgres : {false, true}) {
            const char* backend = postgres ? "postgres: " : "sqlite: ";
            // Both types make the database choose the key: serial on PostgreSQL, a rowid alias on
            // SQLite.
            const char* numericKey = postgres ? "serial PRIMARY KEY" : "INTEGER PRIMARY KEY";
            QTest::addRow("%stext key gets a GUID", backend) << postgres << "varchar(40)" << true << "";
            QTest::addRow("%snumeric key is the database's", backend) << postgres << numericKey << false << "";
            QTest::addRow("%sgiven text key", backend) << postgres << "varchar(40)" << false << "anna.b";
            QTest::addRow("%sgiven numeric key", backend) << postgres << numericKey << false << "42";
        }
    }
    void newRowKeys()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, keyType);
        QFETCH(bool, guid);
        QFETCH(QString, given);
        SKIP_WITHOUT_POSTGRES(postgres);
        ContactsFixture fixture(m_env, postgres, keyType);
        ContactTable table = fixture.table();
        // QByteArray() is a null array, so the picture is stored as NULL and read back empty.
        const QVariant key = table.insert(rowWithLast("Lee"), QByteArray(),
                                          given.isEmpty() ? std::nullopt : std::make_optional<QVariant>(given));
        if (!given.isEmpty()) {
            QCOMPARE(key.toString(), given);
        } else if (guid) {
            QVERIFY(key.toString().startsWith(u'{'));
        } else if (key.isNull()) {
            // A driver that cannot tell the database's key: the caller reloads.
            QCOMPARE(fixture.rows().size(), 1);
            return;
        }
        const std::optional<ContactRow> row = table.readOne(key);
        QVERIFY(row);
        QCOMPARE(row->texts[LastNameField], QString("Lee"));
        QCOMPARE(row->texts[Number1Field], QString("030"));
        QCOMPARE(table.readPicture(key), QByteArray());
    }

    void picturesRoundTrip_data()
    {
        addBackendColumn();
        QTest::addColumn<int>("size");
        for (const bool postgres : {false, true}) {
            for (const int size : {1, 10000, 300000})
                QTest::addRow("%s%d bytes", postgres ? "postgres: " : "sqlite: ", size) << postgres << size;
        }
    }
    void picturesRoundTrip()
    {
        QFETCH(bool, postgres);
        QFETCH(int, size);
        SKIP_WITHOUT_POSTGRES(postgres);
        ContactsFixture fixture(m_env, postgres, "varchar(40)");
        ContactTable table = fixture.table();
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + 3);
        const QVariant key = table.insert(rowWithLast("P"), bytes);
        QCOMPARE(table.readPicture(key), bytes);
        // An empty picture is no picture: stored as NULL.
        table.update(key, rowWithLast("P"), QByteArray());
        QSqlQuery query(fixture.db());
        // The fixture holds only this one row, so a count of 1 is its NULL picture.
        QVERIFY(query.exec("SELECT COUNT(*) FROM contacts WHERE Pic IS NULL") && query.next());
        QCOMPARE(query.value(0).toInt(), 1);
        // Leaving the picture alone keeps it.
        table.update(key, rowWithLast("P"), bytes);
        table.update(key, rowWithLast("Q"), std::nullopt);
        QCOMPARE(table.readPicture(key), bytes);
    }

    void unmappedFieldsStayOutOfStatements()
    {
        ContactsFixture fixture(m_env, false, "TEXT");
        // The table has no such columns; unmapped they are never named.
        ContactsFixture::map("Picture", QString());
        ContactsFixture::map("Number2", QString());
        // After the rename, any statement that names Pic would fail, so passing shows the unmapped
        // picture column is never named.
        fixture.exec("ALTER TABLE Contacts RENAME COLUMN Pic TO Gone");
        ContactTable table = fixture.table();
        // The picture bytes are dropped because no picture column is mapped, and readPicture gives
        // empty.
        const QVariant key = table.insert(rowWithLast("Lee"), QByteArray("ignored"));
        table.update(key, rowWithLast("Lim"), QByteArray("ignored"));
        QCOMPARE(table.readAll().size(), 1);
        QCOMPARE(table.readAll().first().texts[LastNameField], QString("Lim"));
        QCOMPARE(table.readPicture(key), QByteArray());
    }

    void namesTheSchemaLacksRunNoSql_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        // Each value holds SQL text the schema has no name for; the error must quote it as
        // written.
        QTest::newRow("table with a condition") << "DBTable" << "Contacts WHERE 1=1 --" << "Contacts WHERE 1=1 --";
        QTest::newRow("unknown column") << "FirstName" << "Vorname" << "Vorname";
        QTest::newRow("column with SQL") << "LastName" << "Last, ID" << "Last, ID";
    }
    void namesTheSchemaLacksRunNoSql()
    {
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(QString, named);
        ContactsFixture fixture(m_env, false, "TEXT");
        fixture.exec("INSERT INTO Contacts (ID, Last) VALUES ('a', 'A')");
        ContactsFixture::map(setting, value);
        ContactTable table = fixture.table();
        // The same instance throws on each of the three calls, because a failed check is repeated
        // at the next use.
        for (const QString& error : {errorOf([&] { table.readAll(); }), errorOf([&] { table.update("a", rowWithLast("B"), std::nullopt); }),
                                     errorOf([&] { table.insert(rowWithLast("B"), std::nullopt); })})
            QVERIFY2(error.contains(named), qPrintable(error));
        // The table still holds only its first row, so no statement ran.
        QCOMPARE(fixture.rows(), QStringList{"a:A"});
    }

    void refusedValueFailsTheSave()
    {
        SKIP_WITHOUT_POSTGRES(true);
        ContactsFixture fixture(m_env, true, "varchar(40)");
        fixture.exec("INSERT INTO contacts (ID, Last, Num2) VALUES ('a', 'A', 5)");
        ContactRow row = rowWithLast("B");
        // Number1Field + 1 is Number2, mapped to the integer column Num2; PostgreSQL refuses the
        // text, so the update throws and row a is unchanged.
        row.texts[Number1Field + 1] = "not a number";
        const QString error = errorOf([&] { fixture.table().update("a", row, std::nullopt); });
        QVERIFY(!error.isEmpty());
        QCOMPARE(fixture.rows(), QStringList{"a:A"});
    }

    void failingRowIsKeptAndTheOthersGo_data()
    {
        addBackendColumn();
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    // A row the database refuses to delete stays with one report; the rows after it still go.
    void failingRowIsKeptAndTheOthersGo()
    {
        QFETCH(bool, postgres);
        SKIP_WITHOUT_POSTGRES(postgres);
        ContactsFixture fixture(m_env, postgres, "varchar(40)");
        for (const char* key : {"a", "b", "c"})
            fixture.exec("INSERT INTO contacts (ID, Last) VALUES (?, 'x')", {key});
        QSqlQuery ddl(fixture.db());
        if (postgres) {
            // The trigger raises only for the row whose ID is 'b'.
            QVERIFY(ddl.exec("CREATE FUNCTION keep_b() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                             "IF OLD.ID = 'b' THEN RAISE EXCEPTION 'b is kept'; END IF; RETURN OLD; END $$"));
            QVERIFY(ddl.exec("CREATE TRIGGER keep_b BEFORE DELETE ON contacts FOR EACH ROW EXECUTE FUNCTION keep_b()"));
        } else {
            QVERIFY(ddl.exec("CREATE TRIGGER keep_b BEFORE DELETE ON Contacts WHEN old.ID = 'b' "
                             "BEGIN SELECT RAISE(ABORT, 'b is kept'); END"));
        }
        // Earlier tests' boxes are cleared so the count below covers only this remove.
        m_env.boxes().requests.clear();

        // The keys of the deleted rows come back in order: a and c, without b.
        QCOMPARE(fixture.table().remove({"a", "b", "c"}), (QList<QVariant>{"a", "c"}));
        QCOMPARE(fixture.rows(), QStringList{"b:x"});
        // The refused row gives exactly one report, and it carries the database's message.
        QCOMPARE(m_env.boxes().requests.size(), 1);
        QVERIFY2(m_env.boxes().requests.first().text.contains("b is kept"), qPrintable(m_env.boxes().requests.first().text));
    }

    void deleteOfManyIsOneTransaction()
    {
        ContactsFixture fixture(m_env, false, "TEXT");
        QList<QVariant> keys;
        QVERIFY(fixture.db().transaction());
        for (int i = 0; i < 500; ++i) {
            fixture.exec("INSERT INTO Contacts (ID, Last) VALUES (?, 'x')", {QString::number(i)});
            keys << QString::number(i);
        }
        QVERIFY(fixture.db().commit());
        // An extra key that matches no row; it must delete nothing and must not be counted.
        keys << "x' OR '1'='1";
        fixture.exec("INSERT INTO Contacts (ID, Last) VALUES ('keep', 'K')");
        const QList<QVariant> removed = fixture.table().remove(keys);
        // Only the 500 real keys are removed, and the unrelated "keep" row remains.
        QCOMPARE(removed.size(), 500);
        QCOMPARE(fixture.rows(), QStringList{"keep:K"});
    }
};

QTEST_GUILESS_MAIN(ContactTableTest)
#include "tst_contacttable.moc"
