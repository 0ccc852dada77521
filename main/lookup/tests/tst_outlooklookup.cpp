#include "main/lookup/ContactBufferRebuild.h"
#include "main/lookup/LookupNumber.h"
#include "main/lookup/OutlookLookup.h"

#include "common/Component.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/outlook/testsupport/FakeOutlook.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace kestrin;
using outlook::PhoneField;

namespace {

const QString Contacts = QStringLiteral("Contacts");

} // namespace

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

    void rebuildWalksEverySubfolder_data();
    void rebuildWalksEverySubfolder();
    void lookupsReadOldBufferDuringRebuild();
    void unreachableStoreKeepsOldBuffer();

private:
    OutlookLookupAccess access();
    LookupResult lookup(const QString& number);
    void rebuild();

    std::unique_ptr<testing::TestEnvironment> m_env;
    std::unique_ptr<outlook::testing::FakeOutlook> m_fake;
    std::unique_ptr<DatabaseConnection> m_systemDb;
    QStringList m_log;
};

void OutlookLookupTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_fake = std::make_unique<outlook::testing::FakeOutlook>();
    m_fake->install();
    m_systemDb = std::make_unique<DatabaseConnection>();
    m_log.clear();
}

void OutlookLookupTest::cleanup()
{
    component().debugMode = false;
    m_systemDb.reset();
    m_fake.reset();
    m_env.reset();
}

OutlookLookupAccess OutlookLookupTest::access()
{
    return {*m_systemDb,
            QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + m_env->path(QStringLiteral("kssystem.db")),
            [this](const QString& line) { m_log.append(line); }};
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

void OutlookLookupTest::bufferedHit()
{
    m_fake->addFolder(QStringLiteral("Contacts/Family"));
    const auto ann = m_fake->addContact(QStringLiteral("Contacts/Family"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                                        QStringLiteral("ACME"), {{PhoneField::Home, QStringLiteral("+49 30 123456")}});
    rebuild();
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

void OutlookLookupTest::bufferingOnMissWalksNoFolder()
{
    m_fake->addContact(Contacts, {}, QStringLiteral("Lee"), {}, {{PhoneField::Home, QStringLiteral("030 123456")}});
    QVERIFY(!lookup(QStringLiteral("030123456")).found);
    QCOMPARE(m_fake->itemsWalked(), 0);
}

void OutlookLookupTest::bufferingOffSearchesOneSubfolderLevel_data()
{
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
    SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("BufferContacts"), QStringLiteral("0"));
    m_fake->addFolder(folder);
    const auto lee = m_fake->addContact(folder, {}, QStringLiteral("Lee"), {}, {{PhoneField::Car, QStringLiteral("030 123456")}});
    const LookupResult result = lookup(QStringLiteral("030123456"));
    QCOMPARE(result.found, found);
    QCOMPARE(result.contact, found ? lee : nullptr);
    QCOMPARE(result.number, found ? QStringLiteral("030 123456") : QStringLiteral("030123456"));
}

void OutlookLookupTest::staleRowIsPassedOver_data()
{
    QTest::addColumn<QString>("bufferContacts");
    QTest::addColumn<bool>("secondBuffered");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("idNamesAnother");  // else the contact is deleted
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
    SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("BufferContacts"), bufferContacts);

    const LookupResult result = lookup(QStringLiteral("030123456"));
    QCOMPARE(result.found, found);
    QCOMPARE(result.contact, found ? existing : nullptr);
}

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

void OutlookLookupTest::rebuildWalksEverySubfolder_data()
{
    QTest::addColumn<bool>("topItemsThrow");
    QTest::addColumn<int>("boxes");
    QTest::newRow("top folder without items") << false << 0;
    QTest::newRow("top folder unreadable") << true << 1;
}

void OutlookLookupTest::rebuildWalksEverySubfolder()
{
    QFETCH(bool, topItemsThrow);
    QFETCH(int, boxes);
    m_fake->addFolder(QStringLiteral("Contacts/Family/Kids"));
    m_fake->addDistributionList(QStringLiteral("Contacts/Family"));
    m_fake->addUnreadableItem(QStringLiteral("Contacts/Family/Kids"));
    const auto kid = m_fake->addContact(QStringLiteral("Contacts/Family/Kids"), {}, QStringLiteral("Kid"), {},
                                        {{PhoneField::Home, QStringLiteral("030 123456")},
                                         {PhoneField::Mobile, QStringLiteral("0171 555555")}});
    m_fake->setItemsThrow(Contacts, topItemsThrow);
    rebuild();
    QCOMPARE(m_env->boxes().requests.size(), boxes);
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

    ContactBufferRebuild running(access());
    running.setSliceSize(1);
    QSignalSpy finished(&running, &ContactBufferRebuild::finished);
    running.start();
    QCoreApplication::processEvents();
    QVERIFY(running.isRunning());
    QCOMPARE(lookup(QStringLiteral("030123456")).contact, lee);
    QVERIFY(!lookup(QStringLiteral("089777777")).found);

    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(lookup(QStringLiteral("030123456")).contact, lee);
    QCOMPARE(lookup(QStringLiteral("089777777")).contact, kim);
    // A number the contact no longer holds is a stale row, whatever the buffer says.
    lee->setPhone(PhoneField::Home, QStringLiteral("089 777778"));
    QVERIFY(!lookup(QStringLiteral("030123456")).found);
}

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
