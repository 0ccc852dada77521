/*
 * Tests the Outlook connection settings dialog against a fake Outlook store and user settings in
 * the "Outlook" section. OutlookFixture installs a store with a Contacts/Family/Kids folder tree
 * and two contacts in Family. open() builds the dialog with a callback that counts restarts. Each
 * test seeds settings, may make the store unreachable or drop its safe items, opens the dialog,
 * and after btnSave reads the stored values back through stored(), which reports "unset" for keys
 * never written.
 */
#include "main/windows/frmOutlookConnection.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/outlook/testsupport/FakeOutlook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

using namespace kestrin;

namespace {

const QString section = QStringLiteral("Outlook");

struct OutlookFixture {
    testing::TestEnvironment env;
    outlook::testing::FakeOutlook store;
    // Counts calls to the callback handed to the dialog in open().
    int restarts = 0;

    OutlookFixture()
    {
        store.addFolder(QStringLiteral("Contacts/Family/Kids"));
        store.addContact(QStringLiteral("Contacts/Family"), QStringLiteral("Ann"), QStringLiteral("Lee"));
        store.addContact(QStringLiteral("Contacts/Family"), QStringLiteral("Bo"), QStringLiteral("Lee"));
        // The folders and contacts are added before install().
        store.install();
    }
    std::unique_ptr<frmOutlookConnection> open()
    {
        // The lambda captures the fixture, so the dialog must not outlive it.
        return std::make_unique<frmOutlookConnection>([this] { ++restarts; }, nullptr);
    }
    // The "unset" default tells a key that was never written apart from one saved as empty or "0".
    static QString stored(const char* name) { return userText(section, QString::fromLatin1(name), QStringLiteral("unset")); }
};

QCheckBox* check(QDialog& dialog, const char* name)
{
    return dialog.findChild<QCheckBox*>(name);
}

QComboBox* folders(QDialog& dialog)
{
    return dialog.findChild<QComboBox*>("cmbContactsFolder");
}

void click(QDialog& dialog, const char* name)
{
    dialog.findChild<QPushButton*>(name)->click();
}

} // namespace

class FrmOutlookConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void listsTheTreeAndSelectsTheStoredFolder_data();
    void listsTheTreeAndSelectsTheStoredFolder();
    void missingSafeItemsHideTheJournalForGood();
    void bufferRestartsOnlyWhenOnBeforeAndAfter_data();
    void bufferRestartsOnlyWhenOnBeforeAndAfter();
    void disabledBoxesKeepTheirState();
    void unreachableStoreKeepsTheSettings();
    void testCountsTheFolderItems();
};

void FrmOutlookConnectionTest::listsTheTreeAndSelectsTheStoredFolder_data()
{
    QTest::addColumn<QString>("storedPath"); // "" none stored, "gone" a deleted folder
    QTest::addColumn<QString>("selectedText");

    // The folder list indents four spaces per level, so Family at depth one reads "    Family" and
    // Kids at depth two reads "        Kids".
    QTest::newRow("none stored: default folder") << "" << "Contacts";
    QTest::newRow("stored folder") << "Contacts/Family" << "    Family";
    // A stored ID whose folder no longer exists leaves nothing selected, so currentText is empty.
    QTest::newRow("stored folder gone") << "gone" << "";
}

void FrmOutlookConnectionTest::listsTheTreeAndSelectsTheStoredFolder()
{
    QFETCH(QString, storedPath);
    OutlookFixture fixture;
    QString storedId;
    if (storedPath == u"gone") {
        // Adding and then removing a folder yields a real ID that no longer resolves in the store.
        storedId = fixture.store.addFolder(QStringLiteral("Old"));
        fixture.store.removeFolder(QStringLiteral("Old"));
    } else if (!storedPath.isEmpty()) {
        storedId = fixture.store.folderEntryId(storedPath);
    }
    if (!storedId.isEmpty())
        SaveUserSetting(section, QStringLiteral("ContactsStoreID"), storedId);
    auto dialog = fixture.open();

    QComboBox* list = folders(*dialog);
    const int kids = list->findText(QStringLiteral("        Kids"));
    // Greater than zero, so at least one entry, Family, is listed above Kids.
    QVERIFY(kids > 0);
    // Each entry's item data holds the folder's entry ID rather than its name.
    QCOMPARE(list->itemData(kids).toString(), fixture.store.folderEntryId(QStringLiteral("Contacts/Family/Kids")));
    QCOMPARE(list->itemText(kids - 1), QStringLiteral("    Family"));
    QTEST(list->currentText(), "selectedText");

    click(*dialog, "btnSave");
    // No folder selected keeps the stored one; otherwise the selected one is stored.
    const QString expected = list->currentIndex() < 0 ? storedId : list->currentData().toString();
    // An empty expected ID would mean nothing was written, which stored() reports as "unset".
    QCOMPARE(OutlookFixture::stored("ContactsStoreID"), expected.isEmpty() ? QStringLiteral("unset") : expected);
    // Listing the folders and saving raise no message box.
    QVERIFY(fixture.env.boxes().texts().isEmpty());
}

