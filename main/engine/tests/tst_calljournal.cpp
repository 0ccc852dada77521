/*
 * Checks how CallJournal turns a CCall into one journal item: the subject and body it writes, one
 * entry per call that is created once and then updated, the link to the call's contact, and when
 * the entry is opened or not written at all. Each test builds a JournalFixture, which installs the
 * fake Outlook store and turns on AddToJournal, and a CCall from liveCall. Every call records into
 * one shared fake context, and the journal reads its availability flag and writes its log through
 * the fixture. The last test resets the application factory instead and reads back the .ics file
 * written under the StoreFolder directory.
 */
#include "main/engine/CCall.h"
#include "main/engine/CallJournal.h"
#include "main/engine/NewOutlookContact.h"
#include "main/engine/testsupport/FakeCallRecordContext.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/outlook/OutlookSession.h"
#include "platform/outlook/testsupport/FakeOutlook.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <QtTest>

using namespace kestrin;

namespace {

// Settings section that holds every switch these tests change: AddToJournal, OpenJournalEntry and
// StoreFolder.
const QString section = QStringLiteral("Outlook");
// Folder whose items entries() returns from the fake store; the file-store test reads a
// subdirectory of the same name.
const QString journalFolder = QStringLiteral("Journal");

// The calls of these tests have no database: they only carry what the journal writes.
testing::FakeCallRecordContext& callRecords()
{
    // Function-local static: created on first use and shared by every call and journal in the test
    // binary until it exits.
    static testing::FakeCallRecordContext context;
    return context;
}

// The member order matters: journal is initialised after outlookAvailable and log, which its
// lambdas reach through this.
struct JournalFixture {
    testing::TestEnvironment env;
    outlook::testing::FakeOutlook store;
    bool outlookAvailable = true;
    QStringList log;
    // The availability lambda reads outlookAvailable on each use, so a test may change it after
    // construction. Because both lambdas capture this, a copied fixture would still point at the
    // original's flag and log.
    CallJournal journal{callRecords(), [this] { return outlookAvailable; }, [this](const QString& line) { log << line; }};

    JournalFixture()
    {
        // Installed before any test touches the journal. AddToJournal defaults to on here, and
        // only the test that checks the off case changes it.
        store.install();
        SaveUserSetting(section, QStringLiteral("AddToJournal"), QStringLiteral("1"));
    }
    // Used to count the journal items that actually landed in the store.
    std::vector<std::shared_ptr<outlook::Item>> entries() const { return store.itemsOf(journalFolder); }
};

// Id 7 gives the "[7]" prefix of the log line. The caller id is what the subject shows when no
// name is known. The call is not answered and has no CallEnd.
std::shared_ptr<CCall> liveCall()
{
    auto call = std::make_shared<CCall>(callRecords());
    call->CallID = QStringLiteral("7");
    call->setCallerID(QStringLiteral("030123456"));
    call->CallStart = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    return call;
}

} // namespace

class CallJournalTest : public QObject {
    Q_OBJECT

private slots:
    void subjectAndBody_data();
    void subjectAndBody();
    void entryLivesWithTheCall();
    void unansweredCallKeepsNoEnd();
    void firstMadeAtTheEndIsNotOpened();
    void nothingWithoutOutlookOrSetting_data();
    void nothingWithoutOutlookOrSetting();
    void missingSafeItemSavesNothing();
    void newContactSavedOrShown();
    void nameCannotEndTheStoredEntry();
};

// The subject names the other party's name, falling back to its number and then to nothing; a
// non-empty extra follows the name in parentheses. The body has "Name: " and "Number: " lines
// ended by \r, then the extra.
void CallJournalTest::subjectAndBody_data()
{
    QTest::addColumn<bool>("outgoing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");

    // With no name, the subject falls back to the number, while the body keeps an empty Name line.
    QTest::newRow("unknown number") << false << "" << "030123" << "" << "Incoming call from 030123"
                                    << "Name: \rNumber: 030123\r";
    QTest::newRow("nothing known") << false << "" << "" << "" << "Incoming call" << "Name: \rNumber: \r";
    // The extra shows up twice: in parentheses after the name in the subject, and as the text
    // after the last \r in the body.
    QTest::newRow("name and extra") << false << "Ann Lee" << "030123" << "ACME" << "Incoming call from Ann Lee (ACME)"
                                    << "Name: Ann Lee\rNumber: 030123\rACME";
    QTest::newRow("outgoing") << true << "Bob" << "089" << "" << "Outgoing call to Bob" << "Name: Bob\rNumber: 089\r";
    QTest::newRow("outgoing, nothing") << true << "" << "" << "" << "Outgoing call" << "Name: \rNumber: \r";
}

