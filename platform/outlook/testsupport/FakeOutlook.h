#pragma once

#include "platform/outlook/OutlookObjects.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace kestrin::outlook::testing {

struct FakeStoreState;

// An in-memory store for tests. It starts with the folders "Contacts" (default folder 10) and
// "Journal" (default folder 11), version "16.0", safe items available. Folders are named by
// slash paths ("Contacts/Family"); their EntryIDs are opaque ("folder:Contacts/Family"), item
// EntryIDs are "item:<n>". install() makes it the session's backend; the destructor picks the
// file backend again.
class FakeOutlook {
public:
    FakeOutlook();
    ~FakeOutlook();
    FakeOutlook(const FakeOutlook&) = delete;
    FakeOutlook& operator=(const FakeOutlook&) = delete;

    void install();

    // Fixture. Folder paths name existing folders unless said otherwise.
    // Adds the folder and missing parents; gives its EntryID.
    QString addFolder(const QString& path);
    // Removes the folder with everything below it; its EntryID then names nothing.
    void removeFolder(const QString& path);
    QString folderEntryId(const QString& path) const;
    // A saved contact at the end of the folder's items.
    std::shared_ptr<ContactItem> addContact(const QString& folderPath, const QString& firstName,
                                            const QString& lastName, const QString& companyName = {},
                                            const std::map<PhoneField, QString>& phones = {});
    // Attachments by any name, with or without a PathName; HasPicture is set separately.
    void addAttachment(ContactItem& contact, const QString& name, const QByteArray& content,
                       const QString& pathName = {});
    std::shared_ptr<Item> addDistributionList(const QString& folderPath);
    // An item whose every read throws.
    std::shared_ptr<Item> addUnreadableItem(const QString& folderPath);
    void setVersion(const QString& version);
    void setSafeItems(bool available);
    // Unreachable: GetOutlookApplication throws.
    void setReachable(bool reachable);
    // The folder's Items throws.
    void setItemsThrow(const QString& folderPath, bool throws);
    void setDefaultFolder(int which, const QString& path);

    // What the folder holds now (saved items only), in order.
    std::vector<std::shared_ptr<Item>> itemsOf(const QString& folderPath) const;

    // Counters.
    int itemsWalked() const;        // items handed out by Items::at
    int itemFromIdCalls() const;    // GetItemFromID calls
    int displayCalls() const;       // Display calls
    int saveCalls() const;          // Save calls
    std::vector<std::shared_ptr<Item>> displayed() const;
    void resetCounters();

private:
    std::shared_ptr<FakeStoreState> m_state;
};

} // namespace kestrin::outlook::testing
