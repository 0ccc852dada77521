/*
 * Tests the phone-number lookup against a contact store, both through the buffer of numbers that a
 * rebuild fills and through the direct folder search used when buffering is off. Before every
 * test, init installs a fake store and a fresh system database, and cleanup tears them down in the
 * reverse order. Lookups go through the lookup helper, which calls lookupInOutlook with the bundle
 * from access(). The rebuild helper runs one whole buffer rebuild and waits for its finished
 * signal. The bundle sends log lines into m_log and stale containers to m_refresh, so the tests
 * can check both, and some tests replace the fake with a file store of vCard files on disk.
 */
#include "main/lookup/ContactBufferRebuild.h"
#include "main/lookup/LookupNumber.h"
#include "main/lookup/OutlookLookup.h"

#include "common/Component.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/outlook/FileStore.h"
#include "platform/outlook/OutlookSession.h"
#include "platform/outlook/testsupport/FakeOutlook.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace kestrin;
using outlook::PhoneField;

namespace {

// Folder that the tests add contacts to directly; subfolders are written as paths under it, as in
// Contacts/Family.
const QString Contacts = QStringLiteral("Contacts");

} // namespace

// Qt Test fixture: each private slot runs as a test, a slot ending in _data feeds rows to the test
// of the same name, and init and cleanup wrap every run.
class OutlookLookupTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void bufferedHit();
    void bufferingOnMissWalksNoFolder();
    void bufferingOffSearchesOneSubfolderLevel_data();
    void bufferingOffSearchesOneSubfolderLevel();
    void staleRowIsPassedOver_data();
    void staleRowIsPassedOver();
    void unreachableStoreIsLoggedInDebugMode();

    void movedCardIsNamedAgain_data();
    void movedCardIsNamedAgain();
    void refreshesWaitTheirTurn();
    void photoBookIsReadWithinTheBound_data();
    void photoBookIsReadWithinTheBound();

    void rebuildWalksEverySubfolder_data();
    void rebuildWalksEverySubfolder();
    void lookupsReadOldBufferDuringRebuild();
    void unreachableStoreKeepsOldBuffer();

private:
    // Builds the lookup's dependencies on each call; the callbacks capture this, so they reach
    // whatever m_log and m_refresh hold at the moment they are invoked.
    OutlookLookupAccess access();
    // Runs one lookup the way a caller would: the dialled number goes into the result first, and
    // found is whatever lookupInOutlook returns.
    LookupResult lookup(const QString& number);
    // Runs a separate full rebuild with a slice size of 1 and waits for it; QTRY_COMPARE spins the
    // event loop until finished has been emitted once.
    void rebuild();

    // Temporary environment that gives the file paths and the record of message boxes,
    // boxes().requests.
    std::unique_ptr<testing::TestEnvironment> m_env;
    // Fake store installed in init; tests that read real vCard files reset it.
    std::unique_ptr<outlook::testing::FakeOutlook> m_fake;
    // System database shared by every lookup; bufferedHit checks that a hit leaves it open.
    std::unique_ptr<DatabaseConnection> m_systemDb;
    // Reads again the containers whose rows the lookups found stale.
    std::unique_ptr<ContactBufferRebuild> m_refresh;
    // Every line that lookups and rebuilds log, in order; init empties it.
    QStringList m_log;
};

void OutlookLookupTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_fake = std::make_unique<outlook::testing::FakeOutlook>();
    m_fake->install();
    m_systemDb = std::make_unique<DatabaseConnection>();
    // Created after m_systemDb, because access() dereferences it.
    m_refresh = std::make_unique<ContactBufferRebuild>(access());
    m_log.clear();
}

void OutlookLookupTest::cleanup()
{
    // Debug mode is process-wide state in component(), so it is turned off here to keep one test
    // from leaking it into the next.
    component().debugMode = false;
    // Torn down in reverse order: m_refresh was built from a bundle over m_systemDb, so it goes
    // first.
    m_refresh.reset();
    m_systemDb.reset();
    m_fake.reset();
    m_env.reset();
}

