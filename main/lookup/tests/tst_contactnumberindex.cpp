/*
 * Tests the shared ContactNumberIndex that LookupNumber uses for the database contact source. Its
 * data sits in a SQLite table People whose five number columns are mapped through user settings.
 * Lookups through the index must give the same answers as the plain query. The tests also check
 * that the index follows commits made by other connections, keeps the event loop running while it
 * builds, falls back to the plain query without an index or after a failed build, and never writes
 * the file. setReader swaps how builds read number entries.
 */
#include "main/lookup/ContactNumberIndex.h"
#include "main/lookup/LookupNumber.h"

#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"

#include "main/lookup/CurrentContactMapping.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSemaphore>
#include <QtTest>

#include <memory>
#include <new>

using namespace kestrin;

namespace {

// A LookupHost for the database source with reverse lookup off and the log dropped; its connection
// is the one lookups use for contacts.
struct QuietHost : LookupHost {
    DatabaseConnection connection;
    int contactSource() const override { return DatabaseContactSource; }
    bool reverseLookupEnabled() const override { return false; }
    void LogStr(const QString&) override {}
    DatabaseConnection& ContactsConnection() override { return connection; }
};

// Contacts as (key, first name, Number1 … Number5); "" stores NULL.
struct Contact {
    QString key;
    QString name;
    QStringList numbers;
};

// A source whose reads wait until the test opens it: a build that takes as long as the test
// wants.
class GatedReader {
public:
    // Each read polls the shared semaphore every 10 ms and returns null once the build is
    // cancelled while still waiting; after taking a permit, it reads as readNumberEntries does.
    NumberEntriesReader reader() const
    {
        return [gate = m_gate](const QString& uri, const QString& sql,
                               const std::atomic_bool& cancelled) -> std::shared_ptr<const NumberEntries> {
            while (!gate->tryAcquire(1, 10)) {
                if (cancelled)
                    return nullptr;
            }
            return readNumberEntries(uri, sql, cancelled);
        };
    }
    // Releases 1000 permits, enough for every read a test starts from now on.
    void open() { m_gate->release(1000); }

private:
    // Shared by every reader copy, so open() also reaches lambdas already handed to the index.
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
};

// One instance for the whole process, so whatever one test sets on it carries into the next unless
// cleanup resets it.
ContactNumberIndex& theIndex()
{
    return ContactNumberIndex::shared();
}

// SHA-256 of the whole file, or empty when it cannot be opened; used to show that builds and
// lookups leave the bytes alone.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Lets QList<Contact> serve as a column of data-driven tests.
Q_DECLARE_METATYPE(QList<Contact>)

class ContactNumberIndexTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void indexAndPlainQueryAgree_data();
    void indexAndPlainQueryAgree();
    void editsByAnotherConnectionAreNamed();
    void ringDuringARebuild();
    void eventLoopRunsWhileTheIndexBuilds();
    void failedBuildLeavesThePlainQuery_data();
    void failedBuildLeavesThePlainQuery();
    void answersWhetherAKeyExists();
    void fileReplacedAtTheSamePath();
    void mappingChangeTakesEffect_data();
    void mappingChangeTakesEffect();
    void leavesTheFileUntouched();

private:
    void createTable(const QString& file);
    void add(const Contact& contact, const QString& file = {});
    void mapColumns(int count);
    LookupResult lookup(const QString& number);
    // Starts the build as monitoring does and waits until the index holds every commit.
    void buildIndex();

    std::unique_ptr<testing::TestEnvironment> m_env;
    std::unique_ptr<QuietHost> m_host;
    QString m_file;
};

void ContactNumberIndexTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_host = std::make_unique<QuietHost>();
    m_file = m_env->path(QStringLiteral("contacts.db"));
    createTable(m_file);
    mapColumns(5);
    // The contacts settings name the file, table People, key Id and name column Name; N1 to N5
    // were mapped as Number1 to Number5 just above.
    SaveUserSetting(QStringLiteral("Data"), QStringLiteral("ConnectString"),
                    QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + m_file);
    SaveUserSetting(QStringLiteral("Data"), QStringLiteral("DBTable"), QStringLiteral("People"));
    SaveUserSetting(QStringLiteral("Data"), QStringLiteral("PrimKey"), QStringLiteral("Id"));
    SaveUserSetting(QStringLiteral("Data"), QStringLiteral("LastName"), QStringLiteral("Name"));
}

