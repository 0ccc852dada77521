/*
 * Tests ImportRun on its own, without a window. The calls go begin, then write for each entry and
 * reject or rejectUnlisted for source errors, then commit or rollback; a run destroyed without
 * either leaves the table as it was. write looks for a row by the given CompareMode, then adds,
 * updates or leaves it alone according to the options, and reports which. The tests check
 * outcomes, counts, result text and details, the rows in ImportFixture's dump, the order in which
 * ImportOptions reach the registry, and SQLite's page cache after a run. Some cases are repeated
 * on PostgreSQL when a server is available.
 */
#include "ImportFixture.h"

#include "contactmanager/imports/ImportRun.h"

#include "common/Error.h"
#include "platform/registry/Registry.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

#include <tuple>

using namespace kestrin;
using namespace kestrin::contacts;
using kestrin::testing::ImportFixture;

namespace {

// The caption joins first and last name with a blank, so an empty first name gives a caption that
// starts with a blank. marker goes to the column after Number1, which the tests query as N2 to
// find the row that was written.
ImportEntry entryOf(const QString& first, const QString& last, const QString& number1, const QString& marker = {})
{
    ImportEntry entry;
    entry.caption = first + u' ' + last;
    entry.origin = QStringLiteral("line 1");
    entry.row.texts[FirstNameField] = first;
    entry.row.texts[LastNameField] = last;
    entry.row.texts[Number1Field] = number1;
    entry.row.texts[Number1Field + 1] = marker;
    // As the mail and chat clients: a matched row keeps its fifth number.
    entry.written.reset(Number5Field);
    return entry;
}

// UniqueKey stays at its default here; the compare mode is handed to ImportRun separately.
ImportOptions optionsOf(bool update, bool deleteAll)
{
    ImportOptions options;
    options.Update = update;
    options.DelAl = deleteAll;
    return options;
}

// The named values of a user key in creation order (the key's default value left out).
QStringList namedValues(const QString& key)
{
    QStringList names = registry::RegEnumValues(registry::Root::CurrentUser, key);
    names.removeAll(QString());
    return names;
}

} // namespace

class ImportRunTest : public QObject {
    Q_OBJECT

private:
    testing::TestEnvironment m_env;

private slots:
    void duplicateTest_data();
    void duplicateTest();
    void unmappedCompareColumn_data();
    void unmappedCompareColumn();
    void options_data();
    void options();
    void entriesOfOneRunMeet();
    void oneWordNameStoredAsFirstNameIsFoundAgain();
    void listsTheFirstRejectionsAndCountsAll();
    void optionsWrittenInOrder();
    void failingEntryIsUndoneAlone_data();
    void failingEntryIsUndoneAlone();
    void abandonedRunLeavesTable();
    void readersSeeOldTableUntilCommit();
    void emptyTextsAreWrittenAsEmpty_data();
    void emptyTextsAreWrittenAsEmpty();
    void numberFoundInsideKeepsTheLongerOne_data();
    void numberFoundInsideKeepsTheLongerOne();
    void longWriteGivesTheCacheBack_data();
    void longWriteGivesTheCacheBack();
};