OutlookLookupAccess OutlookLookupTest::access()
{
    // The system database, a connection string that points at kssystem.db inside the test
    // environment, a log sink, and a callback that asks m_refresh to read one container again.
    return {*m_systemDb,
            QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + m_env->path(QStringLiteral("kssystem.db")),
            [this](const QString& line) { m_log.append(line); },
            [this](const QString& container) { m_refresh->refreshContainer(container); }};
}

LookupResult OutlookLookupTest::lookup(const QString& number)
{
    LookupResult result;
    result.number = number;
    result.found = lookupInOutlook(number, result, access());
    return result;
}

void OutlookLookupTest::rebuild()
{
    ContactBufferRebuild rebuild(access());
    rebuild.setSliceSize(1);
    QSignalSpy finished(&rebuild, &ContactBufferRebuild::finished);
    rebuild.start();
    QTRY_COMPARE(finished.count(), 1);
}

// A buffered number is found without walking any item. The dialled 030123456 matches the stored
// +49 30 123456, and the result carries the number in its stored form, the company as extra, the
// EntryID as guid and the contact itself.
void OutlookLookupTest::bufferedHit()
{
    m_fake->addFolder(QStringLiteral("Contacts/Family"));
    const auto ann = m_fake->addContact(QStringLiteral("Contacts/Family"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                                        QStringLiteral("ACME"), {{PhoneField::Home, QStringLiteral("+49 30 123456")}});
    rebuild();
    // Counters are zeroed after the rebuild, so itemsWalked counts only the lookup.
    m_fake->resetCounters();

    const LookupResult result = lookup(QStringLiteral("030123456"));
    QVERIFY(result.found);
    QCOMPARE(result.name, QStringLiteral("Ann Lee"));
    QCOMPARE(result.extra, QStringLiteral("ACME"));
    QCOMPARE(result.guid, ann->EntryID());
    QCOMPARE(result.number, QStringLiteral("+49 30 123456"));
    QCOMPARE(result.contact, ann);
    QCOMPARE(m_fake->itemsWalked(), 0);
    QVERIFY(m_log.last().endsWith(QStringLiteral(" (id: ") + ann->EntryID() + u')'));
    // A hit leaves the system database open for a rebuild that may be running.
    QCOMPARE(m_systemDb->State(), DatabaseConnection::adStateOpen);
}

// Buffering is on because no setting was saved, and no rebuild has run, so the buffer is empty:
// the lookup misses and does not fall back to searching folders.
void OutlookLookupTest::bufferingOnMissWalksNoFolder()
{
    m_fake->addContact(Contacts, {}, QStringLiteral("Lee"), {}, {{PhoneField::Home, QStringLiteral("030 123456")}});
    QVERIFY(!lookup(QStringLiteral("030123456")).found);
    QCOMPARE(m_fake->itemsWalked(), 0);
}

void OutlookLookupTest::bufferingOffSearchesOneSubfolderLevel_data()
{
    // Each row gives the folder of the only contact and whether a search with buffering off
    // reaches it: the configured folder and its direct subfolders are searched, deeper ones are
    // not.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("found");
    QTest::newRow("configured folder") << "Contacts" << true;
    QTest::newRow("one level down") << "Contacts/Family" << true;
    QTest::newRow("two levels down") << "Contacts/Family/Kids" << false;
}

void OutlookLookupTest::bufferingOffSearchesOneSubfolderLevel()
{
    QFETCH(QString, folder);
    QFETCH(bool, found);
    // With buffering off the lookup searches folders directly, and no rebuild is run, so nothing
    // is buffered.
    SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("BufferContacts"), QStringLiteral("0"));
    m_fake->addFolder(folder);
    const auto lee = m_fake->addContact(folder, {}, QStringLiteral("Lee"), {}, {{PhoneField::Car, QStringLiteral("030 123456")}});
    const LookupResult result = lookup(QStringLiteral("030123456"));
    QCOMPARE(result.found, found);
    QCOMPARE(result.contact, found ? lee : nullptr);
    // On a hit the number takes the contact's stored form; on a miss it stays as dialled.
    QCOMPARE(result.number, found ? QStringLiteral("030 123456") : QStringLiteral("030123456"));
}

