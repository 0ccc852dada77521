// A file of the mail-client store with one of its items edited and saved, as the contact editor
// and the call journal save them: the input is a card file in the store's Contacts folder and a
// calendar file in its Journal folder. In each, one contact or journal entry gets values (hard
// ones of a table, or text of the input) and is saved. Then the file may differ from the input
// only in the lines of that item's text, the item reads back as it was saved, and every other
// item reads as it did. A save may be refused only for the size of the file it would make.
// A card may hold more numbers than a contact has fields: the card keeps every number but the
// one the edit replaced, and a field whose line the save dropped (the field the edit emptied, or
// an empty number line) may read back with one of the numbers that had no field; no other field
// may.

#include "FuzzSupport.h"

#include "platform/outlook/ContactCard.h"
#include "platform/outlook/FileStore.h"
#include "platform/outlook/OutlookItems.h"
#include "platform/vcard/LineLayout.h"
#include "platform/vcard/TextDecoding.h"
#include "platform/vcard/VCard.h"

#include "common/Error.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>

using namespace kestrin;
using namespace kestrin::outlook;

namespace {

// Values whose Windows-1252 bytes are valid UTF-8 too, characters that encoding lacks, the
// format's separators, escapes and keywords.
const QStringList HardValues{QStringLiteral("É\u00A0Paz"),
                             QStringLiteral("Ã©"),
                             QStringLiteral("«Ja» © ’ Š"),
                             QStringLiteral("東京 \U0001F642"),
                             QStringLiteral("a;b,c\\d\\n:e"),
                             QStringLiteral("BEGIN:VCARD"),
                             QStringLiteral("END:VJOURNAL"),
                             QString(200, u'ä'),
                             QString()};

[[noreturn]] void changed(const QString& what)
{
    std::fprintf(stderr, "a save changed what it should keep: %s\n", qPrintable(what));
    std::abort();
}

// Picks the edits from the input, so that each input edits alike every time it runs.
class Edits {
public:
    explicit Edits(const QByteArray& input)
        : m_input(input)
        , m_random(qHash(input))
    {
    }

    std::size_t below(std::size_t count) { return count == 0 ? 0 : std::size_t(m_random() % count); }
    bool chance() { return m_random() % 2 == 0; }

