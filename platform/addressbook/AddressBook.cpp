/*
 * Keeps the process-wide choice of address book backend and builds books from it: a set factory
 * wins, else a vCard book on the file named in the user's settings.
 */
#include "AddressBook.h"

#include "VCardAddressBook.h"

namespace kestrin::addressbook {

namespace {

AddressBookFactory& chosenFactory()
{
    // Function-local static, created empty on first use.
    static AddressBookFactory factory;
    return factory;
}

} // namespace

AddressBook::~AddressBook() = default;

void setAddressBookFactory(AddressBookFactory factory)
{
    chosenFactory() = std::move(factory);
}

std::unique_ptr<AddressBook> createAddressBook()
{
    const AddressBookFactory& factory = chosenFactory();
    return factory ? factory() : std::make_unique<VCardAddressBook>(configuredAddressBookFile());
}

bool addressBookOpens()
{
    const std::unique_ptr<AddressBook> book = createAddressBook();
    // Closed at once whatever open() returned, which close() allows.
    const bool opened = book->open();
    book->close();
    return opened;
}

} // namespace kestrin::addressbook
