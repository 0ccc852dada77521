/*
 * Tests LookupNumber end to end against a SQLite contacts file that each test builds from scratch.
 * The column mapping is saved as user settings under "Data", and FakeHost stands in for the
 * caller: it logs lines, hands out the database connection, records every number given to reverse
 * lookup, and returns a scripted reverse answer. Each test goes in this order: init creates the
 * tables, the test saves a mapping, inserts rows with addContact, then calls LookupNumber. The
 * checks cover the LookupResult fields, the host's log, the reverse queries, the connection state
 * afterwards and the message-box requests the environment records.
 */
#include "main/lookup/ContactTableMapping.h"
#include "main/lookup/LookupNumber.h"

#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace kestrin;

namespace {

using Values = QHash<QString, QString>;

// A host with the database as contact source and a scriptable reverse lookup.
struct FakeHost : LookupHost {
    // Defaults to the database source so LookupNumber consults the table; reverseAnswer swaps in
    // other sources.
    int source = DatabaseContactSource;
    bool reverse = true;
    bool reverseAnswer = false;
    QString reverseName;
    QString reverseExtra;
    // Tests check that this stays empty to prove reverse lookup was skipped after a database hit
    // or a thrown Error.
    QStringList reverseAsked;
    QStringList log;
    // The host owns the connection, so its State() after LookupNumber shows whether the lookup
    // closed it: closed after a hit or miss, still open after a refused mapping.
    DatabaseConnection connection;

    int contactSource() const override { return source; }
    bool reverseLookupEnabled() const override { return reverse; }
    void LogStr(const QString& line) override { log.append(line); }
    DatabaseConnection& ContactsConnection() override { return connection; }
    // The third out-parameter is left untouched. The return value is reverseAnswer as scripted,
    // whatever texts are set.
    bool QueryReversePlugin(QString& number, QString& name, QString&, QString& extra) override
    {
        reverseAsked.append(number);
        name = reverseName;
        extra = reverseExtra;
        return reverseAnswer;
    }
};

// Fills exactly three number columns: a missing or empty entry becomes a null QVariant, so {"",
// "030 123456"} leaves Tel-Private and Mobile NULL. The default picture is a null byte-array
// QVariant, which stores SQL NULL, and Company is always ACME.
void addContact(const QString& file, const QString& key, const QString& first, const QString& last,
                const QStringList& numbers, const QVariant& picture = QVariant(QMetaType(QMetaType::QByteArray)))
{
    QVariantList values{key, first, last, QStringLiteral("ACME"), picture};
    for (int i = 0; i < 3; ++i)
        values.append(i < numbers.size() && !numbers[i].isEmpty() ? QVariant(numbers[i]) : QVariant());
    testing::executeSql(file,
            QStringLiteral("INSERT INTO \"My Contacts\" (ContactGUID, FirstName, LastName, Company, Picture, "
                           "\"Tel-Private\", TelCompany, Mobile) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            values);
}

// Writes only the given keys, so a second call overrides single entries of an earlier full
// mapping, as keyFromNames and refusedMapping do.
void saveMapping(const Values& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        SaveUserSetting(QStringLiteral("Data"), it.key(), it.value());
}

// Snapshot of the temp folder's file names, used to prove that an empty or NULL picture writes no
// file.
QStringList tempFiles()
{
    return QDir(GetTempFolder()).entryList(QDir::Files);
}

} // namespace

class LookupNumberTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void mappingReadsDataSection();
    void databaseHit();
    void winner_data();
    void winner();
    void keyFromNames_data();
    void keyFromNames();
    void pictureFile_data();
    void pictureFile();
    void refusedMapping_data();
    void refusedMapping();
    void nextLookupSeesChanges();
    void noMappingFindsNobody();
    void numberWithoutDigitsOnlyAsksReverse();
    void reverseAnswer_data();
    void reverseAnswer();
    void failedOpenReportsOnce();

private:
    // The mapping of the fixture table, spelt in other cases than the schema.
    Values standardMapping() const;

    // Recreated in init. mappingReadsDataSection relies on this to start with no saved mapping.
    std::unique_ptr<testing::TestEnvironment> m_env;
    std::unique_ptr<FakeHost> m_host;
    QString m_file;
};

void LookupNumberTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_host = std::make_unique<FakeHost>();
    m_file = m_env->path(QStringLiteral("contacts.db"));
    // The table name has a space and one column has a hyphen, so both need quoting here.
    // standardMapping spells them in other cases to show that the lookup matches names regardless
    // of case.
    testing::executeSql(m_file, QStringLiteral("CREATE TABLE \"My Contacts\" (ContactGUID TEXT, FirstName TEXT, LastName TEXT, "
                                   "Company TEXT, Picture BLOB, \"Tel-Private\" TEXT, TelCompany TEXT, Mobile TEXT)"));
    // A second real table gives the injection row in refusedMapping_data a valid table name at its
    // start, so it cannot be refused merely for naming an unknown table.
    testing::executeSql(m_file, QStringLiteral("CREATE TABLE Contacts (Id INTEGER)"));
}