// The row an entry updates, or "new" when it adds one.
void ImportRunTest::duplicateTest_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("written");

    // Mode 0 compares first and last name, 1 the last name and 2 the number; unmappedCompareColumn
    // uses 3 for the key.
    QTest::newRow("apostrophe") << 0 << "John" << "O'Neill" << "" << "k01";
    QTest::newRow("double quote") << 1 << "" << "He said \"x\"" << "" << "k02";
    // Read as a LIKE pattern, 100% would also match k03's 1000, which has the smaller key and
    // would win; landing on k04 shows the percent sign is taken literally.
    QTest::newRow("percent is no wildcard") << 1 << "" << "100%" << "" << "k04";
    // Likewise A_B must not find k05's AxB.
    QTest::newRow("underscore is no wildcard") << 1 << "" << "A_B" << "" << "k06";
    // müller finds Müller, so case folding covers ü.
    QTest::newRow("case folded") << 1 << "" << "müller" << "" << "k07";
    QTest::newRow("first and last, case blind") << 0 << "JOHN" << "o'neill" << "" << "k01";
    QTest::newRow("first name differs") << 0 << "Jack" << "O'Neill" << "" << "new";
    QTest::newRow("number inside") << 2 << "" << "" << "123" << "k08";
    // 49 also lies inside k08's +49 123 4.
    QTest::newRow("short number inside") << 2 << "" << "" << "49" << "k08";
    // 555 is in k09 and inside k14's 0555 7; the smaller key, k09, wins.
    QTest::newRow("number of two rows") << 2 << "" << "" << "555" << "k09";
    // 12345 appears in no stored number as one run of digits: k08 has 123 and 4 apart, and k15 has
    // 345 and 234.
    QTest::newRow("pieces in other places") << 2 << "" << "" << "12345" << "new";
    // A blank number must find none of the rows with blank numbers.
    QTest::newRow("blank number") << 2 << "" << "" << " " << "new";
    // Blank names must not match k00 or k09 either.
    QTest::newRow("blank names") << 0 << "" << "" << "" << "new";
    QTest::newRow("blank last name") << 1 << "Ann" << "" << "" << "new";
    // k10 wins over k11 although k11 was inserted first.
    QTest::newRow("smallest key of two") << 1 << "" << "Smith" << "" << "k10";
    // One-word names were once stored as the first name; an entry now names them by its last.
    QTest::newRow("one word stored as first name, by both names") << 0 << "" << "MOM" << "" << "k12";
    QTest::newRow("one word stored as first name, by last name") << 1 << "" << "Mom" << "" << "k12";
    // John is k01's first name, not a last name, so a last-name search does not find it; the
    // one-word rule only covers rows without a last name, like k12.
    QTest::newRow("first name of a row with a last name") << 1 << "" << "John" << "" << "new";
}

void ImportRunTest::duplicateTest()
{
    QFETCH(int, mode);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, number);
    QFETCH(QString, written);
    ImportFixture fixture(m_env, false);
    fixture.insert(QStringLiteral("k01"), QStringLiteral("John"), QStringLiteral("O'Neill"));
    fixture.insert(QStringLiteral("k02"), QString(), QStringLiteral("He said \"x\""));
    // The rows a wildcard would find come first by key.
    fixture.insert(QStringLiteral("k03"), QString(), QStringLiteral("1000"));
    fixture.insert(QStringLiteral("k04"), QString(), QStringLiteral("100%"));
    fixture.insert(QStringLiteral("k05"), QString(), QStringLiteral("AxB"));
    fixture.insert(QStringLiteral("k06"), QString(), QStringLiteral("A_B"));
    fixture.insert(QStringLiteral("k07"), QString(), QStringLiteral("Müller"));
    fixture.insert(QStringLiteral("k08"), QString(), QStringLiteral("Phone"), QStringLiteral("+49 123 4"));
    // Rows with blank names and numbers, which blank values must not find.
    fixture.insert(QStringLiteral("k09"), QString(), QString(), QStringLiteral("555"));
    // k00 is blank in every compared column.
    fixture.insert(QStringLiteral("k00"), QString(), QString(), QString());
    fixture.insert(QStringLiteral("k14"), QString(), QStringLiteral("Later"), QStringLiteral("0555 7"));
    fixture.insert(QStringLiteral("k15"), QString(), QStringLiteral("Pieces"), QStringLiteral("345 234"));
    // Inserted in reverse so the table's own order is not the key order.
    fixture.insert(QStringLiteral("k11"), QString(), QStringLiteral("Smith"));
    fixture.insert(QStringLiteral("k10"), QString(), QStringLiteral("Smith"));
    fixture.insert(QStringLiteral("k12"), QStringLiteral("Mom"), QString());

    ImportRun run(fixture.db(), optionsOf(true, false), CompareMode(mode));
    run.begin();
    // The marker tags the row this write touches.
    const ImportRun::Outcome outcome = run.write(entryOf(first, last, number, QStringLiteral("marker")));
    run.commit();
    QCOMPARE(outcome, written == u"new" ? ImportRun::Outcome::Added : ImportRun::Outcome::Updated);
    QCOMPARE(run.importedCount(), 1);
    QSqlQuery query(fixture.db());
    // Exactly one row carries the marker.
    QVERIFY(query.exec(QStringLiteral("SELECT ID FROM Contacts WHERE N2 = 'marker'")));
    QVERIFY(query.next());
    const QString key = query.value(0).toString();
    // Generated keys start with a brace and are compared as "new".
    QCOMPARE(key.startsWith(u'{') ? QStringLiteral("new") : key, written);
    QVERIFY(!query.next());
}