    // A value as the reader gives it back: a name or number is one line without control
    // characters or blanks around it; a text's line breaks are "\n".
    QString name() { return cleaned(value(), true); }
    QString text() { return cleaned(value(), false); }
    // A number is read without the "tel:" of an address.
    QString number()
    {
        QString text = name();
        while (text.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
            text = text.mid(4).trimmed();
        return text;
    }

private:
    QString value()
    {
        if (chance() || m_input.isEmpty())
            return HardValues.at(qsizetype(below(std::size_t(HardValues.size()))));
        const qsizetype from = qsizetype(below(std::size_t(m_input.size())));
        return decodeText(QByteArrayView(m_input).sliced(from, std::min<qsizetype>(48, m_input.size() - from)));
    }

    static QString cleaned(QString value, bool oneLine)
    {
        value.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        QString kept;
        for (const QChar c : value)
            if (c.isPrint() || (!oneLine && c == u'\n'))
                kept += c;
        return oneLine ? kept.trimmed() : kept;
    }

    const QByteArray& m_input;
    std::minstd_rand m_random;
};

QString describe(const Item& item)
{
    if (item.isUnreadable())
        return QStringLiteral("unreadable");
    QStringList fields{item.MessageClass()};
    if (const auto* contact = dynamic_cast<const ContactItem*>(&item)) {
        fields << contact->FirstName() << contact->LastName() << contact->CompanyName() << contact->Body();
        for (PhoneField field : AllPhoneFields)
            fields << contact->phone(field);
        fields << QString::number(contact->HasPicture()) << QString::number(contact->attachments().Count());
    } else if (const auto* entry = dynamic_cast<const JournalItem*>(&item)) {
        fields << entry->Subject() << entry->Body() << entry->Start().toUTC().toString(Qt::ISODate)
               << entry->End().toUTC().toString(Qt::ISODate) << entry->links().entryIds();
    }
    QString text = fields.join(u'|');
    // Line breaks count alike however they were written: vCard 3.0 writes every one as "\n".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return text.replace(u'\n', QStringLiteral("\\n"));
}

// Edits the contact; gives the phone field it set.
PhoneField editContact(ContactItem& contact, Edits& edits)
{
    if (edits.chance()) {
        contact.setFirstName(edits.name());
        contact.setLastName(edits.name());
    }
    if (edits.chance())
        contact.setCompanyName(edits.name());
    if (edits.chance())
        contact.setBody(edits.text());
    const PhoneField field = AllPhoneFields[edits.below(AllPhoneFields.size())];
    contact.setPhone(field, edits.number());
    return field;
}

// The chosen-th component of kind in what was read.
const vcard::Component* componentOf(const vcard::ReadResult& read, const QString& kind, int chosen)
{
    int seen = -1;
    for (const vcard::Component& component : read.components)
        if (component.kind == kind && ++seen == chosen)
            return &component;
    return nullptr;
}

// Every number line of a card, as the reader takes its number.
QStringList numberTexts(const vcard::Component& card)
{
    QStringList texts;
    for (const vcard::Property& tel : card.all(QStringLiteral("TEL"))) {
        QString text = tel.text().trimmed();
        if (text.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
            text = text.mid(4);
        texts << text;
    }
    return texts;
}

// Every number of a card (an empty line is none), in order.
QStringList numbersOf(const vcard::Component& card)
{
    QStringList numbers = numberTexts(card);
    numbers.removeAll(QString());
    numbers.sort();
    return numbers;
}

using PhoneFields = std::array<bool, PhoneFieldCount>;

// The fields the card's number lines take as the reader gives them out, read here with a number
// on every line so that an empty line's field shows too.
PhoneFields fieldsWithALine(const vcard::Component& card)
{
    vcard::Component lines;
    for (vcard::Property tel : card.all(QStringLiteral("TEL"))) {
        tel.value = QStringLiteral("1");
        lines.properties.append(tel);
    }
    const std::shared_ptr<Item> read = itemFromCard(lines, {}, nullptr);
    PhoneFields filled{};
    for (PhoneField field : AllPhoneFields)
        filled[std::size_t(field)] = !dynamic_cast<const ContactItem&>(*read).phone(field).isEmpty();
    return filled;
}

// The numbers of a contact as read, those of its card that it shows in no field, and what the
// card should hold once the edit is saved.
struct ReadNumbers {
    ReadNumbers(const vcard::Component& card, const ContactItem& contact)
        : withoutAField(numberTexts(card))
        , all(numbersOf(card))
        , lined(fieldsWithALine(card))
    {
        for (PhoneField field : AllPhoneFields) {
            shown[std::size_t(field)] = contact.phone(field);
            withoutAField.removeOne(contact.phone(field));
        }
    }

    // The card's numbers once field holds number in place of what it showed.
    QStringList afterEdit(PhoneField field, const QString& number) const
    {
        QStringList numbers = all;
        numbers.removeOne(shown[std::size_t(field)]);
        if (!number.isEmpty())
            numbers << number;
        numbers.removeAll(QString());
        numbers.sort();
        return numbers;
    }

    // A field whose line the save dropped (it had one and the saved contact leaves it empty) that
    // reads back with a number that had none takes that number; a field that had no line stays
    // empty.
    void moveUp(ContactItem& saved, const Item& reread) const
    {
        const auto* contact = dynamic_cast<const ContactItem*>(&reread);
        QStringList left = withoutAField;
        for (PhoneField field : AllPhoneFields)
            if (contact && lined[std::size_t(field)] && saved.phone(field).isEmpty()
                && left.removeOne(contact->phone(field)))
                saved.setPhone(field, contact->phone(field));
    }

    std::array<QString, PhoneFieldCount> shown;
    QStringList withoutAField;
    QStringList all;
    PhoneFields lined;
};

// The reader names a contact without a last name by its first name, else by its company.
void asTheReaderNamesIt(ContactItem& contact)
{
    if (!contact.LastName().isEmpty())
        return;
    contact.setLastName(contact.FirstName().isEmpty() ? contact.CompanyName() : contact.FirstName());
    contact.setFirstName({});
}

void editEntry(JournalItem& entry, Edits& edits)
{
    entry.setSubject(edits.text());
    if (edits.chance())
        entry.setBody(edits.text());
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 59, 0), QTimeZone::utc());
    entry.setStart(start.addSecs(qint64(edits.below(1000000))));
    if (edits.chance())
        entry.links().addEntryId(edits.name());
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Saves one item of the folder's file and checks the file and its items afterwards.
void saveOneItem(const QString& folder, const QString& fileName, const QString& kind, const QByteArray& input)
{
    const QString path = fuzz::writeInputFile(QStringLiteral("store/") + folder + u'/' + fileName, input);
    // A new store each time: a store keeps the files it read by their size and time.
    const auto open = [] {
        return openFileStore(fuzz::environment().path(QStringLiteral("store")))->GetNamespace(QStringLiteral("MAPI"));
    };
    const std::shared_ptr<Items> items = open()->GetFolderFromID(folder)->items();
    QStringList before;
    std::vector<int> savable;  // the positions of readable contacts and journal entries
    for (int index = 0; index < items->Count(); ++index) {
        const std::shared_ptr<Item> item = items->at(index);
        before << describe(*item);
        if (!item->isUnreadable() && (dynamic_cast<ContactItem*>(item.get()) || dynamic_cast<JournalItem*>(item.get())))
            savable.push_back(index);
    }
    if (savable.empty())
        return;
    Edits edits(input);
    const int chosen = savable[edits.below(savable.size())];
    const std::shared_ptr<Item> item = items->at(chosen);
    const vcard::ReadResult read = vcard::read(input);
    const vcard::Component* card = componentOf(read, kind, chosen);
    if (!card)
        changed(QStringLiteral("item %1 is no %2 of the file").arg(chosen).arg(kind));
    const std::size_t component = std::size_t(card - read.components.data());
    std::optional<ReadNumbers> numbers;
    QStringList numbersSaved;
    if (auto* contact = dynamic_cast<ContactItem*>(item.get())) {
        numbers.emplace(*card, *contact);
        const PhoneField field = editContact(*contact, edits);
        numbersSaved = numbers->afterEdit(field, contact->phone(field));
    } else {
        editEntry(dynamic_cast<JournalItem&>(*item), edits);
    }
    try {
        item->Save();
    } catch (const Error& error) {
        if (!error.info().description.contains(QStringLiteral("too large to be read again")) || contentOf(path) != input)
            changed(QStringLiteral("the save of item %1 was refused: %2").arg(chosen).arg(error.info().description));
        return;
    }

    // The item's text is the chosen-th component of the folder's kind: the lines around it stay.
    const vcard::LineLayout layout(input);
    const vcard::LineRange lines = read.lines.at(component);
    const int past = int(input.size()) + 1;  // more lines than the input has
    const QByteArray head = input.chopped(layout.bytes({lines.first, past}).size());  // a byte-order mark too
    const QByteArray tail = layout.bytes({lines.last + 1, past});
    const QByteArray saved = contentOf(path);
    if (!saved.startsWith(head) || !saved.endsWith(tail) || saved.size() < head.size() + tail.size())
        changed(QStringLiteral("bytes outside the lines %1 to %2 of item %3").arg(lines.first).arg(lines.last).arg(chosen));
    if (numbers) {
        // Numbers in no field count too: a save must not drop them.
        const vcard::ReadResult reread = vcard::read(saved);
        const vcard::Component* savedCard = componentOf(reread, kind, chosen);
        const QStringList numbersNow = savedCard ? numbersOf(*savedCard) : QStringList();
        if (numbersNow != numbersSaved)
            changed(QStringLiteral("the numbers of item %1 should be\n  %2\nand are\n  %3")
                        .arg(chosen)
                        .arg(numbersSaved.join(u'|'), numbersNow.join(u'|')));
    }

    const std::shared_ptr<Namespace> again = open();
    const std::shared_ptr<Items> after = again->GetFolderFromID(folder)->items();
    if (auto* contact = dynamic_cast<ContactItem*>(item.get())) {
        asTheReaderNamesIt(*contact);
        if (chosen < after->Count())
            numbers->moveUp(*contact, *after->at(chosen));
    }
    before[chosen] = describe(*item);
    QStringList now;
    for (int index = 0; index < after->Count(); ++index)
        now << describe(*after->at(index));
    if (now.size() != before.size())
        changed(QStringLiteral("%1 items became %2").arg(before.size()).arg(now.size()));
    for (qsizetype index = 0; index < now.size(); ++index) {
        if (now[index] == before[index])
            continue;
        // From a little before the first difference: the fields can be long.
        qsizetype from = 0;
        while (from < now[index].size() && from < before[index].size() && now[index][from] == before[index][from])
            ++from;
        from = std::max<qsizetype>(0, from - 40);
        changed(QStringLiteral("item %1 of %2 (%3 saved) read, from its character %4\n  %5\nand now\n  %6")
                    .arg(index).arg(now.size()).arg(chosen).arg(from)
                    .arg(before[index].mid(from, 200), now[index].mid(from, 200)));
    }
    if (describe(*again->GetItemFromID(item->EntryID())) != before[chosen])
        changed(QStringLiteral("the item saved as %1 reads as another").arg(item->EntryID()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    saveOneItem(QStringLiteral("Contacts"), QStringLiteral("input.vcf"), QStringLiteral("VCARD"), input);
    saveOneItem(QStringLiteral("Journal"), QStringLiteral("input.ics"), QStringLiteral("VCALENDAR"), input);
    return 0;
}
