// A file of the mail-client store as its items read it: the input is a card file in the store's
// Contacts folder and a calendar file in its Journal folder, and each item of both is read as the
// program reads it (names, company, notes, the ten phone fields and the photo of a contact; the
// subject, body, start, end and links of a journal entry); each readable item's id must name it
// again.

#include "FuzzSupport.h"

#include "platform/outlook/FileStore.h"
#include "platform/outlook/OutlookItems.h"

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
    readItems(*store, QStringLiteral("Journal"), QStringLiteral("Journal/input.ics"));
    return 0;
}