void OutlookLookupTest::staleRowIsPassedOver_data()
{
    // Columns: the buffering setting at lookup time, whether the live contact already existed at
    // the rebuild and so has a row of its own, the expected hit, and how the old row goes stale.
    QTest::addColumn<QString>("bufferContacts");
    QTest::addColumn<bool>("secondBuffered");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("idNamesAnother");  // else the contact is deleted
    // Only the live contact's own buffered row, or the folder search with buffering off, finds it;
    // with buffering on and no row for it, the stale row yields nothing.
    QTest::newRow("next buffered row") << "1" << true << true << false;
    QTest::newRow("then the folder search") << "0" << false << true << false;
    QTest::newRow("buffering on: no folder search") << "1" << false << false << false;
    QTest::newRow("id of another person now, next buffered row") << "1" << true << true << true;
    QTest::newRow("id of another person now, no folder search") << "1" << false << false << true;
}

void OutlookLookupTest::staleRowIsPassedOver()
{
    QFETCH(QString, bufferContacts);
    QFETCH(bool, secondBuffered);
    QFETCH(bool, found);
    QFETCH(bool, idNamesAnother);
    // The stale row ranks first: its field comes earlier.
    m_fake->addFolder(QStringLiteral("Contacts/Old"));
    const auto old = m_fake->addContact(QStringLiteral("Contacts/Old"), {}, QStringLiteral("Deleted"), {},
                                        {{PhoneField::Primary, QStringLiteral("030 123456")}});
    std::shared_ptr<outlook::ContactItem> existing;
    if (secondBuffered)
        existing = m_fake->addContact(Contacts, {}, QStringLiteral("Existing"), {},
                                      {{PhoneField::Mobile, QStringLiteral("030 123456")}});
    // Rebuilds while the old card is still whole, so its row is in the buffer.
    rebuild();
    if (idNamesAnother) {
        // Its EntryID names another person's card now, as a file of cards rewritten by another program.
        old->setLastName(QStringLiteral("Other"));
        old->setPhone(PhoneField::Primary, QStringLiteral("040 999"));
    } else {
        m_fake->removeFolder(QStringLiteral("Contacts/Old"));
    }
    if (!secondBuffered)
        existing = m_fake->addContact(Contacts, {}, QStringLiteral("Existing"), {},
                                      {{PhoneField::Mobile, QStringLiteral("030 123456")}});
    // Saved after the rebuild, so the setting steers only the lookup.
    SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("BufferContacts"), bufferContacts);

    const LookupResult result = lookup(QStringLiteral("030123456"));
    QCOMPARE(result.found, found);
    QCOMPARE(result.contact, found ? existing : nullptr);
}

// An unreachable store is a silent miss unless debug mode is on, in which case exactly one error
// line is logged; neither case raises a message box.
void OutlookLookupTest::unreachableStoreIsLoggedInDebugMode()
{
    m_fake->setReachable(false);
    QVERIFY(!lookup(QStringLiteral("030123456")).found);
    QVERIFY(m_log.isEmpty());
    component().debugMode = true;
    QVERIFY(!lookup(QStringLiteral("030123456")).found);
    QCOMPARE(m_log.size(), 1);
    QVERIFY(m_log[0].startsWith(QStringLiteral("Error while looking up outlook contact: ")));
    QVERIFY(m_env->boxes().requests.isEmpty());
}

