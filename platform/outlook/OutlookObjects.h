#pragma once

#include "platform/outlook/OutlookItems.h"

#include <QString>

#include <memory>
#include <vector>

namespace kestrin::outlook {

// Numbers of GetDefaultFolder.
enum DefaultFolder { FolderContacts = 10, FolderJournal = 11 };

// The items of one folder as they were when taken from it.
class Items {
public:
    virtual ~Items() = default;
    virtual int Count() const = 0;
    // The item at index, counted from 0, in the folder's stable order. An unreadable item is
    // still given: its reads throw.
    virtual std::shared_ptr<Item> at(int index) const = 0;
    // The items one of whose ten phone fields is exactly digits.
    virtual std::shared_ptr<Items> restrictPhoneEquals(const QString& digits) const = 0;
    // Whether these end where another program stopped writing their container (its last item
    // cut off), so that more of its items may follow once it is done.
    virtual bool cutOff() const { return false; }
    // A new unsaved item of the folder (Add(2) and Add("IPM.Activity")). It has its EntryID at
    // once; the folder holds it from its first Save. Throws Error when the folder refuses.
    virtual std::shared_ptr<ContactItem> AddContact() = 0;
    virtual std::shared_ptr<JournalItem> AddJournal() = 0;
};

class Folder {
public:
    virtual ~Folder() = default;
    virtual QString EntryID() const = 0;
    virtual QString Name() const = 0;
    // Direct subfolders in a stable order.
    virtual std::vector<std::shared_ptr<Folder>> Folders() const = 0;
    // Throws Error when the folder cannot be read.
    virtual std::shared_ptr<Items> items() const = 0;
};

// The "MAPI" namespace. Every member throws Error when the store is unreachable.
class Namespace {
public:
    virtual ~Namespace() = default;
    // FolderContacts or FolderJournal; the folder is created when missing.
    virtual std::shared_ptr<Folder> GetDefaultFolder(int which) = 0;
    // Throw Error (ErrorNotFound) when there is no such folder or item.
    virtual std::shared_ptr<Folder> GetFolderFromID(const QString& entryId) = 0;
    virtual std::shared_ptr<Item> GetItemFromID(const QString& entryId) = 0;
    // What holds the item of entryId together with other items, so that another program
    // rewrites them as a whole and can move one to where another stood (a file of cards); ""
    // when the store keeps each item on its own.
    virtual QString containerOfID(const QString& entryId) = 0;
    // The items such a container holds now, in order. Throws Error (ErrorNotFound) when it is
    // gone.
    virtual std::shared_ptr<Items> itemsKeptIn(const QString& container) = 0;
    // Whether entryId names a place in such a container, which another program can give to
    // another item, rather than its item wherever that stands.
    virtual bool namesPlace(const QString& entryId) = 0;
    // The top folders.
    virtual std::vector<std::shared_ptr<Folder>> Folders() = 0;
};

class Application {
public:
    virtual ~Application() = default;
    // The first two characters give the major version ("16.0").
    virtual QString Version() const = 0;
    // "MAPI" (any case); throws Error for any other name.
    virtual std::shared_ptr<Namespace> GetNamespace(const QString& name) = 0;
    // Whether the safe-item component is there.
    virtual bool hasSafeItems() const = 0;
};

} // namespace kestrin::outlook
