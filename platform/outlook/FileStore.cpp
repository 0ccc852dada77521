#include "FileStore.h"

#include "ContactCard.h"
#include "FileItemIds.h"
#include "JournalCalendar.h"
#include "OutlookSession.h"

#include "platform/vcard/LineLayout.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Paths.h"
#include "common/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <map>
#include <optional>

namespace kestrin::outlook {

namespace {

const QString ContactSuffix = QStringLiteral("vcf");
const QString JournalSuffix = QStringLiteral("ics");

[[noreturn]] void throwNotFound(const QString& entryId)
{
    throw Error(ErrorNotFound, QStringLiteral("The store holds nothing with the EntryID \"%1\"").arg(entryId));
}

// A relative path of plain components: no empty, hidden, "." or ".." component, no backslash
// or control character.
bool isPlainRelativePath(const QString& path)
{
    if (path.isEmpty())
        return false;
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part.startsWith(u'.') || part.contains(u'\\'))
            return false;
        for (const QChar c : part)
            if (c.category() == QChar::Other_Control)
                return false;
    }
    return true;
}

// A bound in MiB as the messages give it ("16", "0.25").
QString mebibytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024 * 1024), 'g', 6);
}

bool hasSuffix(const QString& path, const QString& suffix)
{
    return QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) == 0;
}

// A file as last parsed: every component of its items' kind in file order with the bytes it
// stands on, and what of it could not be read, or why nothing of it can.
struct ParsedFile {
    qint64 size = 0;
    QDateTime modified;
    // Photos are the bulk of a phone's export and lookups need none: a card is kept without
    // them, and its item reads its text again when its picture is asked for.
    std::vector<vcard::Component> components;
    std::vector<QByteArray> texts;  // one per component
    std::vector<bool> photosDropped;  // one per component
    QList<vcard::RejectedCard> refused;
    int refusedCount = 0;
    bool cutOff = false;
    QString problem;
    QStringList ids;  // one per item
    QHash<QString, int> byUid;  // the items named by their UID

    // The EntryIDs of the file's items.
    void nameItems(const QString& file)
    {
        QStringList keys;
        for (const vcard::Component& component : components)
            keys.append(uidKeyOf(component));
        while (keys.size() < itemCount())
            keys.append(QString());
        ids = itemEntryIds(file, keys);
        for (qsizetype index = 0; index < keys.size(); ++index)
            if (!keys[index].isEmpty() && !byUid.contains(keys[index]))
                byUid.insert(keys[index], int(index));
    }

    // The position of the item place names; -1 when the file has none there.
    int indexOf(const ItemPlace& place) const
    {
        if (place.index < 0)
            return byUid.value(place.uidKey, -1);
        return place.index < itemCount() ? place.index : -1;
    }

    // The items it gives: one per component, one per refusal listed and one for the rest, or
    // one that cannot be read for a file without any, so that no part of it goes unreported.
    int itemCount() const
    {
        const int unlisted = refusedCount > refused.size() ? 1 : 0;
        const int unread = int(refused.size()) + unlisted;
        return int(components.size()) + (unread > 0 || !components.empty() ? unread : 1);
    }
};