void ContactNumberIndexTest::cleanup()
{
    // Undoes what tests change on the shared index: enabled again, the built index closed and the
    // real reader restored, before the host and the files go.
    theIndex().setEnabled(true);
    theIndex().close();
    theIndex().setReader(readNumberEntries);
    m_host.reset();
    m_env.reset();
}

void ContactNumberIndexTest::createTable(const QString& file)
{
    testing::executeSql(file, QStringLiteral("CREATE TABLE People (Id TEXT, Name TEXT, N1, N2, N3, N4, N5)"));
}

void ContactNumberIndexTest::add(const Contact& contact, const QString& file)
{
    // Pads to five numbers; a missing or empty number is stored as NULL, and an empty file means
    // m_file.
    QVariantList values{contact.key, contact.name};
    for (int i = 0; i < 5; ++i) {
        const QString number = contact.numbers.value(i);
        values.append(number.isEmpty() ? QVariant() : QVariant(number));
    }
    testing::executeSql(file.isEmpty() ? m_file : file,
                        QStringLiteral("INSERT INTO People VALUES (?, ?, ?, ?, ?, ?, ?)"), values);
}

void ContactNumberIndexTest::mapColumns(int count)
{
    // Number settings beyond count are saved empty, unmapping those columns: mapColumns(1) keeps
    // only N1.
    for (int i = 0; i < 5; ++i)
        SaveUserSetting(QStringLiteral("Data"), QStringLiteral("Number%1").arg(i + 1),
                        i < count ? QStringLiteral("N%1").arg(i + 1) : QString());
}

LookupResult ContactNumberIndexTest::lookup(const QString& number)
{
    return LookupNumber(number, *m_host);
}

void ContactNumberIndexTest::buildIndex()
{
    prepareNumberLookup(DatabaseContactSource);
    // QTRY_VERIFY keeps processing events while it polls, giving the build time to finish.
    QTRY_VERIFY(theIndex().isCurrent());
}

void ContactNumberIndexTest::indexAndPlainQueryAgree_data()
{
    QTest::addColumn<QList<Contact>>("contacts");
    QTest::addColumn<QString>("ring");
    QTest::addColumn<QString>("winner"); // "" for nobody
    QTest::addColumn<QString>("table");

    // One number in four written forms, one per column; the full set names a, which holds it in
    // the first column, and without a it names b.
    const QList<Contact> forms{{"a", "Intl", {"+49 30 1234567"}},
                               {"b", "Slash", {"", "030/1234567"}},
                               {"c", "Plain", {"", "", "0301234567"}},
                               {"d", "Grouped", {"", "", "", "(030) 123 45-67"}}};
    QTest::newRow("real-world forms: first column wins") << forms << "0301234567" << "a" << "People";
    QTest::newRow("international ring") << forms << "+49301234567" << "a" << "People";
    QTest::newRow("forms without the first") << forms.mid(1) << "030 123 4567" << "b" << "People";
    QTest::newRow("only in the fifth column") << QList<Contact>{{"e", "Five", {"", "", "", "", "0301234567"}}}
                                              << "0301234567" << "e" << "People";
    // 030123456 is a shorter, different line from 0301234567, so nothing matches.
    QTest::newRow("another line ending in the same digits")
        << QList<Contact>{{"a", "Other", {"030 1234567"}}} << "030123456" << "" << "People";
    QTest::newRow("digits end alike, pattern out of order")
        << QList<Contact>{{"a", "Dash", {"123-456"}}} << "123456" << "" << "People";
    // Text after the number makes it another number, so 0123456 does not match.
    QTest::newRow("an extension after the number") << QList<Contact>{{"a", "Ext", {"0123456 ext 9"}}}
                                                   << "0123456" << "" << "People";
    // 12345 goes to a's equal number, not to b's 112345, which only ends in it.
    QTest::newRow("short number exact") << QList<Contact>{{"a", "Short", {"12345"}}, {"b", "Longer", {"112345"}}}
                                        << "12345" << "a" << "People";
    // Both rows match; k1 wins by the smaller key although it was added second.
    QTest::newRow("ties go to the smaller key")
        << QList<Contact>{{"k2", "Two", {"0301234567"}}, {"k1", "One", {"+49 30 1234567"}}} << "0301234567" << "k1" << "People";
    // NULL columns and texts without digits are passed over without error, and the match in c's
    // fourth column still wins.
    QTest::newRow("NULL and digitless numbers")
        << QList<Contact>{{"a", "Null", {}}, {"b", "Words", {"unknown", "n/a"}}, {"c", "Hit", {"", "", "", "0555 123456"}}}
        << "0555123456" << "c" << "People";
    QTest::newRow("unknown number") << forms << "0309999999" << "" << "People";
    // A view has no rowids of its own: the plain query answers.
    QTest::newRow("a view as the contacts table") << forms << "0301234567" << "a" << "PeopleView";
    // Longer than the index compares: the digits before the last 32 still decide.
    const QString tail = QStringLiteral("0123456789").repeated(4).left(35);
    // Both numbers end in the same 35 digits; only the five digits before them tell them apart.
    const QList<Contact> longNumbers{{"a", "Near", {"12345" + tail}}, {"b", "Exact", {"98765 " + tail}}};
    QTest::newRow("long numbers alike in their last digits") << longNumbers << "98765" + tail << "b" << "People";
    QTest::newRow("long number unknown") << longNumbers << "55555" + tail << "" << "People";
    // A number of no digits at all still matches stored text equal to it.
    QTest::newRow("ring of a plus alone") << QList<Contact>{{"a", "Plus", {"+"}}} << "+" << "a" << "People";
}