void CallJournalTest::subjectAndBody()
{
    QFETCH(bool, outgoing);
    QFETCH(QString, name);
    QFETCH(QString, number);
    QFETCH(QString, extra);
    JournalFixture fixture;
    auto call = liveCall();
    call->Outgoing = outgoing;
    // The other party's texts count; the own side's never show.
    call->setCallerID(outgoing ? QStringLiteral("own") : number);
    call->setCalledID(outgoing ? number : QStringLiteral("own"));
    (outgoing ? call->CalledName : call->CallerName) = name;
    (outgoing ? call->CalledExtra : call->CallerExtra) = extra;
    (outgoing ? call->CallerName : call->CalledName) = QStringLiteral("Me");
    // The own side is named "Me", so a journal that read the wrong side would put "Me" in the
    // subject or body and fail the comparison.
    fixture.journal.AddJournalEntry(*call);

    QVERIFY(call->OutlookJournalEntry);
    QTEST(call->OutlookJournalEntry->Subject(), "subject");
    QTEST(call->OutlookJournalEntry->Body(), "body");
    // Exactly one log line, prefixed with the call id in brackets.
    QCOMPARE(fixture.log, QStringList({"[7] Outlook Journal entry added"}));
}

void CallJournalTest::entryLivesWithTheCall()
{
    JournalFixture fixture;
    // With OpenJournalEntry on, displayCalls counts each time the store showed an item to the
    // user.
    SaveUserSetting(section, QStringLiteral("OpenJournalEntry"), QStringLiteral("1"));
    auto contact = fixture.store.addContact(QStringLiteral("Contacts"), QStringLiteral("Ann"), QStringLiteral("Lee"));
    auto call = liveCall();
    call->OutlookContact = contact;
    // Only an answered call gets its end written (compare unansweredCallKeepsNoEnd).
    call->AnswerCall();

    // First write while the call runs: one entry, opened once, starting at CallStart and with no
    // end yet.
    fixture.journal.AddJournalEntry(*call);
    QCOMPARE(fixture.entries().size(), size_t(1));
    QCOMPARE(fixture.store.displayCalls(), 1);
    QCOMPARE(call->OutlookJournalEntry->Start(), call->CallStart);
    QVERIFY(!call->OutlookJournalEntry->End().isValid());

    // The call ends 95 seconds later. The second write reuses the entry held in
    // OutlookJournalEntry instead of adding one.
    call->CallEnd = call->CallStart.addSecs(95);
    fixture.journal.AddJournalEntry(*call);
    QCOMPARE(fixture.entries().size(), size_t(1));
    QCOMPARE(call->OutlookJournalEntry->End(), call->CallEnd);
    // The contact set on the call is the entry's only link.
    QCOMPARE(call->OutlookJournalEntry->links().entryIds(), QStringList({contact->EntryID()}));
    // Opened once, while the call ran; the update is no new entry.
    QCOMPARE(fixture.store.displayCalls(), 1);
    // Only the first write logs "added"; the update adds no log line.
    QCOMPARE(fixture.log.size(), 1);
}

void CallJournalTest::unansweredCallKeepsNoEnd()
{
    JournalFixture fixture;
    auto call = liveCall();
    fixture.journal.AddJournalEntry(*call);
    call->CallEnd = call->CallStart.addSecs(20);
    fixture.journal.AddJournalEntry(*call);
    // The CallEnd set on an unanswered call is not copied, so the entry's end stays invalid.
    QVERIFY(!call->OutlookJournalEntry->End().isValid());
}

void CallJournalTest::firstMadeAtTheEndIsNotOpened()
{
    JournalFixture fixture;
    SaveUserSetting(section, QStringLiteral("OpenJournalEntry"), QStringLiteral("1"));
    auto call = liveCall();
    call->AnswerCall();
    call->CallEnd = call->CallStart.addSecs(60);
    std::shared_ptr<CCall> held = call;
    // This overload takes the call by shared pointer. The next check proves it leaves the pointer
    // pointing at the same call.
    fixture.journal.AddJournalEntry(0, held);
    QCOMPARE(held, call);
    QCOMPARE(call->OutlookJournalEntry->Subject(), QStringLiteral("Incoming call from 030123456"));
    QCOMPARE(call->OutlookJournalEntry->End(), call->CallEnd);
    // Although OpenJournalEntry is on, an entry first made for a call that has already ended is
    // never shown.
    QCOMPARE(fixture.store.displayCalls(), 0);
}

