/*
 * Tests the Outlook contact functions against a FakeOutlook that init installs before each test.
 * FindOutlookContact searches a folder with a Like pattern passed by reference and, on success,
 * replaces it with the matching stored number text. GetOutlookContactsFolder resolves the folder
 * from the "Outlook"/"ContactsStoreID" setting and rewrites that setting when it points at a
 * deleted folder. GetOutlookContactPicture returns a path for an entry id. Each test checks
 * results and message-box requests in the TestEnvironment, which is created per test alongside the
 * fake.
 */
#include "main/lookup/OutlookContactSource.h"

#include "common/Error.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/outlook/OutlookSession.h"
#include "platform/outlook/testsupport/FakeOutlook.h"

#include <QFile>
#include <QtTest>

#include <memory>

using namespace kestrin;
using outlook::PhoneField;

namespace {

const QString Contacts = QStringLiteral("Contacts");
// The Like pattern of 030123456.
const QString Pattern = QStringLiteral("*3*0*1*2*3*4*5*6*");

// Returns empty bytes when the file cannot be opened, so a missing picture file reads as no
// content.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class OutlookContactSourceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void findWalksWhenRestrictionMisses();
    void findWalksOnlyRestrictedItems();
    void findTakesEarlierPhoneField();
    void findPassesOver_data();
    void findPassesOver();
    void contactsFolder_data();
    void contactsFolder();
    void unreachableStoreGivesNoFolder();
    void picture_data();
    void picture();

private:
    std::unique_ptr<testing::TestEnvironment> m_env;
    std::unique_ptr<outlook::testing::FakeOutlook> m_fake;
};

void OutlookContactSourceTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_fake = std::make_unique<outlook::testing::FakeOutlook>();
    m_fake->install();
}

void OutlookContactSourceTest::cleanup()
{
    m_fake.reset();
    m_env.reset();
}

void OutlookContactSourceTest::findWalksWhenRestrictionMisses()
{
    // Eva's number belongs to another line and is passed over. Ann's business number is accepted,
    // and pattern comes back as its stored text.
    m_fake->addContact(Contacts, QStringLiteral("Eva"), QStringLiteral("Other"), {},
                       {{PhoneField::Home, QStringLiteral("040 999999")}});
    const auto ann = m_fake->addContact(Contacts, QStringLiteral("Ann"), QStringLiteral("Lee"), {},
                                        {{PhoneField::Business, QStringLiteral("+49 30 123456")}});
    QString pattern = Pattern;
    const auto found = FindOutlookContact(*GetOutlookContactsFolder(), pattern);
    QCOMPARE(found, ann);
    QCOMPARE(pattern, QStringLiteral("+49 30 123456"));
}

void OutlookContactSourceTest::findWalksOnlyRestrictedItems()
{
    // Every filler's home number would also be accepted as 030123456.
    for (int i = 0; i < 3; ++i)
        m_fake->addContact(Contacts, {}, QStringLiteral("Filler %1").arg(i), {},
                           {{PhoneField::Home, QStringLiteral("+49 30 123456")}});
    const auto exact = m_fake->addContact(Contacts, {}, QStringLiteral("Exact"), {},
                                          {{PhoneField::Mobile, QStringLiteral("30123456")}});
    const auto folder = GetOutlookContactsFolder();
    // Counters are reset after the folder lookup, so only the search's own item visits count.
    m_fake->resetCounters();
    QString pattern = Pattern;
    // Exact is returned and only one item is walked, so the fillers were never examined: the
    // search looked only at the item its restriction selected.
    QCOMPARE(FindOutlookContact(*folder, pattern), exact);
    QCOMPARE(m_fake->itemsWalked(), 1);
}

void OutlookContactSourceTest::findTakesEarlierPhoneField()
{
    // Both numbers are acceptable, and the Home text is returned although Mobile was given first,
    // so Home is checked before Mobile.
    m_fake->addContact(Contacts, {}, QStringLiteral("Lee"), {},
                       {{PhoneField::Mobile, QStringLiteral("0049 30 123456")},
                        {PhoneField::Home, QStringLiteral("030 123456")}});
    QString pattern = Pattern;
    QVERIFY(FindOutlookContact(*GetOutlookContactsFolder(), pattern));
    QCOMPARE(pattern, QStringLiteral("030 123456"));
}

void OutlookContactSourceTest::findPassesOver_data()
{
    QTest::addColumn<bool>("contactAfter");
    QTest::newRow("only distribution lists") << false;
    QTest::newRow("another line's longer number") << false;
    QTest::newRow("an unreadable item") << true;
}

