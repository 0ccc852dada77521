#include "OutlookLookup.h"

#include "ContactBuffer.h"
#include "LookupNumber.h"
#include "NumberMatching.h"
#include "OutlookContactSource.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/outlook/OutlookSession.h"

#include <QSet>

namespace kestrin {

namespace {

struct FoundContact {
    std::shared_ptr<outlook::ContactItem> item;
    QString storedNumber;
    QString version;
    // A container the buffer names for the number could not be read whole.
    bool containerUnread = false;
};

// What a container as it stands now gives for a number.
struct KeptContact {
    std::shared_ptr<outlook::ContactItem> item;
    // False when it is gone or cannot be read, or another program is writing it: cut off, or
    // no contact in it can be read yet.
    bool readWhole = true;
};

// The contact a buffered row names, while it still holds the row's number in the row's field: a
// contact deleted since the buffer was filled gives none, and so does an EntryID that names
// another person's card since (a store whose file was rewritten by another program).
std::shared_ptr<outlook::ContactItem> contactOfRow(outlook::Namespace& ns, const BufferedNumber& row)
{
    if (row.field < 0 || row.field >= outlook::PhoneFieldCount)
        return nullptr;
    try {
        const auto contact = std::dynamic_pointer_cast<outlook::ContactItem>(ns.GetItemFromID(row.contactid));
        const bool holdsRow = contact && isContactItem(*contact)
            && contact->phone(outlook::AllPhoneFields[std::size_t(row.field)]) == row.phonenumber;
        return holdsRow ? contact : nullptr;
    } catch (const Error&) {
        return nullptr;
    }
}

// The configured folder, then each of its direct subfolders in order, until one names the
// number; pattern becomes the stored number.
std::shared_ptr<outlook::ContactItem> searchFolders(outlook::Namespace& ns, QString& pattern)
{
    const std::shared_ptr<outlook::Folder> folder = contactsFolderOf(ns);
    if (!folder)
        throw Error(-1, QStringLiteral("No contacts folder"));
    QString likePattern = pattern;
    likePattern.replace(u'%', u'*');
    std::shared_ptr<outlook::ContactItem> contact = FindOutlookContact(*folder, likePattern);
    if (!contact) {
        for (const std::shared_ptr<outlook::Folder>& subfolder : folder->Folders()) {
            contact = FindOutlookContact(*subfolder, likePattern);
            if (contact)
                break;
        }
    }
    if (contact)
        pattern = likePattern;
    return contact;
}

// Whether any of the items reads as a contact.
bool holdsReadableContact(const outlook::Items& items)
{
    for (int i = 0; i < items.Count(); ++i) {
        try {
            const auto contact = std::dynamic_pointer_cast<outlook::ContactItem>(items.at(i));
            if (contact && isContactItem(*contact))
                return true;
        } catch (const Error&) {
            // An item the store cannot read is no contact.
        }
    }
    return false;
}

// The first contact of the container, as it stands now, that holds the number; pattern becomes
// the stored number.
KeptContact contactKeptIn(outlook::Namespace& ns, const QString& container, QString& pattern)
{
    std::shared_ptr<outlook::Items> items;
    try {
        items = ns.itemsKeptIn(container);
    } catch (const Error& e) {
        if (e.info().number != outlook::ErrorNotFound)
            throw;
        return {nullptr, false};
    }
    KeptContact kept{contactWithNumber(*items, pattern)};
    kept.readWhole = kept.item || (!items->cutOff() && holdsReadableContact(*items));
    return kept;
}

FoundContact findContact(const QString& pureNumber, const OutlookLookupAccess& access)
{
    FoundContact found;
    const std::shared_ptr<outlook::Application> app = outlook::GetOutlookApplication();
    const std::shared_ptr<outlook::Namespace> ns = app->GetNamespace(QStringLiteral("MAPI"));
    QString pattern = contactSearchPattern(pureNumber);
    QStringList staleContainers;
    QSet<QString> seen;
    for (const BufferedNumber& row : findBufferedNumbers(access.systemDb.database(), pattern)) {
        found.item = contactOfRow(*ns, row);
        if (found.item) {
            access.log(QStringLiteral("Found Outlook contact (buffered): id: ") + row.contactid
                       + QStringLiteral(" number: ") + row.phonenumber);
            pattern = row.phonenumber;
            break;
        }
        if (!row.container.isEmpty() && !seen.contains(row.container)) {
            seen.insert(row.container);
            staleContainers.append(row.container);
            if (access.readAgain)
                access.readAgain(row.container);
        }
    }
    // Another program rewrote the container (new ids at every sync, cards moved): the number's
    // card is where the container holds it now, while the buffer reads it again.
    for (const QString& container : std::as_const(staleContainers)) {
        if (found.item)
            break;
        const KeptContact kept = contactKeptIn(*ns, container, pattern);
        found.item = kept.item;
        found.containerUnread = found.containerUnread || !kept.readWhole;
    }
    if (!found.item && userNumber(QStringLiteral("Outlook"), QStringLiteral("BufferContacts"), 1) == 0)
        found.item = searchFolders(*ns, pattern);
    found.storedNumber = pattern;
    found.version = app->Version();
    return found;
}

// A failure of the mail client is no error of the call: it shows only in debug or log mode.
void logLookupError(const OutlookLookupAccess& access)
{
    if (!component().debugMode && !component().logMode)
        return;
    const ErrorInfo caught = caughtError();
    access.log(QStringLiteral("Error while looking up outlook contact: ") + caught.description + QStringLiteral(" in ")
               + QString::number(caught.line));
}

} // namespace

bool lookupInOutlook(const QString& pureNumber, LookupResult& result, const OutlookLookupAccess& access)
{
    // Only a store read that finds no contact says the number is unknown; every other way
    // without a contact fails.
    try {
        openContactBuffer(access.systemDb, access.connectionText);
    } catch (const Error& e) {
        RaiseError(translated(QStringLiteral("Unable to open database: ") + e.info().description));
        result.failed = true;
        return false;
    }

    FoundContact found;
    try {
        found = findContact(pureNumber, access);
    } catch (const std::exception&) {
        logLookupError(access);
        result.failed = true;
        return false;
    }
    if (!found.item) {
        result.failed = found.containerUnread;
        return false;
    }

    const bool newVersion = isNewOutlookVersion(found.version);
    try {
        const outlook::ContactItem& contact = *found.item;
        const QString imageFile = newVersion ? contactPicture(contact) : QString();
        const QString name = contactDisplayName(contact);
        const QString extra = contact.CompanyName();
        const QString entryId = contact.EntryID();
        access.log(translated(QStringLiteral("Found Outlook contact for %s: %s"), {result.number, name})
                   + QStringLiteral(" (id: ") + entryId + u')');
        result.imageFile = imageFile;
        result.name = name;
        result.extra = extra;
        result.guid = entryId;
        result.number = found.storedNumber;
        result.contact = found.item;
        return true;
    } catch (const std::exception&) {
        if (newVersion) {
            const ErrorInfo caught = caughtError();
            RaiseError(QString(), &caught);
        } else {
            logLookupError(access);
        }
        result.failed = true;
        return false;
    }
}

} // namespace kestrin