void ImportRunTest::unmappedCompareColumn_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("setting");
    QTest::newRow("first name") << 0 << "FirstName";
    QTest::newRow("last name") << 1 << "LastName";
    QTest::newRow("number") << 2 << "Number1";
    QTest::newRow("key") << 3 << "PrimKey";
}

void ImportRunTest::unmappedCompareColumn()
{
    QFETCH(int, mode);
    QFETCH(QString, setting);
    ImportFixture fixture(m_env, false);
    fixture.insert(QStringLiteral("k1"), QStringLiteral("Ann"), QStringLiteral("Old"));
    // Leaves the compared column without a mapping.
    ImportFixture::map(setting, QString());
    const QStringList before = fixture.dump();
    {
        ImportRun run(fixture.db(), optionsOf(true, true), CompareMode(mode));
        // begin throws before it touches the table, even with Delete all set, as the unchanged
        // dump below shows.
        QVERIFY_THROWS_EXCEPTION(Error, run.begin());
    }
    QCOMPARE(fixture.dump(), before);
}

void ImportRunTest::options_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("deleteAll");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("rows");

    // Dump fields: key, first, last, city, Num1 to Num5, picture.
    const QString other = QStringLiteral("k2|Bob|Other||2||||5|NULL");
    const QString kept = QStringLiteral("k1|Ann|Smith||1||||5|NULL");
    const QString updated = QStringLiteral("k1|Eve|Smith||9||||5|NULL");
    // A new row's Num5 stays empty because entryOf writes no fifth number, while matched rows keep
    // their 5.
    const QString added = QStringLiteral("new|Eve|Jones||9|||||NULL");
    const QString addedSmith = QStringLiteral("new|Eve|Smith||9|||||NULL");
    const auto Added = int(ImportRun::Outcome::Added);
    const auto Updated = int(ImportRun::Outcome::Updated);
    const auto LeftAlone = int(ImportRun::Outcome::LeftAlone);

    QTest::newRow("update, row exists") << true << false << "Smith" << Updated << QStringList{updated, other};
    QTest::newRow("update, new entry") << true << false << "Jones" << Added << QStringList{kept, other, added};
    // With Update off, a found row is left alone and unchanged.
    QTest::newRow("neither, row exists") << false << false << "Smith" << LeftAlone << QStringList{kept, other};
    QTest::newRow("neither, new entry") << false << false << "Jones" << Added << QStringList{kept, other, added};
    // Delete all empties the table at begin, so Smith is no longer found and is added.
    QTest::newRow("delete all, row existed") << false << true << "Smith" << Added << QStringList{addedSmith};
    QTest::newRow("both, new entry") << true << true << "Jones" << Added << QStringList{added};
}

void ImportRunTest::options()
{
    QFETCH(bool, update);
    QFETCH(bool, deleteAll);
    QFETCH(QString, last);
    QFETCH(int, outcome);
    QFETCH(QStringList, rows);
    ImportFixture fixture(m_env, false);
    fixture.insert(QStringLiteral("k1"), QStringLiteral("Ann"), QStringLiteral("Smith"), QStringLiteral("1"),
                   QStringLiteral("5"));
    fixture.insert(QStringLiteral("k2"), QStringLiteral("Bob"), QStringLiteral("Other"), QStringLiteral("2"),
                   QStringLiteral("5"));

    ImportRun run(fixture.db(), optionsOf(update, deleteAll), CompareMode::LastName);
    run.begin();
    QCOMPARE(int(run.write(entryOf(QStringLiteral("Eve"), last, QStringLiteral("9")))), outcome);
    run.commit();
    // A row left alone is not counted.
    QCOMPARE(run.importedCount(), outcome == int(ImportRun::Outcome::LeftAlone) ? 0 : 1);
    QCOMPARE(fixture.dump(), rows);
}