void OutlookLookupTest::movedCardIsNamedAgain_data()
{
    QTest::addColumn<bool>("uids");
    QTest::addColumn<QString>("meanwhile");  // how the file stands at a ring before it is written again
    QTest::addColumn<QString>("after");   // the cards another program leaves: Ann, Bo, Cy, Di
    QTest::addColumn<bool>("newUids");    // ...with UIDs it made anew
    QTest::addColumn<QString>("boId");    // Bo's id after that
    // Expected ids: a card with a UID is named file#{uid}, a card without one by its 1-based
    // position. With no UIDs, Bo at position 3 of DABC gives #3, and Bo first in BC gives the bare
    // file name.
    const QString file = QStringLiteral("Contacts/export.vcf");
    QTest::newRow("UIDs, a card added before") << true << "" << "DABC" << false << file + "#{bo}";
    QTest::newRow("UIDs, a card removed before") << true << "" << "BC" << false << file + "#{bo}";
    QTest::newRow("no UIDs, a card added before") << false << "" << "DABC" << false << file + "#3";
    QTest::newRow("no UIDs, a card removed before") << false << "" << "BC" << false << file;
    QTest::newRow("no UIDs, a card added after") << false << "" << "ABCD" << false << file + "#2";
    QTest::newRow("new UIDs, same cards") << true << "" << "ABC" << true << file + "#{bo-2}";
    QTest::newRow("new UIDs, a card added before") << true << "" << "DABC" << true << file + "#{bo-2}";
    QTest::newRow("UIDs, gone and back") << true << "gone" << "ABC" << false << file + "#{bo}";
    QTest::newRow("new UIDs, gone and back") << true << "gone" << "ABC" << true << file + "#{bo-2}";
    QTest::newRow("no UIDs, gone and back moved") << false << "gone" << "DABC" << false << file + "#3";
    QTest::newRow("UIDs, emptied and written again") << true << "emptied" << "ABC" << false << file + "#{bo}";
    QTest::newRow("UIDs, its folder out of reach and back") << true << "folder out of reach" << "ABC" << false
                                                            << file + "#{bo}";
    QTest::newRow("UIDs, half written") << true << "half written" << "ABC" << false << file + "#{bo}";
    QTest::newRow("new UIDs, half written") << true << "half written" << "ABC" << true << file + "#{bo-2}";
    QTest::newRow("no UIDs, half written, moved") << false << "half written" << "DABC" << false << file + "#3";
}

