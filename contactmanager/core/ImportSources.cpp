#include "ImportSources.h"

#include "common/Settings.h"
#include "platform/addressbook/VCardAddressBook.h"
#include "platform/registry/Registry.h"

namespace kestrin::contacts {

bool importSourceAvailable(ImportSource source)
{
    switch (source) {
    case ImportSource::Outlook:
        return userText(QStringLiteral("Options"), QStringLiteral("DisableOutlook"), QStringLiteral("0")) != u"1";
    case ImportSource::Skype:
        return !registry::RegGetValue(registry::Root::CurrentUser, QStringLiteral("SOFTWARE\\skype\\phone"),
                                      QStringLiteral("SkypePath"))
                    .toString()
                    .isEmpty();
    case ImportSource::AddressBook:
        // Not opened here: the import window's open says why a named book cannot be read.
        return !addressbook::configuredAddressBookFile().isEmpty();
    }
    return false;
}

} // namespace kestrin::contacts