// Two entries alike in one run: the second finds the row the first wrote.
void ImportRunTest::entriesOfOneRunMeet()
{
    ImportFixture fixture(m_env, false);
    // Update is off, yet the second entry updates the row the first one wrote in this run; both
    // writes are counted.
    ImportRun run(fixture.db(), optionsOf(false, true), CompareMode::FirstAndLastName);
    run.begin();
    QCOMPARE(run.write(entryOf(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("1"))), ImportRun::Outcome::Added);
    QCOMPARE(run.write(entryOf(QStringLiteral("ann"), QStringLiteral("LEE"), QStringLiteral("2"))),
             ImportRun::Outcome::Updated);
    run.commit();
    QCOMPARE(run.importedCount(), 2);
    // The second entry's spelling wins.
    QCOMPARE(fixture.dump(), QStringList{QStringLiteral("new|ann|LEE||2|||||NULL")});
}

// A row an earlier import stored as 'Mom'|'' takes the entry's form ''|'Mom' and is the one row
// found by every later run, by both names or the last name alone.
void ImportRunTest::oneWordNameStoredAsFirstNameIsFoundAgain()
{
    ImportFixture fixture(m_env, false);
    fixture.insert(QStringLiteral("k1"), QStringLiteral("Mom"), QString(), QStringLiteral("1"));
    // Two runs per mode; each run must find k1 again after the first one rewrote it with the name
    // in the last-name column.
    for (const CompareMode mode : {CompareMode::FirstAndLastName, CompareMode::FirstAndLastName, CompareMode::LastName,
                                   CompareMode::LastName}) {
        ImportRun run(fixture.db(), optionsOf(true, false), mode);
        run.begin();
        QCOMPARE(run.write(entryOf(QString(), QStringLiteral("Mom"), QStringLiteral("2"))), ImportRun::Outcome::Updated);
        run.commit();
    }
    QCOMPARE(fixture.dump(), QStringList{QStringLiteral("k1||Mom||2|||||NULL")});
}

// However many entries are rejected, the first ones are listed and logged, all are counted.
void ImportRunTest::listsTheFirstRejectionsAndCountsAll()
{
    ImportFixture fixture(m_env, false);
    ImportRun run(fixture.db(), optionsOf(true, false), CompareMode::LastName);
    run.begin();
    // MaxListedRejections plus five rejections with an empty caption, then 1000 that are counted
    // without being listed.
    for (int i = 0; i < ImportRun::MaxListedRejections + 5; ++i)
        run.reject(QString(), QStringLiteral("line %1").arg(i + 1), QStringLiteral("broken card"));
    run.rejectUnlisted(1000);
    QCOMPARE(run.write(entryOf(QStringLiteral("A"), QStringLiteral("Good"), QStringLiteral("1"))), ImportRun::Outcome::Added);
    run.commit();

    // The text's 1205 means MaxListedRejections is 200 here: 205 listed or counted, plus 1000.
    QCOMPARE(run.errorCount(), ImportRun::MaxListedRejections + 1005);
    QCOMPARE(run.resultText(), QStringLiteral("1 contacts imported. 1205 Errors occured."));
    const QStringList details = run.details().split(u'\n');
    // The listed lines plus a closing "… and N more" line, where N is 5 + 1000.
    QCOMPARE(details.size(), ImportRun::MaxListedRejections + 1);
    // An empty caption leaves just the origin and the reason.
    QCOMPARE(details.at(ImportRun::MaxListedRejections - 1), QStringLiteral("line 200: broken card"));
    QCOMPARE(details.last(), QStringLiteral("… and 1005 more"));
}

