/*
 * Implements an in-memory fake of the Outlook object model for tests. One shared FakeStoreState
 * holds the folders, keyed by slash path, along with their saved items, the pending new items, the
 * default-folder map and the call counters. FakeOutlook's fixture methods edit that state
 * directly, while install() registers a factory whose FakeApplication hands out namespaces,
 * folders and item lists that all share it. Items made through AddContact or AddJournal wait in
 * the unsaved map until FakeItemStore::save appends them to their folder. The store holds the
 * state only weakly, so items that outlive the fixture throw on save or display.
 */
#include "FakeOutlook.h"

#include "platform/outlook/OutlookSession.h"

#include "common/Error.h"

namespace kestrin::outlook::testing {

namespace {

const QString FolderPrefix = QStringLiteral("folder:");

// Items holds the saved items in the order they were added; itemsThrow makes FakeFolder::items
// throw for this folder.
struct FakeFolderData {
    std::vector<std::shared_ptr<Item>> items;
    bool itemsThrow = false;
};

// For example, "Contacts/Family" gives "Contacts" and "Contacts" gives the empty string, which
// stands for the root above the top-level folders.
QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

class FakeItemStore;

struct FakeStoreState {
    QString version = QStringLiteral("16.0");
    bool safeItems = true;
    bool reachable = true;
    std::map<QString, FakeFolderData> folders;
    std::map<int, QString> defaults{{FolderContacts, QStringLiteral("Contacts")},
                                    {FolderJournal, QStringLiteral("Journal")}};
    // Items added but not saved yet, by EntryID: the folder they go to.
    std::map<QString, QString> unsaved;
    int nextItem = 1;
    int itemsWalked = 0;
    int itemFromIdCalls = 0;
    int saveCalls = 0;
    std::vector<std::shared_ptr<Item>> displayed;
    std::shared_ptr<FakeItemStore> store;

    // Post-increment, so with nextItem at 3 this gives "item:3" and leaves 4.
    QString newItemId() { return QStringLiteral("item:%1").arg(nextItem++); }

    void checkReachable() const
    {
        if (!reachable)
            throw Error(ErrorUnreachable, QStringLiteral("The fake store is unreachable"));
    }

    // Throws ErrorNotFound for unknown or removed paths; several callers call it only for this
    // existence check and ignore the result.
    FakeFolderData& folder(const QString& path)
    {
        const auto found = folders.find(path);
        if (found == folders.end())
            throw Error(ErrorNotFound, QStringLiteral("No folder %1").arg(path));
        return found->second;
    }

    // Recursing first creates the parents top-down: "A/B/C" with nothing present adds "A", then
    // "A/B", then "A/B/C". The empty root path is never stored, and folders[path]
    // default-constructs the entry.
    void ensureFolder(const QString& path)
    {
        if (path.isEmpty() || folders.count(path))
            return;
        ensureFolder(parentPath(path));
        folders[path];
    }

    // Scans every folder and keeps only direct children, in the map's sorted key order; an empty
    // parent yields the top-level folders.
    std::vector<QString> childrenOf(const QString& parent) const
    {
        std::vector<QString> children;
        for (const auto& [path, data] : folders)
            if (parentPath(path) == parent)
                children.push_back(path);
        return children;
    }
};

// Held by the items; the store's state may end before them.
class FakeItemStore : public ItemStore {
public:
    explicit FakeItemStore(std::weak_ptr<FakeStoreState> state)
        : m_state(std::move(state))
    {
    }

    // Every call is counted, even repeats. Only items still in the unsaved map are appended, so
    // saving twice never duplicates an item. If the target folder was removed meanwhile, folder()
    // throws before the erase and the item stays pending.
    void save(Item& item) override
    {
        FakeStoreState& state = live();
        ++state.saveCalls;
        const auto pending = state.unsaved.find(item.EntryID());
        if (pending == state.unsaved.end())
            return;
        // Relies on the item being owned by a shared_ptr so shared_from_this can share it.
        state.folder(pending->second).items.push_back(item.shared_from_this());
        state.unsaved.erase(pending);
    }