// Another program rewrites a file of cards. A card with a UID keeps its buffered id; a buffered
// row found stale names the card from the file as it stands now and has the buffer read the file
// again, so that no row names a card that went. A ring while the file cannot be read whole (gone,
// out of reach, or being written) learns nothing of the caller, and the file is read again once
// it is back: the rows of the cards a half-written file did not hold yet are kept for it.
void OutlookLookupTest::movedCardIsNamedAgain()
{
    QFETCH(bool, uids);
    QFETCH(QString, meanwhile);
    QFETCH(QString, after);
    QFETCH(bool, newUids);
    QFETCH(QString, boId);
    m_fake.reset();  // the file store
    // From here on the cards live in a real vCard file under the environment's
    // data/outlook/Contacts.
    const QString folder = m_env->path(QStringLiteral("data/outlook/Contacts"));
    const QString path = folder + QStringLiteral("/export.vcf");
    QVERIFY(QDir().mkpath(folder));
    struct Card {
        QByteArray uid;
        QByteArray lines;
    };
    const QMap<QChar, Card> cards{{u'A', {"ann", "N:Able;Ann;;;\r\nTEL;TYPE=home:030 111111"}},
                                  {u'B', {"bo", "N:Baker;Bo;;;\r\nTEL;TYPE=home:030 222222"}},
                                  {u'C', {"cy", "N:Cole;Cy;;;\r\nTEL;TYPE=home:030 333333"}},
                                  {u'D', {"di", "N:Dean;Di;;;\r\nTEL;TYPE=home:030 444444"}}};
    // Makes one vCard per letter, in that order. The UID line, with uidSuffix appended, is written
    // only when the row has UIDs, so ABC with -2 gives ann-2, bo-2 and cy-2.
    const auto cardsOf = [&](const QString& letters, const QByteArray& uidSuffix) {
        QByteArrayList texts;
        for (const QChar letter : letters) {
            const Card& card = cards[letter];
            texts.append("BEGIN:VCARD\r\nVERSION:3.0\r\n" + (uids ? "UID:" + card.uid + uidSuffix + "\r\n" : QByteArray())
                         + card.lines + "\r\nEND:VCARD\r\n");
        }
        return texts;
    };
    // Replaces the whole file; an empty text leaves an empty file.
    const auto write = [&](const QByteArray& text) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    };
    write(cardsOf(QStringLiteral("ABC"), {}).join());
    rebuild();
    // Bo's id as the first read gives it, before the file changes.
    const QString boBefore = lookup(QStringLiteral("030222222")).guid;
    QCOMPARE(boBefore, uids ? QStringLiteral("Contacts/export.vcf#{bo}") : QStringLiteral("Contacts/export.vcf#2"));

    QSignalSpy refreshed(m_refresh.get(), &ContactBufferRebuild::refreshed);
    // The cards as the other program finally writes them.
    const QByteArrayList written = cardsOf(after, newUids ? "-2" : "");
    if (!meanwhile.isEmpty()) {
        const QString away = folder + QStringLiteral("-away");
        if (meanwhile == u"gone") {
            QVERIFY(QFile::remove(path));
        } else if (meanwhile == u"emptied") {
            write({});
        } else if (meanwhile == u"half written") {
            // Cut in the card after the first half of them, before Cy.
            const qsizetype half = written.size() / 2;
            // For ABC, half is 1, so Ann is written whole followed by the first half of Bo's card;
            // for DABC, half is 2, so Di and Ann are whole and Bo is cut.
            write(written.mid(0, half).join() + written[half].left(written[half].size() / 2));
        } else {
            // A share that is not mounted.
            QVERIFY(QDir().rename(folder, away));
            QVERIFY(QFile::link(m_env->path(QStringLiteral("unmounted/Contacts")), folder));
        }
        // While the file cannot be read whole, Cy's ring is a failed lookup rather than an unknown
        // caller, and the buffer is asked once to read the file again.
        const LookupResult cy = lookup(QStringLiteral("030333333"));
        QVERIFY(!cy.found);
        QVERIFY(cy.failed);
        QTRY_COMPARE(refreshed.count(), 1);
        refreshed.clear();
        // Puts the real folder back in place of the link.
        if (QFileInfo(away).isDir())
            QVERIFY(QFile::remove(folder) && QDir().rename(away, folder));
    }
    write(written.join());
    // The first ring after the rewrite may hit a stale row. It still names Bo from the file as it
    // now stands, and a refresh follows only when his id changed.
    const LookupResult first = lookup(QStringLiteral("030222222"));
    QCOMPARE(first.name, QStringLiteral("Bo Baker"));
    QCOMPARE(first.guid, boId);
    if (boBefore != boId)
        QTRY_COMPARE(refreshed.count(), 1);

    // The second ring reads the refreshed buffer and must give the same answer.
    const LookupResult bo = lookup(QStringLiteral("030222222"));
    QCOMPARE(bo.name, QStringLiteral("Bo Baker"));
    QCOMPARE(bo.guid, boId);
    QCOMPARE(lookup(QStringLiteral("030333333")).name, QStringLiteral("Cy Cole"));
    // A file read whole that holds no card of the number: the caller is unknown.
    const LookupResult ann = lookup(QStringLiteral("030111111"));
    QCOMPARE(ann.found ? ann.name : QString(), after.contains(u'A') ? QStringLiteral("Ann Able") : QString());
    QVERIFY(!ann.failed);
    // No message box is raised at any point in the sequence.
    QCOMPARE(m_env->boxes().requests.size(), 0);
}