void ImportRunTest::optionsWrittenInOrder()
{
    const QString key = QStringLiteral("Software\\Dulcamo\\Kestrin\\Import");
    // Deleting the key first makes the enumeration order that of this write alone.
    registry::RegDeleteKey(registry::Root::CurrentUser, QStringLiteral("Software\\Dulcamo\\Kestrin"), QStringLiteral("Import"));
    ImportOptions options;
    options.UniqueKey = 2;
    options.Update = false;
    options.DelAl = true;
    // With true, UniqueKey is written before Update and DelAl.
    options.write(true);
    QCOMPARE(namedValues(key),
             (QStringList{QStringLiteral("UniqueKey"), QStringLiteral("Update"), QStringLiteral("DelAl")}));
    const ImportOptions read = ImportOptions::read();
    QCOMPARE(read.UniqueKey, 2);
    QCOMPARE(read.Update, false);
    QCOMPARE(read.DelAl, true);

    registry::RegDeleteKey(registry::Root::CurrentUser, QStringLiteral("Software\\Dulcamo\\Kestrin"), QStringLiteral("Import"));
    // With false, UniqueKey is not written.
    options.write(false);
    QCOMPARE(namedValues(key),
             (QStringList{QStringLiteral("Update"), QStringLiteral("DelAl")}));
}

void ImportRunTest::failingEntryIsUndoneAlone_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
}

// A refused entry is counted, listed and undone; the others, before and after it, commit.
void ImportRunTest::failingEntryIsUndoneAlone()
{
    QFETCH(bool, postgres);
    // Skips the PostgreSQL row when no server is available.
    SKIP_WITHOUT_POSTGRES(postgres);
    // The failed statement is freed only once its entry is undone, never inside the failed transaction.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Unable to free statement")));
    ImportFixture fixture(m_env, postgres);
    fixture.insert(QStringLiteral("k1"), QStringLiteral("Old"), QStringLiteral("Row"));

    ImportRun run(fixture.db(), optionsOf(true, true), CompareMode::LastName);
    run.begin();
    QVERIFY2(run.write(entryOf(QStringLiteral("A"), QStringLiteral("Good"), QStringLiteral("1"))) == ImportRun::Outcome::Added,
             qPrintable(run.details()));
    ImportEntry bad = entryOf(QStringLiteral("B"), QStringLiteral("Bad"), QStringLiteral("2"));
    bad.origin = QStringLiteral("line 7");
    // The refused entry is reported as Failed, and the run goes on with the next writes.
    QCOMPARE(run.write(bad), ImportRun::Outcome::Failed);
    QCOMPARE(run.write(entryOf(QStringLiteral("C"), QStringLiteral("Fine"), QStringLiteral("3"))), ImportRun::Outcome::Added);
    run.reject(QStringLiteral("D"), QStringLiteral("line 9"), QStringLiteral("broken card"));
    run.commit();

    QCOMPARE(fixture.dump(), (QStringList{QStringLiteral("new|A|Good||1|||||NULL"), QStringLiteral("new|C|Fine||3|||||NULL")}));
    QCOMPARE(run.importedCount(), 2);
    // One failed write plus one rejection.
    QCOMPARE(run.errorCount(), 2);
    QCOMPARE(run.resultText(), QStringLiteral("2 contacts imported. 2 Errors occured."));
    const QStringList details = run.details().split(u'\n');
    QCOMPARE(details.size(), 2);
    // The failed entry is listed as caption, origin in brackets, then a message. The prefix has 16
    // characters, so a size above 17 requires a message after it.
    QVERIFY2(details[0].startsWith(QStringLiteral("B Bad (line 7): ")) && details[0].size() > 17, qPrintable(details[0]));
    // A rejection with caption D is listed as caption, origin, then reason.
    QCOMPARE(details[1], QStringLiteral("D (line 9): broken card"));
}

