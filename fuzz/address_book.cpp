// A vCard file as the address book import reads it: each entry's names, home city and numbers
// by the tags the import asks for, and the entries that could not be read.

#include "FuzzSupport.h"

#include "platform/addressbook/VCardAddressBook.h"

using namespace kestrin;
using namespace kestrin::addressbook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VCardAddressBook book(fuzz::writeInputFile(QStringLiteral("addressbook.vcf"), fuzz::bytesOf(data, size)));
    if (!book.open()) {
        (void)book.openError();
        return 0;
    }
    for (const EntryRecord& entry : book.entries()) {
        for (quint32 tag : {DisplayName, GivenName, Surname, HomeAddressCity, PrimaryTelephoneNumber, HomeTelephoneNumber,
                            BusinessTelephoneNumber, MobileTelephoneNumber, PrimaryFaxNumber})
            (void)book.text(entry, tag);
    }
    (void)book.unreadableEntries();
    book.close();
    return 0;
}