void ContactNumberIndexTest::indexAndPlainQueryAgree()
{
    QFETCH(QList<Contact>, contacts);
    QFETCH(QString, ring);
    QFETCH(QString, winner);
    QFETCH(QString, table);
    for (const Contact& contact : std::as_const(contacts))
        add(contact);
    testing::executeSql(m_file, QStringLiteral("CREATE VIEW PeopleView AS SELECT * FROM People"));
    SaveUserSetting(QStringLiteral("Data"), QStringLiteral("DBTable"), table);

    // Only the real table can be indexed; for the view, prepareNumberLookup leaves the index
    // without one, and the plain query answers.
    const bool indexable = table == QStringLiteral("People");
    if (indexable)
        buildIndex();
    else
        prepareNumberLookup(DatabaseContactSource);
    QCOMPARE(theIndex().hasIndex(), indexable);

    const LookupResult indexed = lookup(ring);
    // Disabling the index sends the same lookup down the plain query, whose answer must agree
    // field by field.
    theIndex().setEnabled(false);
    const LookupResult plain = lookup(ring);

    QCOMPARE(indexed.found, !winner.isEmpty());
    QCOMPARE(indexed.guid, winner);
    QCOMPARE(indexed.found, plain.found);
    QCOMPARE(indexed.guid, plain.guid);
    QCOMPARE(indexed.number, plain.number);
    QCOMPARE(indexed.name, plain.name);
}

void ContactNumberIndexTest::editsByAnotherConnectionAreNamed()
{
    add({"a", "Ann", {"030 1111111"}});
    buildIndex();
    QVERIFY(lookup("0301111111").found);
    QVERIFY(!lookup("0302222222").found);

    // b is added after the build, and the lookup names it anyway.
    add({"b", "Bob", {"030 2222222"}});
    QCOMPARE(lookup("0302222222").name, QStringLiteral("Bob"));

    // A rename by another connection shows in the next lookup.
    testing::executeSql(m_file, QStringLiteral("UPDATE People SET Name = 'Robert' WHERE Id = 'b'"));
    QCOMPARE(lookup("0302222222").name, QStringLiteral("Robert"));

    // The old number must stop matching at once, and the new one matches once the index is current
    // again.
    testing::executeSql(m_file, QStringLiteral("UPDATE People SET N1 = '030 3333333' WHERE Id = 'b'"));
    QVERIFY(!lookup("0302222222").found);
    QTRY_VERIFY(theIndex().isCurrent());
    QCOMPARE(lookup("0303333333").guid, QStringLiteral("b"));

    // Deleting b ends its match while a's still works.
    testing::executeSql(m_file, QStringLiteral("DELETE FROM People WHERE Id = 'b'"));
    QVERIFY(!lookup("0303333333").found);
    QVERIFY(lookup("0301111111").found);
}