// A run that ends without commit (a source failure after "Delete all") leaves the table as it was.
void ImportRunTest::abandonedRunLeavesTable()
{
    // The PostgreSQL pass runs only where a server is available.
    for (const bool postgres : {false, true}) {
        if (postgres && !testing::postgresAvailable())
            continue;
        ImportFixture fixture(m_env, postgres);
        fixture.insert(QStringLiteral("k1"), QStringLiteral("Ann"), QStringLiteral("Smith"), QStringLiteral("1"));
        fixture.insert(QStringLiteral("k2"), QStringLiteral("Bob"), QStringLiteral("Jones"), QStringLiteral("2"));
        const QStringList before = fixture.dump();
        {
            ImportRun run(fixture.db(), optionsOf(true, true), CompareMode::LastName);
            run.begin();
            QCOMPARE(run.write(entryOf(QStringLiteral("Eve"), QStringLiteral("New"), QStringLiteral("3"))),
                     ImportRun::Outcome::Added);
            // On the run's own connection, the emptied and refilled table is already visible.
            QCOMPARE(fixture.dump().size(), 1);
        }
        // Leaving the scope without commit restores both rows.
        QCOMPARE(fixture.dump(), before);
        ImportRun run(fixture.db(), optionsOf(true, true), CompareMode::LastName);
        run.begin();
        // An explicit rollback right after begin restores them too.
        run.rollback();
        QCOMPARE(fixture.dump(), before);
    }
}

void ImportRunTest::readersSeeOldTableUntilCommit()
{
    ImportFixture fixture(m_env, false);
    fixture.insert(QStringLiteral("k1"), QStringLiteral("Ann"), QStringLiteral("Smith"));
    const QStringList before = fixture.dump();
    // A second SQLite connection to the same file, outside the run's transaction.
    QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
    reader.setDatabaseName(fixture.file());
    QVERIFY(reader.open());
    {
        ImportRun run(fixture.db(), optionsOf(true, true), CompareMode::LastName);
        run.begin();
        for (int i = 0; i < 200; ++i)
            run.write(entryOf(QStringLiteral("N"), QStringLiteral("Name%1").arg(i), QString::number(i)));
        // Mid-run, the reader still sees the old row.
        QCOMPARE(fixture.dump(reader), before);
        run.commit();
    }
    // After commit the reader sees the 200 new rows; k1 went with Delete all.
    QCOMPARE(fixture.dump(reader).size(), 200);
    reader.close();
    // The handle is dropped before removeDatabase, so the connection is no longer in use when it
    // is removed.
    reader = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
}

void ImportRunTest::emptyTextsAreWrittenAsEmpty_data()
{
    // Uses the same sqlite and postgres rows.
    failingEntryIsUndoneAlone_data();
}

// On a table whose texts must not be NULL: a friend with one name and no country, a card
// without a home address. A source without a fifth number leaves it at its default in a new
// row and as stored in a matched one.
void ImportRunTest::emptyTextsAreWrittenAsEmpty()
{
    QFETCH(bool, postgres);
    SKIP_WITHOUT_POSTGRES(postgres);
    ImportFixture fixture(m_env, postgres, true);
    fixture.insert(QStringLiteral("k1"), QStringLiteral("Old"), QStringLiteral("Friend"), QStringLiteral("1"),
                   QStringLiteral("stored"));
    {
        // Key mode matches k1 by its key and adds cher as a new row.
        ImportRun run(fixture.db(), optionsOf(true, false), CompareMode::Key);
        run.begin();
        // Cher has no last name; k1 keeps its stored Num5.
        for (const auto& [key, first, last] : {std::tuple{QStringLiteral("cher"), QStringLiteral("Cher"), QString()},
                                               std::tuple{QStringLiteral("k1"), QStringLiteral("New"), QStringLiteral("Friend")}}) {
            ImportEntry friendEntry = entryOf(first, last, QStringLiteral("040"));
            friendEntry.key = key;
            QVERIFY2(run.write(friendEntry) != ImportRun::Outcome::Failed, qPrintable(run.details()));
        }
        run.commit();
    }
    // The address book writes every field.
    ImportEntry card = entryOf(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("2"));
    // Writing every field gives Ann's new row an empty Num5, where cher's new row got the default,
    // shown as -.
    card.written = AllContactFields;
    ImportRun run(fixture.db(), optionsOf(true, false), CompareMode::LastName);
    run.begin();
    QVERIFY2(run.write(card) == ImportRun::Outcome::Added, qPrintable(run.details()));
    run.commit();
    QCOMPARE(fixture.dump(), (QStringList{QStringLiteral("cher|Cher|||040||||-|NULL"),
                                          QStringLiteral("k1|New|Friend||040||||stored|NULL"),
                                          QStringLiteral("new|Ann|Lee||2|||||NULL")}));
}

