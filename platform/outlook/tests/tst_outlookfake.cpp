/*
 * Checks the promises the in-memory FakeOutlook makes: that an error stays distinct from an empty
 * result, that new items join a folder only when saved, that safe items follow the fake's
 * component switch, and that folder tree rows indent by level and survive a level that fails. Each
 * test builds a fake and calls install, after which mapi() reaches it through
 * GetOutlookApplication, so the calls take the same path as the code under test.
 */
#include "platform/outlook/FolderTree.h"
#include "platform/outlook/OutlookSession.h"
#include "platform/outlook/SafeItem.h"
#include "platform/outlook/testsupport/FakeOutlook.h"

#include "common/Error.h"
#include "common/testsupport/ErrorNumber.h"
#include "common/testsupport/TestEnvironment.h"

#include <QTest>

using namespace kestrin;
using namespace kestrin::outlook;
using kestrin::outlook::testing::FakeOutlook;
using kestrin::testing::errorNumberOf;

namespace {

// Goes through the session on each call, the way the other components reach the store.
std::shared_ptr<Namespace> mapi()
{
    return GetOutlookApplication()->GetNamespace("MAPI");
}

} // namespace

// The in-memory store stands in for the real one in the other components' tests: what it
// promises them is checked here.
class tst_OutlookFake : public QObject {
    Q_OBJECT
private slots:
    void keepsErrorApartFromNothing();
    void addedItemsJoinTheFolderWhenSaved();
    void safeItemsFollowTheComponent();
    void folderTreeIndentsByLevel();
    void folderTreeReportsAFailingLevelAndGoesOn();
};

void tst_OutlookFake::keepsErrorApartFromNothing()
{
    FakeOutlook fake;
    fake.install();
    const auto anna = fake.addContact("Contacts", "Anna", "Schmidt", "Acme", {{PhoneField::Home, "+49 30 123456"}});
    fake.addDistributionList("Contacts");
    fake.addUnreadableItem("Contacts");
    const auto ns = mapi();

    const auto items = ns->GetDefaultFolder(FolderContacts)->items();
    QCOMPARE(items->Count(), 3);
    // Matching is exact: the digits without the plus and spaces find nothing, while the stored
    // text finds Anna alone; neither the list nor the unreadable item makes the search throw.
    QCOMPARE(items->restrictPhoneEquals("4930123456")->Count(), 0);
    QCOMPARE(items->restrictPhoneEquals("+49 30 123456")->Count(), 1);
    QCOMPARE(items->at(1)->MessageClass(), DistListClass);
    // at() still returns the unreadable item; only a read from it throws.
    QCOMPARE(errorNumberOf([&] { items->at(2)->MessageClass(); }), ErrorUnreadable);
    QCOMPARE(fake.itemsWalked(), 2);

    // GetItemFromID returns the same shared object the fake created, so the two pointers compare
    // equal.
    QCOMPARE(ns->GetItemFromID(anna->EntryID()), std::static_pointer_cast<Item>(anna));
    // An unknown EntryID throws ErrorNotFound rather than returning null, and the failing call
    // still counts in itemFromIdCalls.
    QCOMPARE(errorNumberOf([&] { ns->GetItemFromID("item:999"); }), ErrorNotFound);
    QCOMPARE(fake.itemFromIdCalls(), 2);
    // A contact added without a picture has no picture attachment, so the look-up gives null.
    QCOMPARE(anna->attachments().Item(ContactPictureName), nullptr);

    const QString family = fake.addFolder("Contacts/Family");
    QCOMPARE(ns->GetFolderFromID(family)->Name(), QStringLiteral("Family"));
    // Removing Contacts takes its subfolder Family with it, so Family's EntryID stops resolving.
    fake.removeFolder("Contacts");
    QCOMPARE(errorNumberOf([&] { ns->GetFolderFromID(family); }), ErrorNotFound);
    // The default folder comes back, empty.
    QCOMPARE(ns->GetDefaultFolder(FolderContacts)->items()->Count(), 0);

    // Only items() of the journal folder throws; the folder itself can still be reached.
    fake.setItemsThrow("Journal", true);
    QVERIFY(errorNumberOf([&] { ns->GetDefaultFolder(FolderJournal)->items(); }) != 0);

    // The fake is installed again after being made unreachable, so that the session is built anew
    // from it and fails with ErrorUnreachable.
    fake.setReachable(false);
    fake.install();
    QCOMPARE(errorNumberOf([] { GetOutlookApplication(); }), ErrorUnreachable);
}

void tst_OutlookFake::addedItemsJoinTheFolderWhenSaved()
{
    FakeOutlook fake;
    fake.install();
    const auto journal = mapi()->GetDefaultFolder(FolderJournal);
    const auto entry = journal->items()->AddJournal();
    // The EntryID exists before the first Save, while the folder still holds nothing.
    QVERIFY(!entry->EntryID().isEmpty());
    QCOMPARE(fake.itemsOf("Journal").size(), std::size_t(0));
    // Display reaches the fake's store, which records the item rather than showing it.
    entry->Display();
    entry->Save();
    // Two saves add the item once: the folder holds one item while saveCalls counts both.
    entry->Save();
    QCOMPARE(fake.itemsOf("Journal").size(), std::size_t(1));
    QCOMPARE(fake.saveCalls(), 2);
    QCOMPARE(fake.displayCalls(), 1);
    QCOMPARE(fake.displayed().front(), std::static_pointer_cast<Item>(entry));
    QCOMPARE(mapi()->GetItemFromID(entry->EntryID()), std::static_pointer_cast<Item>(entry));
}

