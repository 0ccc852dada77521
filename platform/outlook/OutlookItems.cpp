/*
 * Implements the item model every backend shares: a base Item that guards each read with
 * checkReadable and hands Save and Display to its ItemStore, plus contacts, journal entries, their
 * attachments and links. A backend builds an item and fills it through the setters, and it may
 * record its source text or mark it unreadable. After that, every getter throws ErrorUnreadable
 * while the setters still work. A contact loads its picture lazily through a one-shot source that
 * the first picture or attachment access consumes. The free functions index and filter item lists
 * the same way for all backends.
 */
#include "OutlookItems.h"

#include "OutlookSession.h"

#include "common/Error.h"

#include <QSaveFile>

#include <algorithm>
#include <utility>

namespace kestrin::outlook {

QString phoneFieldName(PhoneField field)
{
    // The order must follow the PhoneField enumerators, because the enum value indexes this array:
    // PhoneField::Home is the eighth enumerator, index 7, which gives "HomeTelephoneNumber".
    static const std::array<QString, PhoneFieldCount> names{
        QStringLiteral("PrimaryTelephoneNumber"),     QStringLiteral("BusinessTelephoneNumber"),
        QStringLiteral("Business2TelephoneNumber"),   QStringLiteral("BusinessFaxNumber"),
        QStringLiteral("CarTelephoneNumber"),         QStringLiteral("CompanyMainTelephoneNumber"),
        QStringLiteral("Home2TelephoneNumber"),       QStringLiteral("HomeTelephoneNumber"),
        QStringLiteral("HomeFaxNumber"),              QStringLiteral("MobileTelephoneNumber")};
    // field must be one of the ten enumerators, so that its value lies in 0..9.
    return names[std::size_t(field)];
}

Item::Item(const QString& messageClass, const QString& entryId, std::shared_ptr<ItemStore> store)
    : m_messageClass(messageClass)
    , m_entryId(entryId)
    , m_store(std::move(store))
{
}

Item::~Item() = default;

// Every getter of Item and its subclasses calls this first; setters do not, so a backend can still
// fill an item after marking it unreadable.
void Item::checkReadable() const
{
    if (isUnreadable())
        throw Error(ErrorUnreadable, m_unreadable);
}

QString Item::MessageClass() const
{
    checkReadable();
    return m_messageClass;
}

QString Item::EntryID() const
{
    checkReadable();
    return m_entryId;
}

QString Item::Body() const
{
    checkReadable();
    return m_body;
}

void Item::setBody(const QString& text)
{
    m_body = text;
}

// Readability is checked before the store, so an unreadable item without a store throws
// ErrorUnreadable rather than ErrorUnreachable.
void Item::Save()
{
    checkReadable();
    if (!m_store)
        throw Error(ErrorUnreachable, QStringLiteral("The item belongs to no store"));
    m_store->save(*this);
}

// Unlike Save, this checks no readability and is silent without a store. shared_from_this requires
// that a shared_ptr already owns the item.
void Item::Display()
{
    if (m_store)
        m_store->display(shared_from_this());
}

void Item::markUnreadable(const QString& reason)
{
    // An empty reason would leave m_unreadable empty and isUnreadable false, so a default text is
    // stored instead; nothing here clears the mark.
    m_unreadable = reason.isEmpty() ? QStringLiteral("The item cannot be read") : reason;
}

// The EntryID is replaced as well, so after a save EntryID() names where the backend wrote the
// item.
void Item::setSource(const QString& entryId, const QByteArray& text)
{
    m_entryId = entryId;
    m_sourceText = text;
}

// MessageClass() checks readability, so an unreadable item throws here instead of yielding false;
// startsWith also accepts longer classes such as "IPM.Contact.Custom".
bool isContactItem(const Item& item)
{
    return item.MessageClass().startsWith(ContactClass);
}

Attachment::Attachment(const QString& fileName, const QByteArray& content, const QString& pathName)
    : m_fileName(fileName)
    , m_content(content)
    , m_pathName(pathName)
{
}

// QSaveFile writes to a temporary file and replaces path only on commit, so a failure at open, a
// short write or commit leaves an existing file at path as it was.
void Attachment::SaveAsFile(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_content) != m_content.size() || !file.commit())
        throw Error(ErrorUnreadable, QStringLiteral("Cannot write the attachment to %1").arg(path));
}

// Linear scan returning the first match: of two attachments whose names differ only in case, the
// earlier one wins; no match gives null.
std::shared_ptr<Attachment> Attachments::Item(const QString& name) const
{
    for (const std::shared_ptr<Attachment>& attachment : m_list)
        if (attachment->FileName().compare(name, Qt::CaseInsensitive) == 0)
            return attachment;
    return {};
}

// 1-based: index 1 maps to m_list[0] and Count() to the last entry; 0, negatives and anything past
// Count() give null rather than throwing.
std::shared_ptr<Attachment> Attachments::Item(int index) const
{
    if (index < 1 || index > Count())
        return {};
    return m_list[std::size_t(index - 1)];
}

