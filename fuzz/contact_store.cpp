// A file of the mail-client store as its items read it: the input is a card file in the store's
// Contacts folder and a calendar file in its Journal folder, and each item of both is read as the
// program reads it (names, company, notes, the ten phone fields and the photo of a contact; the
// subject, body, start, end and links of a journal entry); each readable item's id must name it
// again, and each card's item must read as the card does in the file read whole (the store keeps
// cards without their photos and reads a card's text alone again for its item).

#include "FuzzSupport.h"

#include "platform/outlook/ContactCard.h"
#include "platform/outlook/FileStore.h"
#include "platform/outlook/OutlookItems.h"
#include "platform/vcard/VCard.h"

#include "common/Error.h"

#include <cstdlib>

using namespace kestrin;
using namespace kestrin::outlook;

namespace {

void readContact(const ContactItem& contact)
{
    (void)contact.FirstName();
    (void)contact.LastName();
    (void)contact.CompanyName();
    (void)contact.Body();
    for (PhoneField field : AllPhoneFields)
        (void)contact.phone(field);
    (void)contact.HasPicture();
    if (const std::shared_ptr<Attachment> picture = contact.attachments().Item(ContactPictureName))
        (void)picture->content().size();
}

void readJournal(const JournalItem& entry)
{
    (void)entry.Subject();
    (void)entry.Body();
    (void)entry.Start();
    (void)entry.End();
    (void)entry.links().entryIds();
}

void readItems(Namespace& store, const QString& folder, const QString& file)
{
    const std::shared_ptr<Items> items = store.GetFolderFromID(folder)->items();
    // As the number lookup searches the folder.
    (void)items->restrictPhoneEquals(QStringLiteral("301234"))->Count();
    for (int index = 0; index < items->Count(); ++index) {
        const std::shared_ptr<Item> item = items->at(index);
        try {
            // The id a call keeps names the item again.
            if (store.GetItemFromID(item->EntryID())->sourceText() != item->sourceText())
                std::abort();
            if (const auto* contact = dynamic_cast<const ContactItem*>(item.get()))
                readContact(*contact);
            else if (const auto* entry = dynamic_cast<const JournalItem*>(item.get()))
                readJournal(*entry);
            else
                (void)item->MessageClass();
        } catch (const Error&) {
            // An item that cannot be read says so on every read, as it should.
        }
    }
    // The folder's one file, read again on its own as the number buffer does, holds as many.
    const std::shared_ptr<Items> kept = store.itemsKeptIn(store.containerOfID(file));
    const int last = items->Count() - 1;
    if (kept->Count() != items->Count() || kept->at(last)->isUnreadable() != items->at(last)->isUnreadable())
        std::abort();
}

// What a contact shows, photo included.
QStringList shownOf(const Item& item)
{
    QStringList shown{item.MessageClass()};
    if (const auto* contact = dynamic_cast<const ContactItem*>(&item)) {
        shown << contact->FirstName() << contact->LastName() << contact->CompanyName() << contact->Body();
        for (PhoneField field : AllPhoneFields)
            shown << contact->phone(field);
        shown << QString::number(contact->HasPicture());
        const std::shared_ptr<Attachment> picture = contact->attachments().Item(ContactPictureName);
        shown << QString::fromLatin1(picture ? picture->content().toBase64() : QByteArray());
    }
    return shown;
}

void checkCardsAsReadWhole(Namespace& store, const QByteArray& bytes)
{
    const std::shared_ptr<Items> items = store.itemsKeptIn(QStringLiteral("Contacts/input.vcf"));
    int index = 0;
    for (const vcard::Component& card : vcard::read(bytes).components) {
        if (card.kind != QLatin1String("VCARD"))
            continue;
        if (shownOf(*items->at(index++)) != shownOf(*itemFromCard(card, {}, nullptr)))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    fuzz::writeInputFile(QStringLiteral("store/Contacts/input.vcf"), bytes);
    fuzz::writeInputFile(QStringLiteral("store/Journal/input.ics"), bytes);
    // A new store each time: a store keeps the files it read by their size and time.
    const std::shared_ptr<Namespace> store =
        openFileStore(fuzz::environment().path(QStringLiteral("store")))->GetNamespace(QStringLiteral("MAPI"));
    readItems(*store, QStringLiteral("Contacts"), QStringLiteral("Contacts/input.vcf"));
    checkCardsAsReadWhole(*store, bytes);
    readItems(*store, QStringLiteral("Journal"), QStringLiteral("Journal/input.ics"));
    return 0;
}