void LookupNumberTest::cleanup()
{
    m_host.reset();
    m_env.reset();
}

Values LookupNumberTest::standardMapping() const
{
    // Data Source names the per-test file, and Number1 to Number3 map onto the three phone columns
    // in that order.
    return {{"ConnectString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + m_file},
            {"DBTable", "my contacts"},
            {"PrimKey", "contactguid"},
            {"FirstName", "FirstName"},
            {"LastName", "LastName"},
            {"ExtraField", "Company"},
            {"Picture", "Picture"},
            {"Number1", "tel-private"},
            {"Number2", "TelCompany"},
            {"Number3", "Mobile"}};
}

void LookupNumberTest::mappingReadsDataSection()
{
    // With nothing saved, connection, table and key are empty, while captions have defaults.
    // CaptionNumber[4] reading "Number 5" shows at least five number slots.
    ContactTableMapping mapping = ContactTableMapping::read();
    QVERIFY(mapping.ConnectString.isEmpty() && mapping.DBTable.isEmpty() && mapping.PrimKey.isEmpty());
    QCOMPARE(mapping.CaptionFirstName, QStringLiteral("First Name"));
    QCOMPARE(mapping.CaptionNumber[4], QStringLiteral("Number 5"));

    // A saved empty caption stays empty instead of falling back to its default, and an unsaved
    // caption such as the last-name one keeps its default.
    saveMapping({{"CaptionFirstName", ""}, {"Number3", "Mobile"}, {"CaptionNumber3", "Handy"}});
    mapping = ContactTableMapping::read();
    QCOMPARE(mapping.CaptionFirstName, QString());
    QCOMPARE(mapping.CaptionLastName, QStringLiteral("Last Name"));
    QVERIFY(mapping.Number[0].isEmpty());
    QCOMPARE(mapping.Number[2], QStringLiteral("Mobile"));
    QCOMPARE(mapping.CaptionNumber[2], QStringLiteral("Handy"));
}

void LookupNumberTest::databaseHit()
{
    saveMapping(standardMapping());
    addContact(m_file, "{g1}", "Ann", "Lee", {"+49 30 123456"});

    // The dialled 030123456 matches the stored "+49 30 123456". The result carries the stored
    // text, the row's key, first and last name joined by a space, and Company as extra.
    const LookupResult result = LookupNumber(QStringLiteral("030123456"), *m_host);
    QVERIFY(result.found);
    QCOMPARE(result.number, QStringLiteral("+49 30 123456"));
    QCOMPARE(result.guid, QStringLiteral("{g1}"));
    QCOMPARE(result.name, QStringLiteral("Ann Lee"));
    QCOMPARE(result.extra, QStringLiteral("ACME"));
    // Exactly one log line per database hit, and no reverse query or message box follows it.
    QCOMPARE(m_host->log, QStringList{"Found contact in Database for +49 30 123456: Ann Lee"});
    QVERIFY(m_host->reverseAsked.isEmpty());
    QCOMPARE(m_host->connection.State(), DatabaseConnection::adStateClosed);
    QVERIFY(m_env->boxes().requests.isEmpty());
}

// Rows added in winner: g3 has "030 123456" in TelCompany, g0 "030 1234567" (another line), g9
// "030123456" and g2 "+49 30 123456" both in Tel-Private. In row one, g9 and g2 hit in the first
// column and "{g2}" sorts before "{g9}". In row two only TelCompany is mapped, so g3 wins with its
// own stored text.
void LookupNumberTest::winner_data()
{
    QTest::addColumn<QStringList>("numberColumns"); // Number1, Number2, ...
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QString>("number");
    QTest::newRow("first column wins, then the smaller key")
        << QStringList{"Tel-Private", "TelCompany", "Mobile"} << "{g2}" << "+49 30 123456";
    QTest::newRow("unmapped first column: the hit's own text")
        << QStringList{"", "TelCompany"} << "{g3}" << "030 123456";
}

void LookupNumberTest::winner()
{
    QFETCH(QStringList, numberColumns);
    QFETCH(QString, guid);
    QFETCH(QString, number);
    Values mapping = standardMapping();
    // value(i) yields an empty string past the list's end, so a two-entry list also unmaps
    // Number3.
    for (int i = 0; i < 3; ++i)
        mapping[QStringLiteral("Number%1").arg(i + 1)] = numberColumns.value(i);
    saveMapping(mapping);
    addContact(m_file, "{g3}", "C", "Three", {"", "030 123456"});
    addContact(m_file, "{g0}", "Z", "Other line", {"030 1234567"});
    addContact(m_file, "{g9}", "B", "Nine", {"030123456"});
    addContact(m_file, "{g2}", "A", "Two", {"+49 30 123456"});

    const LookupResult result = LookupNumber(QStringLiteral("030123456"), *m_host);
    QVERIFY(result.found);
    QCOMPARE(result.guid, guid);
    QCOMPARE(result.number, number);
}

// With PrimKey unmapped, the key is first name, last name and extra joined by commas, with empty
// parts for unmapped fields. The name then drops the missing first name without a leading space.
void LookupNumberTest::keyFromNames_data()
{
    QTest::addColumn<Values>("unmapped");
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QString>("name");
    QTest::newRow("all names") << Values{{"PrimKey", ""}} << "Ann,Lee,ACME" << "Ann Lee";
    QTest::newRow("last name only")
        << Values{{"PrimKey", ""}, {"FirstName", ""}, {"ExtraField", ""}} << ",Lee," << "Lee";
}

void LookupNumberTest::keyFromNames()
{
    QFETCH(Values, unmapped);
    QFETCH(QString, guid);
    QFETCH(QString, name);
    saveMapping(standardMapping());
    saveMapping(unmapped);
    // The explicit length keeps the embedded zero byte. The picture must still reach a file when
    // no key column is mapped.
    const QByteArray picture("\x89PNG\0\x01", 6);
    addContact(m_file, "{g1}", "Ann", "Lee", {"0301234"}, picture);

    const LookupResult result = LookupNumber(QStringLiteral("0301234"), *m_host);
    QVERIFY(result.found);
    QCOMPARE(result.guid, guid);
    QCOMPARE(result.name, name);
    QFile file(result.imageFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), picture);
}