    void display(const std::shared_ptr<Item>& item) override { live().displayed.push_back(item); }

private:
    // Locks the weak pointer on each call and throws ErrorUnreachable once no owner of the state
    // is left.
    FakeStoreState& live() const
    {
        const std::shared_ptr<FakeStoreState> state = m_state.lock();
        if (!state)
            throw Error(ErrorUnreachable, QStringLiteral("The fake store is gone"));
        return *state;
    }

    std::weak_ptr<FakeStoreState> m_state;
};

namespace {

// Works on a copy of the folder's items taken at creation, so saves made later do not show in an
// existing list. m_path names the folder that new items go to.
class FakeItems : public Items {
public:
    FakeItems(std::shared_ptr<FakeStoreState> state, QString path, std::vector<std::shared_ptr<Item>> items)
        : m_state(std::move(state))
        , m_path(std::move(path))
        , m_items(std::move(items))
    {
    }

    int Count() const override { return int(m_items.size()); }

    // The counter rises only after itemAt returns, so an access that throws is not counted.
    std::shared_ptr<Item> at(int index) const override
    {
        std::shared_ptr<Item> item = itemAt(m_items, index);
        ++m_state->itemsWalked;
        return item;
    }

    std::shared_ptr<Items> restrictPhoneEquals(const QString& digits) const override
    {
        // The filtered list keeps the same path, so items added through it still go to the
        // original folder.
        return std::make_shared<FakeItems>(m_state, m_path, contactsWithPhone(m_items, digits));
    }

    std::shared_ptr<ContactItem> AddContact() override { return add<ContactItem>(); }
    std::shared_ptr<JournalItem> AddJournal() override { return add<JournalItem>(); }

private:
    // The existence check comes first, so adding to a removed folder throws before an id is used
    // up. The new item goes into the unsaved map, not into the folder, until it is saved.
    template <class T>
    std::shared_ptr<T> add()
    {
        m_state->folder(m_path);
        auto item = std::make_shared<T>(m_state->newItemId(), m_state->store);
        m_state->unsaved[item->EntryID()] = m_path;
        return item;
    }

    std::shared_ptr<FakeStoreState> m_state;
    QString m_path;
    std::vector<std::shared_ptr<Item>> m_items;
};

// Identified only by its path and looked up again on each call, so methods on a removed folder
// throw ErrorNotFound.
class FakeFolder : public Folder {
public:
    FakeFolder(std::shared_ptr<FakeStoreState> state, QString path)
        : m_state(std::move(state))
        , m_path(std::move(path))
    {
    }

    QString EntryID() const override { return FolderPrefix + m_path; }
    // For a top-level folder lastIndexOf gives -1, so mid(0) returns the whole path.
    QString Name() const override { return m_path.mid(m_path.lastIndexOf(u'/') + 1); }

    std::vector<std::shared_ptr<Folder>> Folders() const override
    {
        m_state->folder(m_path);
        std::vector<std::shared_ptr<Folder>> folders;
        for (const QString& child : m_state->childrenOf(m_path))
            folders.push_back(std::make_shared<FakeFolder>(m_state, child));
        return folders;
    }

    std::shared_ptr<Items> items() const override
    {
        const FakeFolderData& data = m_state->folder(m_path);
        if (data.itemsThrow)
            throw Error(ErrorUnreadable, QStringLiteral("The items of %1 cannot be read").arg(m_path));
        return std::make_shared<FakeItems>(m_state, m_path, data.items);
    }

private:
    std::shared_ptr<FakeStoreState> m_state;
    QString m_path;
};

class FakeNamespace : public Namespace {
public:
    explicit FakeNamespace(std::shared_ptr<FakeStoreState> state)
        : m_state(std::move(state))
    {
    }

