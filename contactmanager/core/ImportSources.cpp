#include "ImportSources.h"

#include "common/Settings.h"
#include "platform/addressbook/AddressBook.h"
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
        return addressbook::addressBookOpens();
    }
    return false;
}

} // namespace kestrin::contacts