void FrmOutlookConnectionTest::missingSafeItemsHideTheJournalForGood()
{
    OutlookFixture fixture;
    SaveUserSetting(section, QStringLiteral("AddToJournal"), QStringLiteral("1"));
    SaveUserSetting(section, QStringLiteral("OpenJournalEntry"), QStringLiteral("1"));
    // Without safe items the journal options cannot be offered.
    fixture.store.setSafeItems(false);
    {
        auto dialog = fixture.open();
        QVERIFY(check(*dialog, "cbAddJournalItem")->isHidden());
        QVERIFY(check(*dialog, "cbOpenJournalItem")->isHidden());
        // NoJournal is already written when the dialog opens, before any save.
        QCOMPARE(OutlookFixture::stored("NoJournal"), QStringLiteral("1"));
        click(*dialog, "btnSave");
    }
    // Saving with the journal boxes hidden writes both journal settings as "0", overriding the
    // seeded "1".
    QCOMPARE(OutlookFixture::stored("AddToJournal"), QStringLiteral("0"));
    QCOMPARE(OutlookFixture::stored("OpenJournalEntry"), QStringLiteral("0"));

    // Safe items coming back do not restore the boxes, because NoJournal stays stored.
    fixture.store.setSafeItems(true);
    auto again = fixture.open();
    QVERIFY(check(*again, "cbAddJournalItem")->isHidden());
}

void FrmOutlookConnectionTest::bufferRestartsOnlyWhenOnBeforeAndAfter_data()
{
    QTest::addColumn<QString>("before"); // "" unset (on)
    QTest::addColumn<bool>("after");
    QTest::addColumn<int>("restarts");

    // An unset BufferContacts loads as on. Only on-before and on-after triggers one restart, and
    // any change of state triggers none.
    QTest::newRow("on, on") << "" << true << 1;
    QTest::newRow("off, on") << "0" << true << 0;
    QTest::newRow("on, off") << "1" << false << 0;
}

void FrmOutlookConnectionTest::bufferRestartsOnlyWhenOnBeforeAndAfter()
{
    QFETCH(QString, before);
    QFETCH(bool, after);
    OutlookFixture fixture;
    if (!before.isEmpty())
        SaveUserSetting(section, QStringLiteral("BufferContacts"), before);
    auto dialog = fixture.open();
    check(*dialog, "cbBufferContacts")->setChecked(after);
    click(*dialog, "btnSave");
    QTEST(fixture.restarts, "restarts");
    // The new state is saved whatever happened to the restart count.
    QCOMPARE(OutlookFixture::stored("BufferContacts"), after ? QStringLiteral("1") : QStringLiteral("0"));
}

void FrmOutlookConnectionTest::disabledBoxesKeepTheirState()
{
    OutlookFixture fixture;
    SaveUserSetting(section, QStringLiteral("CreateNewContact"), QStringLiteral("1"));
    SaveUserSetting(section, QStringLiteral("OpenNewContact"), QStringLiteral("1"));
    auto dialog = fixture.open();
    // CreateIfName was never set, yet its box starts checked.
    QVERIFY(check(*dialog, "cbIfNameAvailable")->isChecked());
    // With AddToJournal never set, the open-journal box starts disabled.
    QVERIFY(!check(*dialog, "cbOpenJournalItem")->isEnabled());
    // Unchecking Create New Contact disables both boxes that depend on it.
    check(*dialog, "cbCreateNewContact")->setChecked(false);
    QVERIFY(!check(*dialog, "cbIfNameAvailable")->isEnabled());
    QVERIFY(!check(*dialog, "cbOpenNewContact")->isEnabled());
    click(*dialog, "btnSave");
    QCOMPARE(OutlookFixture::stored("CreateNewContact"), QStringLiteral("0"));
    // Disabled boxes are still saved with the state they held: CreateIfName as "1", OpenNewContact
    // as the seeded "1", and the untouched OpenContact as "0".
    QCOMPARE(OutlookFixture::stored("CreateIfName"), QStringLiteral("1"));
    QCOMPARE(OutlookFixture::stored("OpenNewContact"), QStringLiteral("1"));
    QCOMPARE(OutlookFixture::stored("OpenContact"), QStringLiteral("0"));
}

void FrmOutlookConnectionTest::unreachableStoreKeepsTheSettings()
{
    OutlookFixture fixture;
    SaveUserSetting(section, QStringLiteral("ContactsStoreID"), QStringLiteral("kept"));
    SaveUserSetting(section, QStringLiteral("AddToJournal"), QStringLiteral("1"));
    // An unreachable store is reported by exactly one message box and leaves the folder list
    // empty.
    fixture.store.setReachable(false);
    auto dialog = fixture.open();
    QCOMPARE(fixture.env.boxes().requests.size(), 1);
    QCOMPARE(folders(*dialog)->count(), 0);
    // The journal boxes stay visible and keep their stored state, because safe items could not be
    // checked.
    QVERIFY(check(*dialog, "cbAddJournalItem")->isChecked());
    QVERIFY(!check(*dialog, "cbAddJournalItem")->isHidden());
    click(*dialog, "btnSave");
    // Saving keeps the stored folder ID and does not write NoJournal.
    QCOMPARE(OutlookFixture::stored("ContactsStoreID"), QStringLiteral("kept"));
    QCOMPARE(OutlookFixture::stored("NoJournal"), QStringLiteral("unset"));
}

void FrmOutlookConnectionTest::testCountsTheFolderItems()
{
    OutlookFixture fixture;
    SaveUserSetting(section, QStringLiteral("ContactsStoreID"), fixture.store.folderEntryId(QStringLiteral("Contacts/Family")));
    auto dialog = fixture.open();
    click(*dialog, "btnTest");
    // Family holds the two contacts added by the fixture.
    QCOMPARE(fixture.env.boxes().texts(), QStringList({"Found 2 items in the selected folder"}));
}

QTEST_MAIN(FrmOutlookConnectionTest)
#include "tst_frmoutlookconnection.moc"