    // Creates the mapped folder if it is missing, so a default redirected by setDefaultFolder to a
    // new path, or one that was removed, comes back empty rather than failing.
    std::shared_ptr<Folder> GetDefaultFolder(int which) override
    {
        m_state->checkReachable();
        const auto found = m_state->defaults.find(which);
        if (found == m_state->defaults.end())
            throw Error(ErrorNotFound, QStringLiteral("No default folder %1").arg(which));
        m_state->ensureFolder(found->second);
        return std::make_shared<FakeFolder>(m_state, found->second);
    }

    std::shared_ptr<Folder> GetFolderFromID(const QString& entryId) override
    {
        m_state->checkReachable();
        // An id without the prefix maps to the empty path, which is never stored, so folder() then
        // throws ErrorNotFound.
        const QString path = entryId.startsWith(FolderPrefix) ? entryId.mid(FolderPrefix.size()) : QString();
        m_state->folder(path);
        return std::make_shared<FakeFolder>(m_state, path);
    }

    std::shared_ptr<Item> GetItemFromID(const QString& entryId) override
    {
        // Counted before the reachability check, so calls that throw are counted too.
        ++m_state->itemFromIdCalls;
        m_state->checkReachable();
        // Searches saved items only, so pending items are not found. Unreadable items are skipped
        // before their EntryID is read, since reading them throws.
        for (const auto& [path, data] : m_state->folders)
            for (const std::shared_ptr<Item>& item : data.items)
                if (!item->isUnreadable() && item->EntryID() == entryId)
                    return item;
        throw Error(ErrorNotFound, QStringLiteral("No item %1").arg(entryId));
    }

    // Each item is kept on its own.
    QString containerOfID(const QString&) override { return {}; }
    bool namesPlace(const QString&) override { return false; }
    std::shared_ptr<Items> itemsKeptIn(const QString& container) override
    {
        throw Error(ErrorNotFound, QStringLiteral("No container %1").arg(container));
    }

    std::vector<std::shared_ptr<Folder>> Folders() override
    {
        m_state->checkReachable();
        std::vector<std::shared_ptr<Folder>> folders;
        // An empty parent path selects the top-level folders.
        for (const QString& path : m_state->childrenOf({}))
            folders.push_back(std::make_shared<FakeFolder>(m_state, path));
        return folders;
    }

private:
    std::shared_ptr<FakeStoreState> m_state;
};

class FakeApplication : public Application {
public:
    explicit FakeApplication(std::shared_ptr<FakeStoreState> state)
        : m_state(std::move(state))
    {
    }

    QString Version() const override { return m_state->version; }

    std::shared_ptr<Namespace> GetNamespace(const QString& name) override
    {
        // Only "MAPI" is accepted, in any letter case.
        if (name.compare(QStringLiteral("MAPI"), Qt::CaseInsensitive) != 0)
            throw Error(ErrorNotFound, QStringLiteral("No namespace %1").arg(name));
        return std::make_shared<FakeNamespace>(m_state);
    }

