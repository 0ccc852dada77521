/*
 * Creates a contact item in the configured contacts folder from a last name and a home number,
 * then either opens it for the user or saves it; a folder that cannot be reached gives an empty
 * result.
 */
#include "NewOutlookContact.h"

#include "main/lookup/OutlookContactSource.h"
#include "platform/outlook/OutlookObjects.h"

namespace kestrin {

CreatedOutlookContact createOutlookContact(const QString& lastName, const QString& homeTelephoneNumber, bool display)
{
    const std::shared_ptr<outlook::Folder> folder = GetOutlookContactsFolder();
    if (!folder)
        return {};
    const std::shared_ptr<outlook::ContactItem> contact = folder->items()->AddContact();
    contact->setLastName(lastName);
    contact->setHomeTelephoneNumber(homeTelephoneNumber);
    if (display)
        contact->Display();
    else
        contact->Save();
    return {contact, contact->EntryID()};
}

} // namespace kestrin
