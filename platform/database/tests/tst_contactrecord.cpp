#include "platform/database/ContactRecord.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/testsupport/TestDatabases.h"

#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"

#include <QSqlQuery>
#include <QTest>

using namespace kestrin;

namespace {

QString errorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const kestrin::Error& e) {
        return e.info().description;
    }
    return {};
}

// The name column of the contact the key finds, "-" when none.
QString nameFound(const QSqlDatabase& db, const ContactKeyColumns& names, const QVariant& key)
{
    const std::optional<QSqlRecord> row = readContactByKey(db, names, key);
    return row ? row->value(QStringLiteral("Name")).toString() : QStringLiteral("-");
}

} // namespace

class ContactRecordTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keyBoundAsTheKeyColumnsType_data();
    void keyBoundAsTheKeyColumnsType();
    void namesAreCheckedAgainstTheSchema();
    void pictureOfAKey();
    void readerOfManyPicturesLeavesTheFileFreeBetweenReads();
    void postgresKeyThatIsNoNumberFindsNoRow();

private:
    testing::TestEnvironment m_env;
    DatabaseConnection m_connection;
};

void ContactRecordTest::initTestCase()
{
    const QString file = m_env.path("contacts.db");
    testing::executeSql(file, "CREATE TABLE Contacts (ContactGUID TEXT, Name TEXT, Picture BLOB)");
    testing::executeSql(file, "INSERT INTO Contacts VALUES ('7', 'Text seven', X'0102'), ('O''Brien{1}', 'Pat', NULL),"
                              " ('1 OR 1=1', 'Literal', NULL)");
    testing::executeSql(file, "CREATE TABLE Numbered (ID INTEGER, Name TEXT, Photo BLOB)");
    testing::executeSql(file, "INSERT INTO Numbered VALUES (7, 'Number seven', NULL), (5000000000, 'Big', X'03')");
    m_connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file);
}

void ContactRecordTest::cleanupTestCase()
{
    m_connection.Close();
}

void ContactRecordTest::keyBoundAsTheKeyColumnsType_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keyColumn");
    QTest::addColumn<QVariant>("key");
    QTest::addColumn<QString>("name");

    QTest::newRow("numeric key kept as text") << "Contacts" << "ContactGUID" << QVariant("7") << "Text seven";
    QTest::newRow("number given for a text key") << "Contacts" << "ContactGUID" << QVariant(7) << "Text seven";
    QTest::newRow("quote and braces") << "Contacts" << "ContactGUID" << QVariant("O'Brien{1}") << "Pat";
    QTest::newRow("SQL in a key is text") << "Contacts" << "ContactGUID" << QVariant("7' OR '1'='1") << "-";
    QTest::newRow("text that matches as typed") << "Contacts" << "ContactGUID" << QVariant("1 OR 1=1") << "Literal";
    QTest::newRow("text for a number key") << "Numbered" << "ID" << QVariant("7") << "Number seven";
    QTest::newRow("leading zeros") << "Numbered" << "ID" << QVariant("007") << "Number seven";
    QTest::newRow("beyond 32 bits") << "Numbered" << "ID" << QVariant("5000000000") << "Big";
    QTest::newRow("no number") << "Numbered" << "ID" << QVariant("abc") << "-";
    QTest::newRow("SQL after a number") << "Numbered" << "ID" << QVariant("7 OR 1=1") << "-";
    QTest::newRow("empty key") << "Contacts" << "ContactGUID" << QVariant("") << "-";
    QTest::newRow("no key column named") << "Contacts" << "" << QVariant("7") << "-";
    QTest::newRow("names in another case") << "contacts" << "contactguid" << QVariant("7") << "Text seven";
}

void ContactRecordTest::keyBoundAsTheKeyColumnsType()
{
    QFETCH(QString, table);
    QFETCH(QString, keyColumn);
    QFETCH(QVariant, key);
    QFETCH(QString, name);
    QCOMPARE(nameFound(m_connection.database(), {table, keyColumn, {}}, key), name);
}