// One job at a time: a whole rebuild asked for while a file is read again follows it, and a
// file asked for twice while it waits is read once.
void OutlookLookupTest::refreshesWaitTheirTurn()
{
    m_fake->addContact(Contacts, {}, QStringLiteral("Lee"), {}, {{PhoneField::Home, QStringLiteral("030 123456")}});
    m_refresh->setSliceSize(1);
    QSignalSpy refreshed(m_refresh.get(), &ContactBufferRebuild::refreshed);
    QSignalSpy finished(m_refresh.get(), &ContactBufferRebuild::finished);
    m_refresh->start();
    // These refresh requests arrive while the rebuild is running; one is asked for twice.
    m_refresh->refreshContainer(QStringLiteral("one"));
    m_refresh->refreshContainer(QStringLiteral("two"));
    m_refresh->refreshContainer(QStringLiteral("one"));
    m_refresh->start();
    // Both refreshes are done in request order while finished has fired once, and the second
    // request for one was not read again.
    QTRY_COMPARE(refreshed.count(), 2);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(refreshed.at(0).at(0).toString(), QStringLiteral("one"));
    QCOMPARE(refreshed.at(1).at(0).toString(), QStringLiteral("two"));

    // With the worker idle, a refresh and then a rebuild are asked for; once the rebuild finishes,
    // the refresh has run too and nothing is left running.
    m_refresh->refreshContainer(QStringLiteral("one"));
    m_refresh->start();
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(refreshed.count(), 3);
    QVERIFY(!m_refresh->isRunning());
    QCOMPARE(lookup(QStringLiteral("030123456")).name, QStringLiteral("Lee"));
}

void OutlookLookupTest::photoBookIsReadWithinTheBound_data()
{
    // The bound is in bytes: 1 MiB takes the whole book, while 64 KiB is less than half of it.
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<bool>("named");
    QTest::newRow("within the bound") << qint64(1024 * 1024) << true;
    QTest::newRow("over the bound") << qint64(64 * 1024) << false;
}