void CallJournalTest::nothingWithoutOutlookOrSetting_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("addToJournal");
    // Either condition alone must stop the journal: the program-wide availability flag, or the
    // setting.
    QTest::newRow("Outlook off for the program") << false << "1";
    QTest::newRow("journal off") << true << "0";
}

void CallJournalTest::nothingWithoutOutlookOrSetting()
{
    QFETCH(bool, available);
    QFETCH(QString, addToJournal);
    JournalFixture fixture;
    fixture.outlookAvailable = available;
    SaveUserSetting(section, QStringLiteral("AddToJournal"), addToJournal);
    auto call = liveCall();
    fixture.journal.AddJournalEntry(*call);
    QVERIFY(!call->OutlookJournalEntry);
    QVERIFY(fixture.entries().empty());
    // Nothing is written and no message box appears; in both cases the journal simply does
    // nothing.
    QVERIFY(fixture.env.boxes().texts().isEmpty());
}

void CallJournalTest::missingSafeItemSavesNothing()
{
    JournalFixture fixture;
    // The fake store offers no safe item, so the journal has nothing to save through. It saves
    // nothing, logs nothing and shows no box.
    fixture.store.setSafeItems(false);
    auto call = liveCall();
    fixture.journal.AddJournalEntry(*call);
    QVERIFY(!call->OutlookJournalEntry);
    QVERIFY(fixture.entries().empty());
    QCOMPARE(fixture.store.saveCalls(), 0);
    QVERIFY(fixture.log.isEmpty());
    QVERIFY(fixture.env.boxes().texts().isEmpty());
}

void CallJournalTest::newContactSavedOrShown()
{
    JournalFixture fixture;
    // Not shown: the contact is saved straight into Contacts, and the returned EntryID matches the
    // item's.
    const CreatedOutlookContact saved = createOutlookContact(QStringLiteral("Lee"), QStringLiteral("030123"), false);
    QVERIFY(saved.item);
    QCOMPARE(saved.EntryID, saved.item->EntryID());
    QCOMPARE(fixture.store.itemsOf(QStringLiteral("Contacts")).size(), size_t(1));
    QCOMPARE(saved.item->HomeTelephoneNumber(), QStringLiteral("030123"));

    // Shown, it stays unsaved until the user saves it.
    const CreatedOutlookContact shown = createOutlookContact(QStringLiteral("Kim"), QStringLiteral("089"), true);
    // The shown contact already has an EntryID, yet Contacts still holds only the first item, so
    // the id exists before any save.
    QVERIFY(!shown.EntryID.isEmpty());
    QCOMPARE(fixture.store.displayCalls(), 1);
    QCOMPARE(fixture.store.itemsOf(QStringLiteral("Contacts")).size(), size_t(1));
}

void CallJournalTest::nameCannotEndTheStoredEntry()
{
    // The file store: a name from the wire may not add a property or end the entry early.
    testing::TestEnvironment env;
    QVERIFY(QDir().mkpath(env.path(QStringLiteral("outlook"))));
    SaveUserSetting(section, QStringLiteral("StoreFolder"), env.path(QStringLiteral("outlook")));
    SaveUserSetting(section, QStringLiteral("AddToJournal"), QStringLiteral("1"));
    // Reset before the test so the journal writes to the file store under StoreFolder, and reset
    // again afterwards for whatever runs next.
    outlook::setApplicationFactory({});
    // An empty log function: this journal has no logger.
    CallJournal journal(callRecords(), [] { return true; }, {});
    auto call = liveCall();
    // A name carrying CRLF and iCalendar lines. Unless it is escaped, it would end the entry and
    // add a second SUMMARY.
    call->CallerName = QStringLiteral("Eve\r\nEND:VJOURNAL\r\nSUMMARY:forged");
    journal.AddJournalEntry(*call);
    QVERIFY(call->OutlookJournalEntry);

    const QFileInfoList files = QDir(env.path(QStringLiteral("outlook/Journal"))).entryInfoList({"*.ics"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile file(files.constFirst().absoluteFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Split on CRLF, the line break iCalendar uses. An injected break that got through unescaped
    // would show up as its own line and make one of the counts 2.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^END:VJOURNAL$"))).size(), 1);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^SUMMARY"))).size(), 1);
    outlook::setApplicationFactory({});
}

QTEST_GUILESS_MAIN(CallJournalTest)
#include "tst_calljournal.moc"
