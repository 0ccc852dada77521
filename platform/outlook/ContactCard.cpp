#include "ContactCard.h"

#include "platform/vcard/CardNames.h"

#include <QImage>

#include <optional>

namespace kestrin::outlook {

namespace {

using vcard::Component;
using vcard::Property;

const QString Tel = QStringLiteral("TEL");
// Written on every number the stand-in adds, so that the number reads back into its field.
const QString FieldParameter = QStringLiteral("X-KESTRIN-FIELD");

using PhoneSlots = std::array<bool, PhoneFieldCount>;

std::optional<PhoneField> firstFree(PhoneSlots& taken, std::initializer_list<PhoneField> fields)
{
    for (PhoneField field : fields)
        if (!taken[std::size_t(field)]) {
            taken[std::size_t(field)] = true;
            return field;
        }
    return std::nullopt;
}

std::optional<PhoneField> namedField(const Property& tel)
{
    const QStringList named = tel.parameterValues(FieldParameter);
    for (PhoneField field : AllPhoneFields)
        if (!named.isEmpty() && named.first().compare(phoneFieldName(field), Qt::CaseInsensitive) == 0)
            return field;
    return std::nullopt;
}

// The field the line's types ask for, when it is free.
std::optional<PhoneField> fieldByType(const Property& tel, PhoneSlots& taken)
{
    using enum PhoneField;
    const bool work = tel.hasType(QStringLiteral("WORK"));
    const bool home = tel.hasType(QStringLiteral("HOME"));
    const bool fax = tel.hasType(QStringLiteral("FAX"));
    if (work && fax)
        return firstFree(taken, {BusinessFax});
    if (home && fax)
        return firstFree(taken, {HomeFax});
    if (tel.hasType(QStringLiteral("CELL")))
        return firstFree(taken, {Mobile});
    if (tel.hasType(QStringLiteral("CAR")))
        return firstFree(taken, {Car});
    if (work)
        return firstFree(taken, {Business, Business2});
    if (home)
        return firstFree(taken, {Home, Home2});
    return std::nullopt;
}

// The field each TEL line goes to, in the lines' order: the field the stand-in wrote, else the
// first preferred number as the primary one, else by type, else the first free of the rest.
// Nothing for a line with no free field.
std::vector<std::optional<PhoneField>> telephoneFields(const QList<Property>& tels)
{
    using enum PhoneField;
    PhoneSlots taken{};
    std::vector<std::optional<PhoneField>> fields;
    for (const Property& tel : tels) {
        std::optional<PhoneField> field;
        if (const std::optional<PhoneField> named = namedField(tel))
            field = firstFree(taken, {*named});
        if (!field && (tel.hasType(QStringLiteral("PREF")) || !tel.parameterValues(QStringLiteral("PREF")).isEmpty()))
            field = firstFree(taken, {Primary});
        if (!field)
            field = fieldByType(tel, taken);
        if (!field)
            field = firstFree(taken, {Home, Home2, Business2, CompanyMain});
        fields.push_back(field);
    }
    return fields;
}

QString telephoneText(const Property& tel)
{
    QString text = tel.text().trimmed();
    if (text.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
        text = text.mid(4);
    return text;
}

QString notesOf(const Component& card)
{
    const Property* note = card.first(QStringLiteral("NOTE"));
    return note ? note->text() : QString();
}

bool isGroup(const Component& card)
{
    for (const QString& name : {QStringLiteral("KIND"), QStringLiteral("X-ADDRESSBOOKSERVER-KIND")})
        if (const Property* kind = card.first(name); kind && kind->text().trimmed().compare(u"group", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void addPhoto(ContactItem& contact, const Component& card)
{
    for (const Property& photo : card.all(QStringLiteral("PHOTO"))) {
        const QByteArray content = photo.inlineData();
        if (content.isEmpty())
            continue;
        contact.attachments().add(std::make_shared<Attachment>(ContactPictureName, content));
        contact.setHasPicture(!QImage::fromData(content).isNull());
        return;
    }
}

// The types a number the stand-in adds is written with.
QStringList typesOf(PhoneField field)
{
    switch (field) {
    case PhoneField::Primary: return {QStringLiteral("pref"), QStringLiteral("voice")};
    case PhoneField::Business:
    case PhoneField::Business2:
    case PhoneField::CompanyMain: return {QStringLiteral("work"), QStringLiteral("voice")};
    case PhoneField::BusinessFax: return {QStringLiteral("work"), QStringLiteral("fax")};
    case PhoneField::Car: return {QStringLiteral("car")};
    case PhoneField::Home:
    case PhoneField::Home2: return {QStringLiteral("home"), QStringLiteral("voice")};
    case PhoneField::HomeFax: return {QStringLiteral("home"), QStringLiteral("fax")};
    case PhoneField::Mobile: return {QStringLiteral("cell")};
    }
    return {};
}

Property newTelephone(PhoneField field, const QString& text)
{
    Property tel = Property::fromText(Tel, text);
    tel.parameters = {{QStringLiteral("TYPE"), typesOf(field)}, {FieldParameter, {phoneFieldName(field)}}};
    return tel;
}

// TEL lines of original updated in place (a number line keeps its parameters), emptied
// fields dropped, new numbers appended; lines that hold no field are kept as they are.
void writeTelephones(const ContactItem& contact, Component& card)
{
    const std::vector<std::optional<PhoneField>> fields = telephoneFields(card.all(Tel));
    PhoneSlots written{};
    QList<Property> properties;
    std::size_t telIndex = 0;
    for (Property property : card.properties) {
        if (property.name.compare(Tel, Qt::CaseInsensitive) != 0) {
            properties.append(property);
            continue;
        }
        const std::optional<PhoneField> field = fields[telIndex++];
        if (field) {
            const QString text = contact.phone(*field);
            written[std::size_t(*field)] = true;
            if (text.isEmpty())
                continue;
            if (text != telephoneText(property)) {
                property.value = vcard::escapeText(text);
                property.parameters.removeIf([](const vcard::Parameter& p) { return p.name == u"VALUE"; });
            }
            // The table could give the number another field once other numbers changed.
            property.parameters.removeIf([](const vcard::Parameter& p) { return p.name == FieldParameter; });
            property.parameters.append({FieldParameter, {phoneFieldName(*field)}});
        }
        properties.append(property);
    }
    // Home before Home2 and Business before Business2, so that each reads back into its own field.
    using enum PhoneField;
    for (PhoneField field : {Primary, Business, Business2, BusinessFax, Car, CompanyMain, Home, Home2, HomeFax, Mobile})
        if (!written[std::size_t(field)] && !contact.phone(field).isEmpty())
            properties.append(newTelephone(field, contact.phone(field)));
    card.properties = properties;
}

void replaceFirst(Component& card, const Property& property)
{
    for (Property& existing : card.properties)
        if (existing.name.compare(property.name, Qt::CaseInsensitive) == 0) {
            existing.value = property.value;
            existing.parameters.removeIf([](const vcard::Parameter& p) {
                return p.name == u"VALUE" || p.name == u"ENCODING" || p.name == u"CHARSET";
            });
            return;
        }
    card.properties.append(property);
}

} // namespace

std::shared_ptr<Item> itemFromCard(const Component& card, const QString& entryId, std::shared_ptr<ItemStore> store)
{
    if (isGroup(card))
        return std::make_shared<Item>(DistListClass, entryId, std::move(store));
    auto contact = std::make_shared<ContactItem>(entryId, std::move(store));
    const vcard::CardNames names = vcard::namesOf(card);
    contact->setFirstName(names.given);
    contact->setLastName(names.surname);
    contact->setCompanyName(names.company);
    contact->setBody(notesOf(card));
    const QList<Property> tels = card.all(Tel);
    const std::vector<std::optional<PhoneField>> fields = telephoneFields(tels);
    for (qsizetype i = 0; i < tels.size(); ++i)
        if (fields[std::size_t(i)])
            contact->setPhone(*fields[std::size_t(i)], telephoneText(tels[i]));
    addPhoto(*contact, card);
    return contact;
}

Component cardFromContact(const ContactItem& contact, Component original)
{
    Component card = std::move(original);
    card.kind = QStringLiteral("VCARD");
    const vcard::CardNames read = vcard::namesOf(card);
    const bool renamed = contact.FirstName() != read.given || contact.LastName() != read.surname;
    if (renamed || !card.first(QStringLiteral("N"))) {
        QStringList n = card.first(QStringLiteral("N")) ? card.first(QStringLiteral("N"))->components() : QStringList();
        while (n.size() < 5)
            n.append(QString());
        n[0] = contact.LastName();
        n[1] = contact.FirstName();
        replaceFirst(card, Property::fromComponents(QStringLiteral("N"), n));
    }
    if (contact.CompanyName() != read.company) {
        if (contact.CompanyName().isEmpty()) {
            card.removeAll(QStringLiteral("ORG"));
        } else {
            QStringList org = card.first(QStringLiteral("ORG")) ? card.first(QStringLiteral("ORG"))->components() : QStringList{{}};
            org[0] = contact.CompanyName();
            replaceFirst(card, Property::fromComponents(QStringLiteral("ORG"), org));
        }
    }
    // A card without a family name is named by its FN, else by its company: the FN follows the
    // contact's own names wherever the card would name it otherwise.
    const vcard::CardNames written = vcard::namesOf(card);
    if (renamed || !card.first(QStringLiteral("FN")) || written.given != contact.FirstName()
        || written.surname != contact.LastName()) {
        const QString full = (contact.FirstName() + u' ' + contact.LastName()).trimmed();
        replaceFirst(card, Property::fromText(QStringLiteral("FN"), full.isEmpty() ? contact.CompanyName() : full));
    }
    if (contact.Body() != notesOf(card)) {
        card.removeAll(QStringLiteral("NOTE"));
        if (!contact.Body().isEmpty())
            card.properties.append(Property::fromText(QStringLiteral("NOTE"), contact.Body()));
    }
    writeTelephones(contact, card);
    vcard::setVersion30(card);
    return card;
}

} // namespace kestrin::outlook