void LookupNumberTest::pictureFile_data()
{
    QTest::addColumn<QVariant>("picture");
    // Binary bytes, including zero, CR and LF, must reach the file unchanged.
    QTest::newRow("bytes") << QVariant(QByteArray("\0\x01\xff\r\n", 5));
    QTest::newRow("NULL") << QVariant(QMetaType(QMetaType::QByteArray));
    QTest::newRow("empty") << QVariant(QByteArray(""));
}

void LookupNumberTest::pictureFile()
{
    QFETCH(QVariant, picture);
    saveMapping(standardMapping());
    addContact(m_file, "{g1}", "Ann", "Lee", {"12345"}, picture);
    const QStringList before = tempFiles();

    const LookupResult result = LookupNumber(QStringLiteral("12345"), *m_host);
    QVERIFY(result.found);
    const QByteArray bytes = picture.toByteArray();
    // toByteArray() of the NULL row is empty too, so NULL and empty both expect no image path and
    // an unchanged temp folder.
    if (bytes.isEmpty()) {
        QCOMPARE(result.imageFile, QString());
        QCOMPARE(tempFiles(), before);
    } else {
        QVERIFY(result.imageFile.startsWith(GetTempFolder()));
        QFile file(result.imageFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }
}

void LookupNumberTest::refusedMapping_data()
{
    QTest::addColumn<Values>("change");
    // Each row overrides one entry of standardMapping with a name missing from the schema or
    // carrying SQL. The last row leaves no number column at all.
    QTest::newRow("SQL in the table name") << Values{{"DBTable", "Contacts WHERE 1=1 --"}};
    QTest::newRow("unknown table") << Values{{"DBTable", "People"}};
    QTest::newRow("unknown number column") << Values{{"Number2", "Fax"}};
    QTest::newRow("SQL in a column name") << Values{{"Number1", "1 OR 1=1"}};
    QTest::newRow("unknown picture column") << Values{{"Picture", "Photo"}};
    QTest::newRow("no number column") << Values{{"Number1", ""}, {"Number2", ""}, {"Number3", ""}};
}

void LookupNumberTest::refusedMapping()
{
    QFETCH(Values, change);
    saveMapping(standardMapping());
    saveMapping(change);
    addContact(m_file, "{g1}", "Ann", "Lee", {"030 999"});

    // A refused mapping throws Error instead of returning a result.
    QVERIFY_THROWS_EXCEPTION(Error, LookupNumber(QStringLiteral("0301234"), *m_host));
    // The error is the caller's to report; the connection stays for the next lookup.
    QVERIFY(m_env->boxes().requests.isEmpty());
    QVERIFY(m_host->reverseAsked.isEmpty());
    QCOMPARE(m_host->connection.State(), DatabaseConnection::adStateOpen);
}

void LookupNumberTest::nextLookupSeesChanges()
{
    saveMapping(standardMapping());
    // Reverse lookup is off so the first miss stays a miss. The row inserted afterwards is then
    // found by the second call on the same host.
    m_host->reverse = false;
    QVERIFY(!LookupNumber(QStringLiteral("030123456"), *m_host).found);
    addContact(m_file, "{g1}", "Ann", "Lee", {"030 123456"});
    QVERIFY(LookupNumber(QStringLiteral("030123456"), *m_host).found);
}

void LookupNumberTest::noMappingFindsNobody()
{
    // With no mapping saved, the lookup misses quietly: no message box, the dialled text comes
    // back unchanged as number, and reverse lookup is asked.
    addContact(m_file, "{g1}", "Ann", "Lee", {"12345"});
    const LookupResult result = LookupNumber(QStringLiteral("12345"), *m_host);
    QVERIFY(!result.found);
    QCOMPARE(result.number, QStringLiteral("12345"));
    QCOMPARE(m_host->reverseAsked, QStringList{"12345"});
    QVERIFY(m_env->boxes().requests.isEmpty());
}

void LookupNumberTest::numberWithoutDigitsOnlyAsksReverse()
{
    Values mapping = standardMapping();
    // The file named here does not exist, yet no box appears. A number without digits therefore
    // never opens the database and only goes to reverse lookup, unlike the same missing file in
    // failedOpenReportsOnce.
    mapping["ConnectString"] = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + m_env->path("missing.db");
    saveMapping(mapping);
    const LookupResult result = LookupNumber(QStringLiteral("anonymous"), *m_host);
    QVERIFY(!result.found);
    QCOMPARE(m_host->reverseAsked, QStringList{"anonymous"});
    QVERIFY(m_env->boxes().requests.isEmpty());
}

void LookupNumberTest::reverseAnswer_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("log");
    // The log line joins name and extra with a space. Reverse lookup runs even with no contact
    // source. A true answer with empty texts counts as not found and logs nothing.
    QTest::newRow("answer with a name") << int(DatabaseContactSource) << true << "Ann Lee" << true
                                        << QStringList{"Found contact by reverse lookup for 030123456: Ann Lee Berlin"};
    QTest::newRow("no contact source") << int(NoContactSource) << true << "Ann Lee" << true
                                       << QStringList{"Found contact by reverse lookup for 030123456: Ann Lee Berlin"};
    QTest::newRow("true with empty texts") << int(DatabaseContactSource) << true << "" << false << QStringList();
    QTest::newRow("no answer") << int(OutlookContactSource) << false << "Ann Lee" << false << QStringList();
}