    bool hasSafeItems() const override { return m_state->safeItems; }

private:
    std::shared_ptr<FakeStoreState> m_state;
};

} // namespace

// The state exists before the store is made, so the store can hold a weak pointer to it. The two
// folders match the initial defaults map.
FakeOutlook::FakeOutlook()
    : m_state(std::make_shared<FakeStoreState>())
{
    m_state->store = std::make_shared<FakeItemStore>(m_state);
    addFolder(QStringLiteral("Contacts"));
    addFolder(QStringLiteral("Journal"));
}

FakeOutlook::~FakeOutlook()
{
    setApplicationFactory({});
}

void FakeOutlook::install()
{
    // The lambda captures the shared state by value, which keeps it alive as long as the factory
    // does. Reachability is checked each time an application is made.
    setApplicationFactory([state = m_state]() -> std::shared_ptr<Application> {
        state->checkReachable();
        return std::make_shared<FakeApplication>(state);
    });
}

QString FakeOutlook::addFolder(const QString& path)
{
    m_state->ensureFolder(path);
    return folderEntryId(path);
}

void FakeOutlook::removeFolder(const QString& path)
{
    // erase returns the next iterator. Matching "path/" rather than a bare prefix removes
    // "Contacts/Family" but leaves "ContactsOld".
    for (auto it = m_state->folders.begin(); it != m_state->folders.end();)
        it = it->first == path || it->first.startsWith(path + u'/') ? m_state->folders.erase(it) : std::next(it);
}

QString FakeOutlook::folderEntryId(const QString& path) const
{
    // Builds the id without checking that the folder exists.
    return FolderPrefix + path;
}

std::shared_ptr<ContactItem> FakeOutlook::addContact(const QString& folderPath, const QString& firstName,
                                                     const QString& lastName, const QString& companyName,
                                                     const std::map<PhoneField, QString>& phones)
{
    // Pushed straight into the folder, bypassing the unsaved map, so the contact counts as already
    // saved. The folder lookup comes after building the contact, so an unknown folder throws after
    // an id is consumed.
    auto contact = std::make_shared<ContactItem>(m_state->newItemId(), m_state->store);
    contact->setFirstName(firstName);
    contact->setLastName(lastName);
    contact->setCompanyName(companyName);
    for (const auto& [field, text] : phones)
        contact->setPhone(field, text);
    m_state->folder(folderPath).items.push_back(contact);
    return contact;
}

void FakeOutlook::addAttachment(ContactItem& contact, const QString& name, const QByteArray& content,
                                const QString& pathName)
{
    contact.attachments().add(std::make_shared<Attachment>(name, content, pathName));
}

std::shared_ptr<Item> FakeOutlook::addDistributionList(const QString& folderPath)
{
    auto list = std::make_shared<Item>(DistListClass, m_state->newItemId(), m_state->store);
    m_state->folder(folderPath).items.push_back(list);
    return list;
}

std::shared_ptr<Item> FakeOutlook::addUnreadableItem(const QString& folderPath)
{
    auto item = std::make_shared<ContactItem>(m_state->newItemId(), m_state->store);
    item->markUnreadable(QStringLiteral("The fixture's item cannot be read"));
    m_state->folder(folderPath).items.push_back(item);
    return item;
}

void FakeOutlook::setVersion(const QString& version)
{
    m_state->version = version;
}

void FakeOutlook::setSafeItems(bool available)
{
    m_state->safeItems = available;
}

void FakeOutlook::setReachable(bool reachable)
{
    m_state->reachable = reachable;
}

void FakeOutlook::setItemsThrow(const QString& folderPath, bool throws)
{
    m_state->folder(folderPath).itemsThrow = throws;
}

void FakeOutlook::setDefaultFolder(int which, const QString& path)
{
    // The folder itself is created only when GetDefaultFolder is next called.
    m_state->defaults[which] = path;
}

std::vector<std::shared_ptr<Item>> FakeOutlook::itemsOf(const QString& folderPath) const
{
    return m_state->folder(folderPath).items;
}

int FakeOutlook::itemsWalked() const
{
    return m_state->itemsWalked;
}

int FakeOutlook::itemFromIdCalls() const
{
    return m_state->itemFromIdCalls;
}

int FakeOutlook::displayCalls() const
{
    return int(m_state->displayed.size());
}

int FakeOutlook::saveCalls() const
{
    return m_state->saveCalls;
}

std::vector<std::shared_ptr<Item>> FakeOutlook::displayed() const
{
    return m_state->displayed;
}

// Leaves nextItem, the pending items and the folders as they are.
void FakeOutlook::resetCounters()
{
    m_state->itemsWalked = 0;
    m_state->itemFromIdCalls = 0;
    m_state->saveCalls = 0;
    m_state->displayed.clear();
}

} // namespace kestrin::outlook::testing