// A phone exports its book as one file with a photo in every card: the buffer holds its numbers
// and a ring of the last card is named with its picture, as long as the file is within the store's
// bound; a file over it is named in the log once, with the bound.
void OutlookLookupTest::photoBookIsReadWithinTheBound()
{
    QFETCH(qint64, bound);
    QFETCH(bool, named);
    m_fake.reset();
    const QString root = m_env->path(QStringLiteral("data/outlook"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Contacts")));
    // Lookups and rebuilds now open a file store over root with the row's bound; an empty factory
    // restores the default at the end of the test.
    outlook::setApplicationFactory([root, bound] { return outlook::openFileStore(root, bound); });
    QFile book(root + QStringLiteral("/Contacts/export.vcf"));
    QVERIFY(book.open(QIODevice::WriteOnly));
    constexpr int Cards = 30;
    for (int card = 1; card <= Cards; ++card) {
        // Noise does not compress: each photo is some 10 KB, as a phone's are tens of KB.
        QImage photo(56, 56, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, QRandomGenerator::global()->generate());
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(photo.save(&buffer, "PNG"));
        book.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-" + QByteArray::number(card) + "\r\nN:Card;No " +
                   QByteArray::number(card) + ";;;\r\nTEL;TYPE=cell:0171 " + QByteArray::number(100000 + card)
                   + "\r\nPHOTO;ENCODING=b;TYPE=PNG:" + png.toBase64() + "\r\nEND:VCARD\r\n");
    }
    book.close();
    // Keeps the 64 KiB row meaningful: the book is more than twice that bound.
    QVERIFY(book.size() > 64 * 1024 * 2);

    rebuild();
    // The 64 KiB bound shown in MiB: 65536 / 1048576 = 0.0625.
    const QString overBound = QStringLiteral("The file \"Contacts/export.vcf\" is larger than 0.0625 MiB");
    QCOMPARE(m_log.count(overBound), named ? 0 : 1);
    // Over the bound nothing is buffered, so the count is 0.
    QCOMPARE(m_log.last(), QStringLiteral("%1 numbers buffered from Outlook").arg(named ? Cards : 0));
    const LookupResult last = lookup(QStringLiteral("0171") + QString::number(100000 + Cards));
    QCOMPARE(last.found, named);
    if (named) {
        // Given name first: N:Card;No 30 becomes No 30 Card.
        QCOMPARE(last.name, QStringLiteral("No %1 Card").arg(Cards));
        // The photo is written to a file that the result points at, and that file loads as an
        // image.
        QVERIFY(!QImage(last.imageFile).isNull());
    }
    outlook::setApplicationFactory({});
}

void OutlookLookupTest::rebuildWalksEverySubfolder_data()
{
    // Rows: whether reading the top folder's items throws, and how many message boxes that should
    // raise; either way the subfolders are still walked.
    QTest::addColumn<bool>("topItemsThrow");
    QTest::addColumn<int>("boxes");
    QTest::newRow("top folder without items") << false << 0;
    QTest::newRow("top folder unreadable") << true << 1;
}

void OutlookLookupTest::rebuildWalksEverySubfolder()
{
    QFETCH(bool, topItemsThrow);
    QFETCH(int, boxes);
    // Kids lies two levels down, deeper than the direct search reaches; Family holds only a
    // distribution list and Kids an unreadable item, and neither adds a number.
    m_fake->addFolder(QStringLiteral("Contacts/Family/Kids"));
    m_fake->addDistributionList(QStringLiteral("Contacts/Family"));
    m_fake->addUnreadableItem(QStringLiteral("Contacts/Family/Kids"));
    const auto kid = m_fake->addContact(QStringLiteral("Contacts/Family/Kids"), {}, QStringLiteral("Kid"), {},
                                        {{PhoneField::Home, QStringLiteral("030 123456")},
                                         {PhoneField::Mobile, QStringLiteral("0171 555555")}});
    m_fake->setItemsThrow(Contacts, topItemsThrow);
    rebuild();
    QCOMPARE(m_env->boxes().requests.size(), boxes);
    // Only Kid's two numbers are counted.
    QCOMPARE(m_log.last(), QStringLiteral("2 numbers buffered from Outlook"));
    QCOMPARE(lookup(QStringLiteral("0171555555")).contact, kid);
    QCOMPARE(lookup(QStringLiteral("030123456")).contact, kid);
}

void OutlookLookupTest::lookupsReadOldBufferDuringRebuild()
{
    const auto lee = m_fake->addContact(Contacts, {}, QStringLiteral("Lee"), {}, {{PhoneField::Home, QStringLiteral("030 123456")}});
    for (int i = 0; i < 4; ++i)
        m_fake->addContact(Contacts, {}, QStringLiteral("Other %1").arg(i), {}, {{PhoneField::Home, QStringLiteral("040 %1").arg(i)}});
    rebuild();
    const auto kim = m_fake->addContact(Contacts, {}, QStringLiteral("Kim"), {}, {{PhoneField::Home, QStringLiteral("089 777777")}});

    // A second rebuild runs in slices; after one turn of the event loop it is still going.
    ContactBufferRebuild running(access());
    running.setSliceSize(1);
    QSignalSpy finished(&running, &ContactBufferRebuild::finished);
    running.start();
    QCoreApplication::processEvents();
    QVERIFY(running.isRunning());
    // Mid-rebuild, lookups answer from the old buffer: Lee is found, while Kim, added after the
    // first rebuild, is not yet.
    QCOMPARE(lookup(QStringLiteral("030123456")).contact, lee);
    QVERIFY(!lookup(QStringLiteral("089777777")).found);

    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(lookup(QStringLiteral("030123456")).contact, lee);
    QCOMPARE(lookup(QStringLiteral("089777777")).contact, kim);
    // A number the contact no longer holds is a stale row, whatever the buffer says.
    lee->setPhone(PhoneField::Home, QStringLiteral("089 777778"));
    QVERIFY(!lookup(QStringLiteral("030123456")).found);
}

// A rebuild that cannot reach the store raises one message box, logs nothing and leaves the
// previous buffer in use.
void OutlookLookupTest::unreachableStoreKeepsOldBuffer()
{
    const auto lee = m_fake->addContact(Contacts, {}, QStringLiteral("Lee"), {}, {{PhoneField::Home, QStringLiteral("030 123456")}});
    rebuild();
    m_log.clear();
    m_fake->setReachable(false);
    rebuild();
    QCOMPARE(m_env->boxes().requests.size(), 1);
    QVERIFY(m_log.isEmpty());
    m_fake->setReachable(true);
    QCOMPARE(lookup(QStringLiteral("030123456")).contact, lee);
}

QTEST_GUILESS_MAIN(OutlookLookupTest)
#include "tst_outlooklookup.moc"
