#include "VCardAddressBook.h"

#include "platform/registry/Registry.h"

#include <functional>

namespace kestrin::addressbook {

namespace {

using vcard::Component;
using vcard::Property;

// Positions in the structured values.
constexpr int FamilyNamePart = 0;
constexpr int GivenNamePart = 1;
constexpr int LocalityPart = 3;

const QString Fax = QStringLiteral("FAX");

std::optional<QString> namePart(const Component& card, int part)
{
    const Property* name = card.first(QStringLiteral("N"));
    if (!name)
        return std::nullopt;
    return name->components().value(part);
}

std::optional<QString> displayName(const Component& card)
{
    if (const Property* formatted = card.first(QStringLiteral("FN")))
        return formatted->text();
    const std::optional<QString> given = namePart(card, GivenNamePart);
    if (!given)
        return std::nullopt;
    return QStringList{*given, *namePart(card, FamilyNamePart)}.join(u' ').trimmed();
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
    return number.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive) ? number.mid(4) : number;
}

std::optional<QString> firstTelephone(const Component& card, const std::function<bool(const Property&)>& matches)
{
    for (const Property& tel : card.all(QStringLiteral("TEL")))
        if (matches(tel))
            return telephoneNumber(tel);
    return std::nullopt;
}

// A voice number of that type (faxes excluded).
std::optional<QString> typedTelephone(const Component& card, const QString& type)
{
    return firstTelephone(card, [&type](const Property& tel) { return tel.hasType(type) && !tel.hasType(Fax); });
}

std::optional<QString> faxNumber(const Component& card)
{
    const auto preferredFax = firstTelephone(card, [](const Property& tel) { return tel.hasType(Fax) && tel.isPreferred(); });
    return preferredFax ? preferredFax : firstTelephone(card, [](const Property& tel) { return tel.hasType(Fax); });
}

} // namespace

QString configuredAddressBookFile()
{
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
    close();
    if (m_path.isEmpty()) {
        m_openError = QStringLiteral("No address book file is set (value \"File\" of Software\\AddressBook)");
        return false;
    }
    vcard::CardFile file = vcard::readCardFile(m_path);
    if (!file.error.isEmpty()) {
        m_openError = file.error;
        return false;
    }
    if (file.cards.empty()) {
        m_openError = file.rejected.isEmpty()
            ? QStringLiteral("\"%1\" holds no vCard").arg(m_path)
            : QStringLiteral("\"%1\" holds no readable vCard: line %2: %3")
                  .arg(m_path)
                  .arg(file.rejected.first().line)
                  .arg(file.rejected.first().reason);
        return false;
    }
    m_openError.clear();
    m_cards = std::move(file.cards);
    for (const vcard::RejectedCard& rejected : file.rejected)
        m_unreadable.append(UnreadableEntry{QStringLiteral("line %1").arg(rejected.line), rejected.reason});
    return true;
}

int VCardAddressBook::entryCount() const
{
    return int(m_cards.size());
}

QList<EntryRecord> VCardAddressBook::entries()
{
    QList<EntryRecord> records;
    for (int i = 0; i < entryCount(); ++i)
        records.append(EntryRecord{i});
    return records;
}

std::optional<QString> VCardAddressBook::text(EntryRecord entry, quint32 tag) const
{
    if (entry.index < 0 || entry.index >= entryCount())
        return std::nullopt;
    const Component& card = m_cards[entry.index];
    switch (tag) {
    case DisplayName:
        return displayName(card);
    case GivenName:
        return namePart(card, GivenNamePart);
    case Surname:
        return namePart(card, FamilyNamePart);
    case HomeAddressCity:
        return homeLocality(card);
    case PrimaryTelephoneNumber:
        return firstTelephone(card, [](const Property& tel) { return tel.isPreferred() && !tel.hasType(Fax); });
    case HomeTelephoneNumber:
        return typedTelephone(card, QStringLiteral("HOME"));
    case BusinessTelephoneNumber:
        return typedTelephone(card, QStringLiteral("WORK"));
    case MobileTelephoneNumber:
        return typedTelephone(card, QStringLiteral("CELL"));
    case PrimaryFaxNumber:
        return faxNumber(card);
    }
    return std::nullopt;
}

void VCardAddressBook::close()
{
    m_cards.clear();
    m_unreadable.clear();
}

} // namespace kestrin::addressbook