// No check on names, so duplicates are kept and Item(name) finds the first of them.
void Attachments::add(std::shared_ptr<Attachment> attachment)
{
    m_list.push_back(std::move(attachment));
}

ContactItem::ContactItem(const QString& entryId, std::shared_ptr<ItemStore> store, const QString& messageClass)
    : Item(messageClass, entryId, std::move(store))
{
}

QString ContactItem::FirstName() const
{
    checkReadable();
    return m_firstName;
}

QString ContactItem::LastName() const
{
    checkReadable();
    return m_lastName;
}

QString ContactItem::CompanyName() const
{
    checkReadable();
    return m_companyName;
}

QString ContactItem::phone(PhoneField field) const
{
    checkReadable();
    return m_phones[std::size_t(field)];
}

// takePicture runs any pending picture source first, so the flag reflects the lazily loaded
// picture.
bool ContactItem::HasPicture() const
{
    checkReadable();
    takePicture();
    return m_hasPicture;
}

const Attachments& ContactItem::attachments() const
{
    checkReadable();
    takePicture();
    return m_attachments;
}

Attachments& ContactItem::attachments()
{
    checkReadable();
    takePicture();
    return m_attachments;
}

void ContactItem::setPictureSource(std::function<void(ContactItem&)> source)
{
    m_pictureSource = std::move(source);
}

// Because the source is cleared before it runs, it runs at most once even though its calls to
// setHasPicture or attachments() re-enter here and find nothing pending. const_cast lets the const
// getters trigger the load; the picture members are mutable for the same reason.
void ContactItem::takePicture() const
{
    // Taken out first: the source sets the picture through the members that ask for it.
    if (const std::function<void(ContactItem&)> source = std::exchange(m_pictureSource, {}))
        source(const_cast<ContactItem&>(*this));
}

void ContactItem::setFirstName(const QString& text)
{
    m_firstName = text;
}

void ContactItem::setLastName(const QString& text)
{
    m_lastName = text;
}

void ContactItem::setCompanyName(const QString& text)
{
    m_companyName = text;
}

void ContactItem::setPhone(PhoneField field, const QString& text)
{
    m_phones[std::size_t(field)] = text;
}

// A pending source is consumed first, so a later lazy load cannot overwrite the value set here.
void ContactItem::setHasPicture(bool hasPicture)
{
    takePicture();
    m_hasPicture = hasPicture;
}

// EntryID() throws for an unreadable item before the empty check is reached; a readable item with
// an empty EntryID throws ErrorNotFound.
void Links::Add(const Item& item)
{
    const QString entryId = item.EntryID();
    if (entryId.isEmpty())
        throw Error(ErrorNotFound, QStringLiteral("The item has no EntryID"));
    addEntryId(entryId);
}

// m_known answers membership quickly while m_entryIds keeps the insertion order: adding "a", "b",
// "a" leaves ["a", "b"].
void Links::addEntryId(const QString& entryId)
{
    if (!m_known.contains(entryId)) {
        m_known.insert(entryId);
        m_entryIds.append(entryId);
    }
}

JournalItem::JournalItem(const QString& entryId, std::shared_ptr<ItemStore> store)
    : Item(JournalClass, entryId, std::move(store))
{
}

QString JournalItem::Subject() const
{
    checkReadable();
    return m_subject;
}

QDateTime JournalItem::Start() const
{
    checkReadable();
    return m_start;
}

QDateTime JournalItem::End() const
{
    checkReadable();
    return m_end;
}

const Links& JournalItem::links() const
{
    checkReadable();
    return m_links;
}

Links& JournalItem::links()
{
    checkReadable();
    return m_links;
}

void JournalItem::setSubject(const QString& text)
{
    m_subject = text;
}

void JournalItem::setStart(const QDateTime& when)
{
    m_start = when;
}

void JournalItem::setEnd(const QDateTime& when)
{
    m_end = when;
}

// 0-based, unlike Attachments::Item: in a list of three items, index 3 or -1 throws ErrorNotFound
// with that index in the text.
std::shared_ptr<Item> itemAt(const std::vector<std::shared_ptr<Item>>& items, int index)
{
    if (index < 0 || std::size_t(index) >= items.size())
        throw Error(ErrorNotFound, QStringLiteral("No item %1").arg(index));
    return items[std::size_t(index)];
}

std::vector<std::shared_ptr<Item>> contactsWithPhone(const std::vector<std::shared_ptr<Item>>& items,
                                                     const QString& digits)
{
    std::vector<std::shared_ptr<Item>> matching;
    for (const std::shared_ptr<Item>& item : items) {
        // Items that are not contacts, and contacts marked unreadable, are skipped rather than
        // read, so one damaged item neither throws nor ends the search.
        const auto contact = std::dynamic_pointer_cast<ContactItem>(item);
        if (!contact || contact->isUnreadable())
            continue;
        // The comparison is exact, with no normalisation: a field holding "+49 30 123456" does not
        // match "4930123456".
        if (std::any_of(AllPhoneFields.begin(), AllPhoneFields.end(),
                        [&](PhoneField field) { return contact->phone(field) == digits; }))
            matching.push_back(item);
    }
    return matching;
}

} // namespace kestrin::outlook