// While the new index is read, the old one answers with its rows read again, and rows added
// since are read by their rowids.
void ContactNumberIndexTest::ringDuringARebuild()
{
    add({"a", "Ann", {"030 1111111"}});
    add({"b", "Bob", {"030 2222222"}});
    add({"c", "Cid", {"030 4444444"}});
    buildIndex();
    GatedReader slow;
    // From here on, builds wait at the gate, so the edits below start a build that stays
    // unfinished until slow.open().
    theIndex().setReader(slow.reader());

    add({"d", "Dan", {"", "", "+49 30 3333333"}});
    testing::executeSql(m_file, QStringLiteral("UPDATE People SET N1 = '030 5555555' WHERE Id = 'b'"));
    testing::executeSql(m_file, QStringLiteral("DELETE FROM People WHERE Id = 'c'"));
    // d was added after the old index was built and is still named.
    QCOMPARE(lookup("0303333333").name, QStringLiteral("Dan"));
    QVERIFY(theIndex().isBuilding());
    // c's deleted row and b's replaced number give nothing, though the old index held both.
    QVERIFY(!lookup("0304444444").found);
    QVERIFY(!lookup("0302222222").found);
    QCOMPARE(lookup("0301111111").name, QStringLiteral("Ann"));

    QSignalSpy built(&theIndex(), &ContactNumberIndex::buildFinished);
    slow.open();
    QVERIFY(built.wait());
    QTRY_VERIFY(theIndex().isCurrent());
    // With the new index, b answers under its new number and d is still found.
    QCOMPARE(lookup("0305555555").name, QStringLiteral("Bob"));
    QCOMPARE(lookup("0303333333").name, QStringLiteral("Dan"));
}

void ContactNumberIndexTest::eventLoopRunsWhileTheIndexBuilds()
{
    add({"a", "Ann", {"030 1111111"}});
    GatedReader slow;
    theIndex().setReader(slow.reader());
    prepareNumberLookup(DatabaseContactSource);
    QVERIFY(theIndex().isBuilding());

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // A 0 ms timer counts turns of the event loop; three ticks during the build show that it does
    // not block the loop.
    ticker.start(0);
    QTRY_VERIFY(ticks >= 3);
    QVERIFY(theIndex().isBuilding());
    // Before the first index, the plain query answers.
    QVERIFY(!theIndex().hasIndex());
    QCOMPARE(lookup("0301111111").name, QStringLiteral("Ann"));

    QSignalSpy built(&theIndex(), &ContactNumberIndex::buildFinished);
    slow.open();
    QVERIFY(built.wait());
    QVERIFY(theIndex().hasIndex());
}

void ContactNumberIndexTest::failedBuildLeavesThePlainQuery_data()
{
    QTest::addColumn<bool>("outOfMemory");
    QTest::newRow("read fails") << false;
    QTest::newRow("table too large for memory") << true;
}

void ContactNumberIndexTest::failedBuildLeavesThePlainQuery()
{
    QFETCH(bool, outOfMemory);
    add({"a", "Ann", {"030 1111111"}});
    // The reader returns null, or throws bad_alloc as a read of a table too large for memory
    // would, so the build fails.
    theIndex().setReader(
        [outOfMemory](const QString&, const QString&, const std::atomic_bool&) -> std::shared_ptr<const NumberEntries> {
            if (outOfMemory)
                throw std::bad_alloc();
            return nullptr;
        });
    QSignalSpy built(&theIndex(), &ContactNumberIndex::buildFinished);
    prepareNumberLookup(DatabaseContactSource);
    // A failed build still signals buildFinished, leaves no index, and the plain query names Ann.
    QVERIFY(built.wait());
    QVERIFY(!theIndex().hasIndex());
    QCOMPARE(lookup("0301111111").name, QStringLiteral("Ann"));

    // The next commit is tried again.
    theIndex().setReader(readNumberEntries);
    add({"b", "Bob", {"030 2222222"}});
    // The commit that adds b starts a build with the real reader, which then succeeds.
    QTRY_VERIFY(theIndex().isCurrent());
    QCOMPARE(lookup("0302222222").name, QStringLiteral("Bob"));
}

