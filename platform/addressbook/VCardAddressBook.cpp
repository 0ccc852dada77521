/*
 * Reads an address book from a vCard file and answers queries per card and property tag. open()
 * parses the whole file with the vcard reader, keeps the parsed cards as entries and lists the
 * rejected ones as unreadable. text() maps each tag to a name, the home address locality or a
 * telephone number, and recomputes the numbers of a card on every call. close() empties all read
 * state but keeps the last open error.
 */
#include "VCardAddressBook.h"

#include "platform/registry/Registry.h"
#include "platform/vcard/CardNames.h"

namespace kestrin::addressbook {

namespace {

using vcard::Component;
using vcard::Property;

// Position of the locality in an ADR value: post office box, extended address, street, locality,
// and so on.
constexpr int LocalityPart = 3;

std::optional<QString> unlessEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> homeLocality(const Component& card)
{
    for (const Property& address : card.all(QStringLiteral("ADR")))
        if (address.hasType(QStringLiteral("HOME")))
            return address.components().value(LocalityPart);
    return std::nullopt;
}

// The number of a TEL value; a 4.0 value may be a "tel:" address.
QString telephoneNumber(const Property& tel)
{
    const QString number = tel.text().trimmed();
    // "tel:+49-30-1" becomes "+49-30-1"; the prefix is matched in any case.
    return number.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive) ? number.mid(4) : number;
}

// The card's numbers by the tags they are read as.
struct Telephones {
    std::optional<QString> primary;
    std::optional<QString> home;
    std::optional<QString> business;
    std::optional<QString> mobile;
    std::optional<QString> fax;
};

void setOnce(std::optional<QString>& tag, const QString& number)
{
    // Keeps the first number given for a tag; later ones are ignored.
    if (!tag)
        tag = number;
}

// The first number of each type goes to its tag (faxes only to the fax, the preferred fax
// first). A number of none of the types goes, in card order, to the first of the home,
// business and mobile tags still empty, so that a card's only number is not lost.
Telephones telephonesOf(const Component& card)
{
    // Example: TEL:1, TEL;HOME;VOICE:2, TEL;VOICE:3, TEL:4 leaves home "2" and untyped [1, 3, 4].
    // Then 1 fills business, 3 fills mobile, and 4 finds no empty tag and is dropped.
    Telephones tags;
    std::optional<QString> firstFax;
    QStringList untyped;
    for (const Property& tel : card.all(QStringLiteral("TEL"))) {
        const QString number = telephoneNumber(tel);
        const bool preferred = tel.isPreferred();
        const bool home = tel.hasType(QStringLiteral("HOME"));
        const bool work = tel.hasType(QStringLiteral("WORK"));
        const bool cell = tel.hasType(QStringLiteral("CELL"));
        if (tel.hasType(QStringLiteral("FAX"))) {
            // A fax never reaches the primary, home, business or mobile tags, even when it is
            // preferred or typed HOME or WORK.
            setOnce(firstFax, number);
            if (preferred)
                setOnce(tags.fax, number);
            continue;
        }
        // A preferred number may also fill a typed tag, and it is never treated as untyped.
        if (preferred)
            setOnce(tags.primary, number);
        if (home)
            setOnce(tags.home, number);
        if (work)
            setOnce(tags.business, number);
        if (cell)
            setOnce(tags.mobile, number);
        // VOICE and other types not checked here leave a number untyped.
        if (!preferred && !home && !work && !cell)
            untyped.append(number);
    }
    // Without a preferred fax, the first fax in card order is used.
    if (!tags.fax)
        tags.fax = firstFax;
    for (const QString& number : untyped)
        for (std::optional<QString>* tag : {&tags.home, &tags.business, &tags.mobile})
            if (!*tag) {
                *tag = number;
                // One untyped number fills at most one tag.
                break;
            }
    return tags;
}

// Why a file gave no card: its error, else the first card refused or the first text that is none.
QString whyNoCardIsRead(const vcard::CardFile& file)
{
    // A reader error is reported before any rejected card.
    if (!file.error.isEmpty())
        return file.error;
    if (file.rejected.isEmpty())
        return QStringLiteral("The file holds no vCard");
    const vcard::RejectedCard& first = file.rejected.first();
    return QStringLiteral("The file holds no vCard that can be read. %1: %2").arg(first.where(), first.reason);
}

} // namespace

QString configuredAddressBookFile()
{
    // An unset value reads as an empty string, which open() refuses.
    return registry::RegGetValue(registry::Root::CurrentUser, QStringLiteral("Software\\AddressBook"),
                                 QStringLiteral("File"))
        .toString();
}

VCardAddressBook::VCardAddressBook(QString path)
    : m_path(std::move(path))
{
}

bool VCardAddressBook::open()
{
    // Clears whatever an earlier open read, so a reopen never mixes old cards with new ones.
    close();
    if (m_path.isEmpty()) {
        m_openError = QStringLiteral("No address book file is set (value \"File\" of Software\\AddressBook)");
        return false;
    }
    vcard::CardFile file = vcard::readCardFile(m_path, readProgress());
    // A reader error fails the open even if some cards were parsed.
    if (!file.error.isEmpty() || file.cards.empty()) {
        m_openError = QStringLiteral("\"%1\": %2").arg(m_path, whyNoCardIsRead(file));
        return false;
    }
    m_openError.clear();
    m_cards = std::move(file.cards);
    for (const vcard::RejectedCard& rejected : file.rejected)
        m_unreadable.append(UnreadableEntry{rejected.where(), rejected.reason});
    // The count comes from the reader on its own and may exceed the number of listed entries.
    m_unreadableCount = file.refusedCount;
    return true;
}

int VCardAddressBook::entryCount() const
{
    return int(m_cards.size());
}

QList<EntryRecord> VCardAddressBook::entries()
{
    QList<EntryRecord> records;
    // A record's index is the card's position in m_cards.
    for (int i = 0; i < entryCount(); ++i)
        records.append(EntryRecord{i});
    return records;
}

std::optional<QString> VCardAddressBook::text(EntryRecord entry, quint32 tag) const
{
    // The bounds check means a record kept from before close(), or from a larger earlier read,
    // gives nothing.
    if (entry.index < 0 || entry.index >= entryCount())
        return std::nullopt;
    const Component& card = m_cards[entry.index];
    // A tag outside these cases falls through to nothing.
    switch (tag) {
    case DisplayName:
        return unlessEmpty(vcard::namesOf(card).display);
    case GivenName:
        return unlessEmpty(vcard::namesOf(card).given);
    case Surname:
        return unlessEmpty(vcard::namesOf(card).surname);
    case HomeAddressCity:
        return homeLocality(card);
    case PrimaryTelephoneNumber:
        return telephonesOf(card).primary;
    case HomeTelephoneNumber:
        return telephonesOf(card).home;
    case BusinessTelephoneNumber:
        return telephonesOf(card).business;
    case MobileTelephoneNumber:
        return telephonesOf(card).mobile;
    case PrimaryFaxNumber:
        return telephonesOf(card).fax;
    }
    return std::nullopt;
}

void VCardAddressBook::close()
{
    // m_openError is left as it was, so openError() still explains the last failed open.
    m_cards.clear();
    m_unreadable.clear();
    m_unreadableCount = 0;
}

} // namespace kestrin::addressbook