// The bytes of an item file; nothing when it cannot be opened or is larger than maxSize.
std::optional<QByteArray> readItemFile(const QString& path, qint64 maxSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A piece at a time: a read of the bound at once takes all of it from the heap, whatever
    // the file's size.
    constexpr qint64 Piece = 1024 * 1024;
    QByteArray data;
    for (QByteArray piece; !(piece = file.read(std::min(Piece, maxSize + 1 - data.size()))).isEmpty();) {
        data += piece;
        if (data.size() > maxSize)
            return std::nullopt;
    }
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

// Drops the bulk a card may hold: logos, sounds and keys, which no item shows, and its photo;
// true when it had a photo.
bool dropBulk(vcard::Component& component)
{
    for (const QString& name : {QStringLiteral("LOGO"), QStringLiteral("SOUND"), QStringLiteral("KEY")})
        component.removeAll(name);
    if (!component.first(QStringLiteral("PHOTO")))
        return false;
    component.removeAll(QStringLiteral("PHOTO"));
    return true;
}

// Gives a contact kept without its photo the picture its card's text holds, read again.
void pictureOfText(ContactItem& contact)
{
    for (const vcard::Component& card : vcard::read(contact.sourceText()).components) {
        const auto whole = card.kind == u"VCARD" ? std::dynamic_pointer_cast<ContactItem>(itemFromCard(card, {}, nullptr))
                                                 : nullptr;
        if (!whole)
            continue;
        contact.attachments() = whole->attachments();
        contact.setHasPicture(whole->HasPicture());
        return;
    }
}

QString componentKind(const QString& path)
{
    return hasSuffix(path, ContactSuffix) ? QStringLiteral("VCARD") : QStringLiteral("VCALENDAR");
}

// The state of one open store: its root, the parsed files, and the saving of items.
class FileStoreState : public ItemStore, public std::enable_shared_from_this<FileStoreState> {
public:
    FileStoreState(const QString& canonicalRoot, qint64 maxFileSize)
        : m_root(canonicalRoot)
        , m_maxFileSize(maxFileSize)
    {
    }

    QString absolute(const QString& relative) const { return relative.isEmpty() ? m_root : m_root + u'/' + relative; }

    void checkReachable() const
    {
        if (!QFileInfo(m_root).isDir())
            throw Error(ErrorUnreachable, QStringLiteral("The contacts store \"%1\" does not exist").arg(m_root));
    }

    // The entry's path when it is a plain relative path whose real location (links followed)
    // lies inside the root; a missing entry passes only when it may be new and its folder
    // passes. Empty otherwise.
    QString resolve(const QString& entryId, bool mayBeNew) const
    {
        if (!isPlainRelativePath(entryId))
            return {};
        const QString path = absolute(entryId);
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink())
            return insideRoot(info.canonicalFilePath()) ? path : QString();
        if (!mayBeNew)
            return {};
        const QFileInfo folder(info.absolutePath());
        return folder.isDir() && insideRoot(folder.canonicalFilePath()) ? path : QString();
    }

    bool insideRoot(const QString& canonical) const
    {
        return !canonical.isEmpty() && (canonical == m_root || canonical.startsWith(m_root + u'/'));
    }

    // Visible subfolders, by name. A linked folder is not one: it leaves the root or shows a
    // part of the tree again, perhaps its own parent, which no walk would end.
    std::vector<QString> subfolders(const QString& relative) const
    {
        std::vector<QString> folders;
        const QDir dir(absolute(relative));
        for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (!info.isSymLink())
                folders.push_back(relative.isEmpty() ? info.fileName() : relative + u'/' + info.fileName());
        return folders;
    }

    // The folder's items by file name, each file's in its order; other files are no items.
    std::vector<std::shared_ptr<Item>> items(const QString& relative)
    {
        std::vector<std::shared_ptr<Item>> items;
        QDir dir(absolute(relative));
        dir.setNameFilters({QStringLiteral("*.") + ContactSuffix, QStringLiteral("*.") + JournalSuffix});
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name)) {
            const QString canonical = info.canonicalFilePath();
            if (!QFileInfo(canonical).isFile() || !insideRoot(canonical))
                continue;
            std::vector<std::shared_ptr<Item>> ofFile = itemsOfFile(relative + u'/' + info.fileName());
            std::move(ofFile.begin(), ofFile.end(), std::back_inserter(items));
        }
        return items;
    }

    // The items of one existing item file, in its order.
    std::vector<std::shared_ptr<Item>> itemsOfFile(const QString& file)
    {
        std::vector<std::shared_ptr<Item>> items;
        const int count = itemCount(file);
        for (int index = 0; index < count; ++index)
            items.push_back(load(file, index));
        return items;
    }

    int itemCount(const QString& file) { return parsed(file).itemCount(); }

    // The file as parsed now: parsed again only when its size or time changed.
    const ParsedFile& parsed(const QString& fileId)
    {
        const QString path = absolute(fileId);
        const QFileInfo info(path);
        ParsedFile& parsed = m_cache[path];
        if (parsed.modified.isNull() || parsed.size != info.size() || parsed.modified != info.lastModified()) {
            parsed = parse(fileId, path, info, m_maxFileSize);
            parsed.nameItems(fileId);
        }
        return parsed;
    }

    // The path of an item file inside the root; empty for anything else.
    QString itemFilePath(const QString& file) const
    {
        const QString path = resolve(file, false);
        const QFileInfo real(QFileInfo(path).canonicalFilePath());
        if (path.isEmpty() || !real.isFile() || !(hasSuffix(path, ContactSuffix) || hasSuffix(path, JournalSuffix)))
            return {};
        return path;
    }

    // The item entryId names, a new object each time; throws Error (ErrorNotFound) when its
    // file has no item there.
    std::shared_ptr<Item> load(const QString& entryId)
    {
        const ItemPlace place = ItemPlace::of(entryId);
        if (itemFilePath(place.file).isEmpty())
            throwNotFound(entryId);
        const int index = parsed(place.file).indexOf(place);
        if (index < 0)
            throwNotFound(entryId);
        return load(place.file, index);
    }

    // The item at that position of an existing file; throws Error (ErrorNotFound) when it has
    // none there.
    std::shared_ptr<Item> load(const QString& fileId, int index)
    {
        const ParsedFile& file = parsed(fileId);
        if (index >= file.itemCount())
            throwNotFound(fileId + u'#' + QString::number(index + 1));
        const QString& entryId = file.ids[index];
        const bool contact = hasSuffix(fileId, ContactSuffix);
        std::shared_ptr<Item> item;
        if (index < int(file.components.size())) {
            const vcard::Component& component = file.components[std::size_t(index)];
            item = contact ? itemFromCard(component, entryId, shared_from_this())
                           : std::shared_ptr<Item>(itemFromCalendar(component, entryId, shared_from_this()));
            if (item)
                item->setSource(entryId, file.texts[std::size_t(index)]);
            if (const auto card = std::dynamic_pointer_cast<ContactItem>(item); card && file.photosDropped[std::size_t(index)])
                card->setPictureSource(pictureOfText);
        }
        if (!item) {
            item = contact ? std::shared_ptr<Item>(std::make_shared<ContactItem>(entryId, shared_from_this()))
                           : std::make_shared<JournalItem>(entryId, shared_from_this());
            item->markUnreadable(unreadableReason({fileId, index, {}}, file));
        }
        return item;
    }

    // Writes the item over the very text it was read from, wherever that stands in its file
    // now; every other byte of the file stays. A new item goes into a file that holds no item.
    // Refused when the text is no longer there.
    void save(Item& item) override
    {
        const ItemPlace place = ItemPlace::of(item.EntryID());
        const QString path = resolve(place.file, true);
        if (path.isEmpty())
            throwNotFound(item.EntryID());
        const auto* contact = dynamic_cast<const ContactItem*>(&item);
        const auto* entry = dynamic_cast<const JournalItem*>(&item);
        if (!(contact && hasSuffix(path, ContactSuffix)) && !(entry && hasSuffix(path, JournalSuffix)))
            throw Error(ErrorUnreadable, QStringLiteral("The item \"%1\" cannot be saved").arg(item.EntryID()));

        QByteArray data;
        if (const QFileInfo info(path); info.exists()) {
            // Opening a named pipe to read would wait for a writer, for ever perhaps.
            if (!info.isFile())
                throw Error(ErrorUnreadable,
                            translated(QStringLiteral("The file \"%s\" is not a regular file: nothing was saved"), {place.file}));
            std::optional<QByteArray> read = readItemFile(path, m_maxFileSize);
            if (!read)
                throw Error(ErrorUnreadable, QStringLiteral("The file \"%1\" cannot be read: \"%2\" is not saved")
                                                 .arg(place.file, item.EntryID()));
            data = std::move(*read);
        }
        vcard::ReadResult read = vcard::read(data);
        const vcard::LineLayout layout(data);
        const std::optional<SourcePlace> found = placeOfSource(item, place, read, layout, componentKind(path));
        if (!found)
            throw Error(ErrorUnreadable, translated(QStringLiteral("The file \"%s\" has changed since \"%s\" was opened: "
                                                                   "nothing was saved"),
                                                    {place.file, item.EntryID()}));
        vcard::Component original{componentKind(path), {}, {}};
        vcard::LineRange lines = layout.end();
        if (found->component) {
            original = std::move(read.components[*found->component]);
            lines = read.lines[*found->component];
        }
        const vcard::Component saved = contact ? cardFromContact(*contact, std::move(original))
                                               : calendarFromJournal(*entry, std::move(original));
        const QByteArray text = layout.encoded(saved);
        const QByteArray written = layout.replaced(lines, text);
        // A file over the bound reads as one item that cannot be read: every card in it lost from view.
        if (written.size() > m_maxFileSize)
            throw Error(ErrorUnreadable, translated(QStringLiteral("The file \"%s\" would be larger than %s MiB, too large to be "
                                                                   "read again: nothing was saved"),
                                                    {place.file, mebibytes(m_maxFileSize)}));
        writeFile(path, written);
        m_cache.erase(path);
        item.setSource(savedEntryId(place.file, read, *found, saved, componentKind(path)), text);
    }

    void display(const std::shared_ptr<Item>& item) override { displayItem(item); }