void ContactRecordTest::namesAreCheckedAgainstTheSchema()
{
    const QSqlDatabase db = m_connection.database();
    QCOMPARE(errorOf([&] { readContactByKey(db, {"Contacts; DROP TABLE Numbered", "ContactGUID", {}}, "7"); }),
             "The database has no table \"Contacts; DROP TABLE Numbered\".");
    QCOMPARE(errorOf([&] { readContactByKey(db, {"Contacts", "ContactGUID=ContactGUID OR 1", {}}, "7"); }),
             "The table \"Contacts\" has no column \"ContactGUID=ContactGUID OR 1\".");
    QCOMPARE(errorOf([&] { readContactPicture(db, {"Contacts", "ContactGUID", "Picture FROM Numbered --"}, "7"); }),
             "The table \"Contacts\" has no column \"Picture FROM Numbered --\".");
    QVERIFY(db.tables().contains("Numbered"));
}

void ContactRecordTest::pictureOfAKey()
{
    const QSqlDatabase db = m_connection.database();
    QCOMPARE(readContactPicture(db, {"Contacts", "ContactGUID", "Picture"}, "7").toByteArray(), QByteArray("\x01\x02"));
    QCOMPARE(readContactPicture(db, {"Numbered", "ID", "Photo"}, "5000000000").toByteArray(), QByteArray("\x03"));
    // A NULL picture, an unknown key and an unmapped picture column give nothing.
    QVERIFY(readContactPicture(db, {"Contacts", "ContactGUID", "Picture"}, "O'Brien{1}").isNull());
    QVERIFY(readContactPicture(db, {"Contacts", "ContactGUID", "Picture"}, "8").isNull());
    QVERIFY(readContactPicture(db, {"Contacts", "ContactGUID", ""}, "7").isNull());
}

// Another program may write between two pictures the list paints.
void ContactRecordTest::readerOfManyPicturesLeavesTheFileFreeBetweenReads()
{
    ContactPictureReader reader(m_connection.database(), {"Contacts", "ContactGUID", "Picture"});
    QCOMPARE(reader.read("7").toByteArray(), QByteArray("\x01\x02"));
    testing::executeSql(m_env.path("contacts.db"), "UPDATE Contacts SET Picture = X'09' WHERE ContactGUID = '7'");
    QCOMPARE(reader.read("7").toByteArray(), QByteArray("\x09"));
    QVERIFY(reader.read("8").isNull());
    QVERIFY(reader.read("").isNull());
    testing::executeSql(m_env.path("contacts.db"), "UPDATE Contacts SET Picture = X'0102' WHERE ContactGUID = '7'");
}

// PostgreSQL refuses to compare an integer column with text that is no number; such a key
// must find nothing rather than fail.
void ContactRecordTest::postgresKeyThatIsNoNumberFindsNoRow()
{
    if (!testing::postgresAvailable())
        QSKIP("no test PostgreSQL server (scripts/test starts one)");
    testing::PostgresSchema schema;
    QCOMPARE(schema.exec("CREATE TABLE people (id integer, name varchar(40))"), QString());
    QCOMPARE(schema.exec("INSERT INTO people VALUES (7, 'Number seven')"), QString());
    DatabaseConnection connection;
    connection.Open(schema.uri());
    const QSqlDatabase db = connection.database();
    // The driver lists a table outside "public" under its schema's name.
    QString table;
    {
        QSqlQuery query(db);
        QVERIFY(query.exec("SELECT current_schema()") && query.next());
        table = query.value(0).toString() + ".people";
    }
    const std::optional<QSqlRecord> row = readContactByKey(db, {table, "id", {}}, "7");
    QVERIFY(row);
    QCOMPARE(row->value("name").toString(), "Number seven");
    QCOMPARE(errorOf([&] { QVERIFY(!readContactByKey(db, {table, "id", {}}, "abc")); }), QString());
}

QTEST_GUILESS_MAIN(ContactRecordTest)
#include "tst_contactrecord.moc"