void OutlookContactSourceTest::findPassesOver()
{
    QFETCH(bool, contactAfter);
    // Rows carry only contactAfter, so the tag's first word chooses which item to place before the
    // optional contact.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (tag.startsWith(QLatin1String("only")))
        m_fake->addDistributionList(Contacts);
    else if (tag.startsWith(QLatin1String("another")))
        m_fake->addContact(Contacts, {}, QStringLiteral("Lee"), {}, {{PhoneField::Home, QStringLiteral("030 1234567")}});
    else
        m_fake->addUnreadableItem(Contacts);
    if (contactAfter)
        m_fake->addContact(Contacts, {}, QStringLiteral("Found"), {}, {{PhoneField::Car, QStringLiteral("030-123456")}});
    QString pattern = Pattern;
    const auto found = FindOutlookContact(*GetOutlookContactsFolder(), pattern);
    // Distribution lists, another line's longer number and an unreadable item are each skipped
    // without a message box. When nothing is found, pattern is left as passed in.
    QCOMPARE(bool(found), contactAfter);
    QCOMPARE(pattern, contactAfter ? QStringLiteral("030-123456") : Pattern);
    QVERIFY(m_env->boxes().requests.isEmpty());
}

void OutlookContactSourceTest::contactsFolder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("storedAfter");
    // The setting holds "folder:" plus a path. Empty gives the default folder and stays empty, an
    // existing path is kept, and a deleted path gives the default and is rewritten to
    // "folder:Contacts".
    QTest::newRow("empty: default, not stored") << "" << "Contacts" << "";
    QTest::newRow("existing folder") << "folder:Contacts/Family" << "Contacts/Family" << "folder:Contacts/Family";
    QTest::newRow("deleted folder: default, stored") << "folder:Gone" << "Contacts" << "folder:Contacts";
}

void OutlookContactSourceTest::contactsFolder()
{
    QFETCH(QString, stored);
    QFETCH(QString, folder);
    QFETCH(QString, storedAfter);
    m_fake->addFolder(QStringLiteral("Contacts/Family"));
    m_fake->addFolder(QStringLiteral("Gone"));
    // Created then removed, so a stored reference to Gone points at a folder that no longer
    // exists.
    m_fake->removeFolder(QStringLiteral("Gone"));
    SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("ContactsStoreID"), stored);
    const auto found = GetOutlookContactsFolder();
    QVERIFY(found);
    QCOMPARE(found->EntryID(), m_fake->folderEntryId(folder));
    QCOMPARE(userText(QStringLiteral("Outlook"), QStringLiteral("ContactsStoreID")), storedAfter);
}

void OutlookContactSourceTest::unreachableStoreGivesNoFolder()
{
    m_fake->setReachable(false);
    // An unreachable store gives a null folder and exactly one message box, while reachOutlook
    // throws Error instead.
    QVERIFY(!GetOutlookContactsFolder());
    QCOMPARE(m_env->boxes().requests.size(), 1);
    QVERIFY_THROWS_EXCEPTION(Error, reachOutlook());
}

void OutlookContactSourceTest::picture_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("hasPicture");
    QTest::addColumn<QString>("attachment");
    QTest::addColumn<bool>("linkedFile");
    QTest::addColumn<QByteArray>("expected"); // the picture file's bytes; empty: no file
    // Only versions 11.0 and 16.0 yield a picture; 9.0, 10.0 and an empty version do not. The
    // first attachment is taken whatever its name, and a linked attachment is returned as its own
    // path rather than a copy.
    QTest::newRow("saved to a temporary file") << "16.0" << true << "ContactPicture.jpg" << false << QByteArray("jpeg");
    QTest::newRow("its own linked file") << "11.0" << true << "ContactPhoto" << true << QByteArray("linked");
    QTest::newRow("first attachment by any name") << "16.0" << true << "face.png" << false << QByteArray("jpeg");
    QTest::newRow("no picture flag") << "16.0" << false << "ContactPicture.jpg" << false << QByteArray();
    QTest::newRow("version 9.0") << "9.0" << true << "ContactPicture.jpg" << false << QByteArray();
    QTest::newRow("version 10.0") << "10.0" << true << "ContactPicture.jpg" << false << QByteArray();
    QTest::newRow("empty version") << "" << true << "ContactPicture.jpg" << false << QByteArray();
}

void OutlookContactSourceTest::picture()
{
    QFETCH(QString, version);
    QFETCH(bool, hasPicture);
    QFETCH(QString, attachment);
    QFETCH(bool, linkedFile);
    QFETCH(QByteArray, expected);
    m_fake->setVersion(version);
    const auto contact = m_fake->addContact(Contacts, {}, QStringLiteral("Lee"));
    QString pathName;
    if (linkedFile) {
        pathName = m_env->path(QStringLiteral("linked.jpg"));
        QFile file(pathName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("linked");
    }
    // The attachment's content is "jpeg". pathName stays empty unless the row uses a linked file.
    m_fake->addAttachment(*contact, attachment, "jpeg", pathName);
    contact->setHasPicture(hasPicture);

    const QString path = GetOutlookContactPicture(contact->EntryID());
    // A path comes back exactly when a picture is expected.
    QCOMPARE(path.isEmpty(), expected.isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(contentOf(path), expected);
    if (linkedFile)
        QCOMPARE(path, pathName);
    // An empty entry id and an unknown one both give an empty path.
    QVERIFY(GetOutlookContactPicture(QString()).isEmpty());
    QVERIFY(GetOutlookContactPicture(QStringLiteral("item:999")).isEmpty());
}

QTEST_GUILESS_MAIN(OutlookContactSourceTest)
#include "tst_outlookcontactsource.moc"