void LookupNumberTest::reverseAnswer()
{
    QFETCH(int, source);
    QFETCH(bool, answer);
    QFETCH(QString, name);
    QFETCH(bool, found);
    QFETCH(QStringList, log);
    saveMapping(standardMapping());
    m_host->source = source;
    m_host->reverseAnswer = answer;
    m_host->reverseName = name;
    // Extra is empty exactly when the name is, so the "true with empty texts" row has both texts
    // empty.
    m_host->reverseExtra = name.isEmpty() ? QString() : QStringLiteral("Berlin");

    const LookupResult result = LookupNumber(QStringLiteral("030123456"), *m_host);
    QCOMPARE(result.found, found);
    QCOMPARE(m_host->reverseAsked, QStringList{"030123456"});
    QCOMPARE(m_host->log, log);
    // The connection is closed afterwards in every row, whatever the source.
    QCOMPARE(m_host->connection.State(), DatabaseConnection::adStateClosed);
}

void LookupNumberTest::failedOpenReportsOnce()
{
    Values mapping = standardMapping();
    mapping["ConnectString"] = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + m_env->path("missing.db")
        + ";Jet OLEDB:Database Password=Secret42";
    saveMapping(mapping);

    // When the database cannot be opened, reverse lookup is not asked and exactly one message box
    // reports it.
    const LookupResult result = LookupNumber(QStringLiteral("030123456"), *m_host);
    QVERIFY(!result.found);
    QVERIFY(m_host->reverseAsked.isEmpty());
    QCOMPARE(m_env->boxes().requests.size(), 1);
    const QString report = m_env->boxes().requests.first().text;
    QVERIFY2(report.startsWith(QStringLiteral("Unable to open database: ")), qPrintable(report));
    // The report must not reveal the password from the connection string.
    QVERIFY(!report.contains(QStringLiteral("Secret42")));
}

QTEST_GUILESS_MAIN(LookupNumberTest)
#include "tst_lookupnumber.moc"