// A row whose Number1 holds the entry's number inside a longer text keeps its digits; the other
// columns are written.
void ImportRunTest::numberFoundInsideKeepsTheLongerOne_data()
{
    QTest::addColumn<QString>("number1");
    QTest::addColumn<QString>("compareNumber"); // "": the entry's Number1
    // The entry's own Num1, 301000001, is found inside the stored 0301000001.
    QTest::newRow("card number without area code") << "301000001" << "";
    // Here the entry's Num1, 0171 9, is not searched for; its compareNumber is.
    QTest::newRow("mail client's home number") << "0171 9" << "301000001";
}

void ImportRunTest::numberFoundInsideKeepsTheLongerOne()
{
    QFETCH(QString, number1);
    QFETCH(QString, compareNumber);
    ImportFixture fixture(m_env, false);
    fixture.insert(QStringLiteral("k1"), QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("0301000001"));
    ImportRun run(fixture.db(), optionsOf(true, false), CompareMode::Number);
    run.begin();
    ImportEntry entry = entryOf(QStringLiteral("Ann"), QStringLiteral("Lee"), number1, QStringLiteral("marker"));
    if (!compareNumber.isEmpty())
        entry.compareNumber = compareNumber;
    QCOMPARE(run.write(entry), ImportRun::Outcome::Updated);
    run.commit();
    // Num1 keeps the longer stored text, and the marker is written to Num2.
    QCOMPARE(fixture.dump(), QStringList{QStringLiteral("k1|Ann|Lee||0301000001|marker||||NULL")});
}

void ImportRunTest::longWriteGivesTheCacheBack_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("import committed") << "commit";
    QTest::newRow("import rolled back") << "rollback";
    QTest::newRow("import abandoned") << "abandon";
    QTest::newRow("delete") << "delete";
}

// The large page cache of a long write goes with it, whether it was kept or not.
void ImportRunTest::longWriteGivesTheCacheBack()
{
    QFETCH(QString, ending);
    ImportFixture fixture(m_env, false);
    fixture.insert(QStringLiteral("k1"), QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("1"));
    const auto cacheSize = [&fixture] {
        QSqlQuery query(fixture.db());
        return query.exec(QStringLiteral("PRAGMA cache_size")) && query.next() ? query.value(0).toInt() : 0;
    };
    // In SQLite a negative cache_size counts kibibytes; -3000 is the value every ending must
    // restore.
    QSqlQuery(fixture.db()).exec(QStringLiteral("PRAGMA cache_size = -3000"));
    QCOMPARE(cacheSize(), -3000);
    if (ending == u"delete") {
        // remove returns the removed keys, one here.
        QCOMPARE(ContactTable(fixture.db()).remove({QStringLiteral("k1")}).size(), 1);
    } else {
        ImportRun run(fixture.db(), optionsOf(true, true), CompareMode::LastName);
        run.begin();
        // begin changes the cache for the length of the run.
        QVERIFY(cacheSize() != -3000);
        run.write(entryOf(QStringLiteral("Eve"), QStringLiteral("New"), QStringLiteral("3")));
        // In the abandon row, the run is left to its destructor at the end of this block.
        if (ending == u"commit")
            run.commit();
        else if (ending == u"rollback")
            run.rollback();
    }
    QCOMPARE(cacheSize(), -3000);
}

QTEST_GUILESS_MAIN(ImportRunTest)
#include "tst_importrun.moc"