void ContactNumberIndexTest::answersWhetherAKeyExists()
{
    add({"a", "Ann", {"030 1111111"}});
    add({"b", "Bob", {"030 2222222"}});
    const ContactTableMapping mapping = currentContactTableMapping();
    // Turns the optional answer into "1", "0", or "no answer" when the index cannot tell.
    const auto known = [&mapping](const QString& key) {
        const std::optional<bool> answer = theIndex().hasContactKey(mapping, key);
        return answer ? QString::number(*answer) : QStringLiteral("no answer");
    };
    // Before any build, the index gives no answer.
    QCOMPARE(known("a"), QStringLiteral("no answer"));

    buildIndex();
    QVERIFY(lookup("0301111111").found);
    QCOMPARE(known("a"), QStringLiteral("1"));
    QCOMPARE(known("b"), QStringLiteral("1"));
    QCOMPARE(known("x"), QStringLiteral("0"));
    // A delete by another connection shows at once: a is no longer known.
    testing::executeSql(m_file, QStringLiteral("DELETE FROM People WHERE Id = 'a'"));
    QCOMPARE(known("a"), QStringLiteral("0"));
}

void ContactNumberIndexTest::fileReplacedAtTheSamePath()
{
    add({"a", "Old", {"030 1111111"}});
    buildIndex();
    QCOMPARE(lookup("0301111111").name, QStringLiteral("Old"));

    const QString replacement = m_env->path(QStringLiteral("new.db"));
    createTable(replacement);
    add({"a", "New", {"030 1111111"}}, replacement);
    // A new file takes the old path; the lookup must read it rather than the old file's index.
    QVERIFY(QFile::remove(m_file));
    QVERIFY(QFile::rename(replacement, m_file));
    QCOMPARE(lookup("0301111111").name, QStringLiteral("New"));
}

void ContactNumberIndexTest::mappingChangeTakesEffect_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("foundInFifth");
    QTest::newRow("one number column") << 1 << false;
    QTest::newRow("five number columns") << 5 << true;
}

void ContactNumberIndexTest::mappingChangeTakesEffect()
{
    QFETCH(int, columns);
    QFETCH(bool, foundInFifth);
    add({"a", "First", {"030 1111111"}});
    add({"b", "Fifth", {"", "", "", "", "030 5555555"}});
    buildIndex();
    QVERIFY(lookup("0301111111").found);
    QVERIFY(lookup("0305555555").found); // five columns mapped in init

    // Narrowing the mapping: b's number in N5 is found only while N5 is mapped.
    mapColumns(columns);
    QVERIFY(lookup("0301111111").found);
    QCOMPARE(lookup("0305555555").found, foundInFifth);

    // Mapping Number1 to N5 makes b's number there findable and stops a's N1 from being read.
    SaveUserSetting(QStringLiteral("Data"), QStringLiteral("Number1"), QStringLiteral("N5"));
    QCOMPARE(lookup("0305555555").guid, QStringLiteral("b"));
    QVERIFY(!lookup("0301111111").found);
}

void ContactNumberIndexTest::leavesTheFileUntouched()
{
    add({"a", "Ann", {"030 1111111"}});
    const QByteArray before = fileHash(m_file);
    buildIndex();
    QVERIFY(lookup("0301111111").found);
    QVERIFY(!lookup("0309999999").found);
    // Building and looking up leave the file byte for byte the same and create no journal or WAL
    // file beside it.
    QCOMPARE(fileHash(m_file), before);
    QVERIFY(!QFile::exists(m_file + QStringLiteral("-journal")));
    QVERIFY(!QFile::exists(m_file + QStringLiteral("-wal")));
}

QTEST_GUILESS_MAIN(ContactNumberIndexTest)
#include "tst_contactnumberindex.moc"