private:
    // Where the item's source text stands in the file as read now: its position among the
    // file's items and among all components. Of several equal texts the one at the item's
    // position, else the first. A new item's place is the first of a file without items, where
    // no component stands yet. Nothing when the text is gone or changed.
    struct SourcePlace {
        int index = 0;
        std::optional<std::size_t> component;
    };

    static std::optional<SourcePlace> placeOfSource(const Item& item, const ItemPlace& place, const vcard::ReadResult& read,
                                                    const vcard::LineLayout& layout, const QString& kind)
    {
        std::optional<SourcePlace> found;
        int index = 0;
        for (std::size_t i = 0; i < read.components.size(); ++i) {
            if (read.components[i].kind != kind)
                continue;
            if (!item.sourceText().isEmpty() && layout.bytes(read.lines[i]) == item.sourceText()
                && (!found || index == place.index))
                found = SourcePlace{index, i};
            ++index;
        }
        if (item.sourceText().isEmpty() && index == 0)
            found = SourcePlace{0, std::nullopt};
        return found;
    }

    // The saved item's EntryID: by the UIDs of the file's items up to it, the saved one's own
    // in its place.
    static QString savedEntryId(const QString& file, const vcard::ReadResult& read, const SourcePlace& found,
                                const vcard::Component& saved, const QString& kind)
    {
        QStringList keys;
        for (std::size_t i = 0; i < read.components.size() && keys.size() <= found.index; ++i) {
            if (found.component == i)
                keys.append(uidKeyOf(saved));
            else if (read.components[i].kind == kind)
                keys.append(uidKeyOf(read.components[i]));
        }
        if (!found.component)
            keys.append(uidKeyOf(saved));
        return itemEntryIds(file, keys).at(found.index);
    }

    static ParsedFile parse(const QString& fileId, const QString& path, const QFileInfo& info, qint64 maxSize)
    {
        ParsedFile parsed;
        parsed.size = info.size();
        parsed.modified = info.lastModified();
        if (info.size() > maxSize) {
            parsed.problem = QStringLiteral("The file \"%1\" is larger than %2 MiB").arg(fileId, mebibytes(maxSize));
            return parsed;
        }
        const std::optional<QByteArray> data = readItemFile(path, maxSize);
        if (!data) {
            parsed.problem = QStringLiteral("The file \"%1\" holds no readable item").arg(fileId);
            return parsed;
        }
        vcard::ReadResult read = vcard::read(*data);
        const vcard::LineLayout layout(*data);
        const QString kind = componentKind(path);
        // A card's text reads alone as it did in its file, but in a file whose byte-order mark
        // says UTF-16.
        const bool textsReadAlone = !data->startsWith("\xFF\xFE") && !data->startsWith("\xFE\xFF");
        for (std::size_t i = 0; i < read.components.size(); ++i)
            if (read.components[i].kind == kind) {
                parsed.photosDropped.push_back(textsReadAlone && dropBulk(read.components[i]));
                parsed.components.push_back(std::move(read.components[i]));
                parsed.texts.push_back(layout.bytes(read.lines[i]));
            }
        parsed.refused = std::move(read.refused);
        parsed.refusedCount = read.rejected;
        parsed.cutOff = read.cutOff;
        return parsed;
    }

    static QString unreadableReason(const ItemPlace& place, const ParsedFile& file)
    {
        if (!file.problem.isEmpty())
            return file.problem;
        if (place.index < int(file.components.size()))
            return QStringLiteral("The file \"%1\" holds no journal entry").arg(place.file);
        const qsizetype refusal = place.index - qsizetype(file.components.size());
        if (refusal < file.refused.size()) {
            const vcard::RejectedCard& refused = file.refused.at(refusal);
            return translated(QStringLiteral("The file \"%s\" holds text that is no readable item: %s: %s"),
                              {place.file, refused.where(), refused.reason});
        }
        if (file.refusedCount > 0)
            return QStringLiteral("The file \"%1\" holds text that is no readable item").arg(place.file);
        return QStringLiteral("The file \"%1\" holds no readable item").arg(place.file);
    }

    static void writeFile(const QString& path, const QByteArray& data)
    {
        const bool isNew = !QFileInfo::exists(path);
        QSaveFile file(path);
        const bool ok = file.open(QIODevice::WriteOnly)
            && (!isNew || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            && file.write(data) == data.size() && file.commit();
        if (!ok)
            throw Error(ErrorUnreadable, QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
    }

    QString m_root;
    qint64 m_maxFileSize;
    std::map<QString, ParsedFile> m_cache;
};

using StatePtr = std::shared_ptr<FileStoreState>;

// The folder's files are read on the first look at the list, so that adding an item reads none.
class FileItems : public Items {
public:
    FileItems(StatePtr state, QString folder, std::optional<std::vector<std::shared_ptr<Item>>> items = std::nullopt)
        : m_state(std::move(state))
        , m_folder(std::move(folder))
        , m_items(std::move(items))
    {
    }

    int Count() const override { return int(list().size()); }

    std::shared_ptr<Item> at(int index) const override { return itemAt(list(), index); }

    std::shared_ptr<Items> restrictPhoneEquals(const QString& digits) const override
    {
        return std::make_shared<FileItems>(m_state, m_folder, contactsWithPhone(list(), digits));
    }

    std::shared_ptr<ContactItem> AddContact() override
    {
        return std::make_shared<ContactItem>(newEntryId(ContactSuffix), m_state);
    }

    std::shared_ptr<JournalItem> AddJournal() override
    {
        return std::make_shared<JournalItem>(newEntryId(JournalSuffix), m_state);
    }

protected:
    StatePtr m_state;
    QString m_folder;

private:
    // The file name never comes from item data.
    QString newEntryId(const QString& suffix) const
    {
        m_state->checkReachable();
        if (m_state->resolve(m_folder, false).isEmpty())
            throwNotFound(m_folder);
        return m_folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + suffix;
    }

    const std::vector<std::shared_ptr<Item>>& list() const
    {
        if (!m_items)
            m_items = m_state->items(m_folder);
        return *m_items;
    }

    mutable std::optional<std::vector<std::shared_ptr<Item>>> m_items;
};

// The items of one file, each made when it is asked for, so that a walk over a large file
// costs each step no more than its item. A file changed meanwhile gives its items as they stand
// now, and none past its end.
class ItemsOfFile : public FileItems {
public:
    ItemsOfFile(const StatePtr& state, const QString& file)
        : FileItems(state, file.section(u'/', 0, -2))
        , m_file(file)
    {
        // Both from one reading of the file.
        const ParsedFile& parsed = state->parsed(file);
        m_count = parsed.itemCount();
        m_cutOff = parsed.cutOff;
    }

    int Count() const override { return m_count; }
    bool cutOff() const override { return m_cutOff; }

    std::shared_ptr<Item> at(int index) const override
    {
        if (index < 0 || index >= m_count)
            throwNotFound(m_file + u'#' + QString::number(index + 1));
        return m_state->load(m_file, index);
    }

    std::shared_ptr<Items> restrictPhoneEquals(const QString& digits) const override
    {
        return std::make_shared<FileItems>(m_state, m_folder, contactsWithPhone(m_state->itemsOfFile(m_file), digits));
    }

private:
    QString m_file;
    int m_count = 0;
    bool m_cutOff = false;
};

class FileFolder : public Folder {
public:
    FileFolder(StatePtr state, QString relative)
        : m_state(std::move(state))
        , m_relative(std::move(relative))
    {
    }

    QString EntryID() const override { return m_relative; }
    QString Name() const override { return m_relative.section(u'/', -1); }

    std::vector<std::shared_ptr<Folder>> Folders() const override
    {
        existingPath();
        std::vector<std::shared_ptr<Folder>> folders;
        for (const QString& relative : m_state->subfolders(m_relative))
            folders.push_back(std::make_shared<FileFolder>(m_state, relative));
        return folders;
    }

    std::shared_ptr<Items> items() const override
    {
        existingPath();
        return std::make_shared<FileItems>(m_state, m_relative);
    }

private:
    void existingPath() const
    {
        m_state->checkReachable();
        if (!QFileInfo(m_state->resolve(m_relative, false)).isDir())
            throwNotFound(m_relative);
    }

    StatePtr m_state;
    QString m_relative;
};

class FileNamespace : public Namespace {
public:
    explicit FileNamespace(StatePtr state)
        : m_state(std::move(state))
    {
    }

    std::shared_ptr<Folder> GetDefaultFolder(int which) override
    {
        m_state->checkReachable();
        QString name;
        if (which == FolderContacts)
            name = QStringLiteral("Contacts");
        else if (which == FolderJournal)
            name = QStringLiteral("Journal");
        else
            throw Error(ErrorNotFound, QStringLiteral("No default folder %1").arg(which));
        const QString path = m_state->absolute(name);
        if (!QFileInfo::exists(path) && !makePrivateFolder(path))
            throw Error(ErrorUnreadable, QStringLiteral("Cannot create the folder \"%1\"").arg(path));
        return GetFolderFromID(name);
    }

    std::shared_ptr<Folder> GetFolderFromID(const QString& entryId) override
    {
        m_state->checkReachable();
        if (!QFileInfo(m_state->resolve(entryId, false)).isDir())
            throwNotFound(entryId);
        return std::make_shared<FileFolder>(m_state, entryId);
    }

    std::shared_ptr<Item> GetItemFromID(const QString& entryId) override
    {
        m_state->checkReachable();
        return m_state->load(entryId);
    }

    // An item's file: another program rewrites it as a whole.
    QString containerOfID(const QString& entryId) override
    {
        const QString file = ItemPlace::of(entryId).file;
        return isPlainRelativePath(file) && (hasSuffix(file, ContactSuffix) || hasSuffix(file, JournalSuffix))
            ? file
            : QString();
    }

    // An id from a UID follows its card; any other names a place in its file.
    bool namesPlace(const QString& entryId) override
    {
        return !containerOfID(entryId).isEmpty() && ItemPlace::of(entryId).index >= 0;
    }

    std::shared_ptr<Items> itemsKeptIn(const QString& container) override
    {
        m_state->checkReachable();
        if (m_state->itemFilePath(container).isEmpty())
            throwNotFound(container);
        return std::make_shared<ItemsOfFile>(m_state, container);
    }

    std::vector<std::shared_ptr<Folder>> Folders() override
    {
        m_state->checkReachable();
        std::vector<std::shared_ptr<Folder>> folders;
        for (const QString& relative : m_state->subfolders({}))
            folders.push_back(std::make_shared<FileFolder>(m_state, relative));
        return folders;
    }

private:
    StatePtr m_state;
};

class FileApplication : public Application {
public:
    explicit FileApplication(StatePtr state)
        : m_state(std::move(state))
    {
    }

    QString Version() const override { return QStringLiteral("16.0"); }

    std::shared_ptr<Namespace> GetNamespace(const QString& name) override
    {
        if (name.compare(QStringLiteral("MAPI"), Qt::CaseInsensitive) != 0)
            throw Error(ErrorNotFound, QStringLiteral("No namespace \"%1\"").arg(name));
        return std::make_shared<FileNamespace>(m_state);
    }

    bool hasSafeItems() const override { return true; }

private:
    StatePtr m_state;
};

} // namespace

QString defaultStoreFolder()
{
    return userDataFolder() + QStringLiteral("outlook/");
}

QString configuredStoreFolder()
{
    return userText(QStringLiteral("Outlook"), QStringLiteral("StoreFolder"), defaultStoreFolder());
}

std::shared_ptr<Application> openFileStore(const QString& root, qint64 maxFileSize)
{
    const QFileInfo info(root);
    if (root.isEmpty() || !info.isDir())
        throw Error(ErrorUnreachable, QStringLiteral("The contacts store \"%1\" does not exist").arg(root));
    return std::make_shared<FileApplication>(std::make_shared<FileStoreState>(info.canonicalFilePath(), maxFileSize));
}

} // namespace kestrin::outlook