void tst_OutlookFake::safeItemsFollowTheComponent()
{
    FakeOutlook fake;
    fake.install();
    const auto entry = mapi()->GetDefaultFolder(FolderJournal)->items()->AddJournal();
    const std::unique_ptr<SafeItem> safe = CreateSafeItem(SafeItemKind::Journal);
    QVERIFY(safe);
    // A safe item with no item set throws ErrorNotFound.
    QCOMPARE(errorNumberOf([&] { safe->Save(); }), ErrorNotFound);
    safe->setItem(entry);
    safe->setBody("Name: Eve");
    // Saving through the safe item saves the wrapped entry, which then joins the journal folder.
    safe->Save();
    QCOMPARE(entry->Body(), QStringLiteral("Name: Eve"));
    QCOMPARE(fake.itemsOf("Journal").size(), std::size_t(1));

    fake.setSafeItems(false);
    // Without the component both kinds fail alike, since CreateSafeItem ignores the kind.
    QVERIFY(!CreateSafeItem(SafeItemKind::Journal));
    QVERIFY(!CreateSafeItem(SafeItemKind::Contact));
    fake.setSafeItems(true);
    fake.setReachable(false);
    fake.install();
    // The component is switched back on, yet the unreachable session still gives null:
    // CreateSafeItem swallows the error.
    QVERIFY(!CreateSafeItem(SafeItemKind::Contact));
}

void tst_OutlookFake::folderTreeIndentsByLevel()
{
    FakeOutlook fake;
    fake.install();
    fake.addFolder("Contacts/Family/Cousins");
    fake.addFolder("Contacts/Work");
    const std::vector<FolderRow> rows = folderTreeRows(*mapi());
    QStringList texts;
    for (const FolderRow& row : rows)
        texts << row.text;
    // Each level below the top adds four spaces, and subfolders follow their parent before its
    // next sibling.
    QCOMPARE(texts, (QStringList{"Contacts", "    Family", "        Cousins", "    Work", "Journal"}));
    QCOMPARE(folderRowIndex(rows, fake.folderEntryId("Contacts/Family/Cousins")), 2);
    QCOMPARE(rows[2].entryId, fake.folderEntryId("Contacts/Family/Cousins"));
    // An EntryID that has no row gives -1.
    QCOMPARE(folderRowIndex(rows, "folder:Gone"), -1);

    // Starting below Contacts at level 1 lists only its subtree, Family, Cousins and Work, with
    // the first row already indented once.
    const auto below = folderTreeRows(*mapi()->GetFolderFromID(fake.folderEntryId("Contacts")), 1);
    QCOMPARE(below.size(), std::size_t(3));
    QCOMPARE(below.front().text, QStringLiteral("    Family"));
}

void tst_OutlookFake::folderTreeReportsAFailingLevelAndGoesOn()
{
    kestrin::testing::TestEnvironment env;
    FakeOutlook fake;
    fake.install();
    fake.addFolder("Contacts/Family");
    const auto ns = mapi();
    // The folder vanishes after the top level was listed: its level fails, the rest goes on.
    class Vanishing : public Namespace {
    public:
        Vanishing(std::shared_ptr<Namespace> inner, FakeOutlook& fake)
            : m_inner(std::move(inner))
            , m_fake(fake)
        {
        }
        std::shared_ptr<Folder> GetDefaultFolder(int which) override { return m_inner->GetDefaultFolder(which); }
        std::shared_ptr<Folder> GetFolderFromID(const QString& id) override { return m_inner->GetFolderFromID(id); }
        std::shared_ptr<Item> GetItemFromID(const QString& id) override { return m_inner->GetItemFromID(id); }
        QString containerOfID(const QString& id) override { return m_inner->containerOfID(id); }
        std::shared_ptr<Items> itemsKeptIn(const QString& c) override { return m_inner->itemsKeptIn(c); }
        bool namesPlace(const QString& id) override { return m_inner->namesPlace(id); }
        // Returns the top folders listed before the removal, so the tree shows Contacts but fails
        // when it asks for Contacts' subfolders.
        std::vector<std::shared_ptr<Folder>> Folders() override
        {
            auto folders = m_inner->Folders();
            m_fake.removeFolder("Contacts");
            return folders;
        }

    private:
        std::shared_ptr<Namespace> m_inner;
        FakeOutlook& m_fake;
    } vanishing(ns, fake);

    const std::vector<FolderRow> rows = folderTreeRows(vanishing);
    // The failing level costs only the Family row: Contacts and Journal remain, and one message
    // box reports the failure.
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].text, QStringLiteral("Contacts"));
    QCOMPARE(rows[1].text, QStringLiteral("Journal"));
    QCOMPARE(env.boxes().texts().size(), 1);
}

QTEST_GUILESS_MAIN(tst_OutlookFake)
#include "tst_outlookfake.moc"
