/*
 * Finds contacts and their pictures in the mail client's contacts folder. The folder comes from
 * the entry id stored in the user section "Outlook"; when that id is empty or cannot be opened,
 * the default contacts folder is used, and its id is stored after a failed open. A number search
 * narrows the folder's items with a phone restriction, falls back to all items when the
 * restriction yields none, and takes the first contact with a phone field that acceptsStoredNumber
 * accepts. Pictures come from named attachments, else from the first attachment, and are written
 * to a temporary file unless the attachment's own file exists.
 */
#include "OutlookContactSource.h"

#include "NumberMatching.h"

#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/Settings.h"
#include "common/TextHelpers.h"
#include "common/sql/ColumnSizes.h"
#include "platform/outlook/OutlookSession.h"

namespace kestrin {

namespace {

const QString OutlookSection = QStringLiteral("Outlook");
const QString ContactsStoreID = QStringLiteral("ContactsStoreID");

// The names a contact's picture attachment goes by, in the order they are tried.
const QString pictureAttachmentNames[] = {outlook::ContactPictureName, QStringLiteral("ContactPhoto"),
                                          QStringLiteral("ContactPhoto.dat")};

QString defaultContactsFolderId(outlook::Namespace& ns)
{
    return ns.GetDefaultFolder(outlook::FolderContacts)->EntryID();
}

// The contact's first phone field that belongs to the number of pattern (LIKE form), or "".
QString acceptedPhone(const outlook::ContactItem& contact, const QString& pattern)
{
    // Fields are tried in AllPhoneFields order. The first accepted field is returned even when a
    // later field would also match.
    for (const outlook::PhoneField field : outlook::AllPhoneFields) {
        const QString stored = contact.phone(field);
        if (acceptsStoredNumber(stored, pattern))
            return stored;
    }
    return {};
}

// The attachment written where a picture file can be read: its own file when that exists.
QString pictureFileOf(const outlook::Attachment& attachment)
{
    if (!attachment.PathName().isEmpty() && FileExists(attachment.PathName()))
        return attachment.PathName();
    const QString path = MakeTempFileName(QStringLiteral("tmp"));
    // Throwing here is caught by contactPicture, which then names no file.
    if (path.isEmpty())
        throw Error(-1, QStringLiteral("No temporary file for the contact picture"));
    attachment.SaveAsFile(path);
    return path;
}

// The contact's picture when the mail client's version gives pictures; "" on any error.
QString pictureOfNewVersion(const outlook::ContactItem& contact)
{
    try {
        return isNewOutlookVersion(outlook::GetOutlookApplication()->Version()) ? contactPicture(contact) : QString();
    } catch (const Error&) {
        return {};
    }
}

} // namespace

// Gives false only when no contacts folder could be opened. Errors from the application or
// namespace calls pass on to the caller.
bool reachOutlook()
{
    const std::shared_ptr<outlook::Namespace> ns = outlook::GetOutlookApplication()->GetNamespace(QStringLiteral("MAPI"));
    const std::shared_ptr<outlook::Folder> folder = contactsFolderOf(*ns);
    if (!folder)
        return false;
    folder->Folders();
    return true;
}

std::shared_ptr<outlook::Folder> contactsFolderOf(outlook::Namespace& ns)
{
    QString id = userText(OutlookSection, ContactsStoreID);
    // An empty stored id takes the default folder at once. If the stored id fails to open, the
    // default is looked up again and saved once it opens, so the next call goes straight to it.
    if (id.isEmpty())
        id = defaultContactsFolderId(ns);
    try {
        return ns.GetFolderFromID(id);
    } catch (const Error&) {
        // The stored folder is gone: the default one takes its place below.
    }
    try {
        id = defaultContactsFolderId(ns);
        std::shared_ptr<outlook::Folder> folder = ns.GetFolderFromID(id);
        SaveUserSetting(OutlookSection, ContactsStoreID, id);
        return folder;
    } catch (const Error&) {
        return nullptr;
    }
}

std::shared_ptr<outlook::Folder> GetOutlookContactsFolder()
{
    std::shared_ptr<outlook::Folder> folder;
    trapErrors(QString(), [&] {
        const std::shared_ptr<outlook::Namespace> ns = outlook::GetOutlookApplication()->GetNamespace(QStringLiteral("MAPI"));
        folder = contactsFolderOf(*ns);
    });
    return folder;
}

std::shared_ptr<outlook::ContactItem> contactWithNumber(const outlook::Items& items, QString& pattern)
{
    // Items are addressed from 0 here through at().
    for (int i = 0; i < items.Count(); ++i) {
        try {
            const auto contact = std::dynamic_pointer_cast<outlook::ContactItem>(items.at(i));
            if (!contact || !isContactItem(*contact))
                continue;
            const QString stored = acceptedPhone(*contact, pattern);
            if (stored.isEmpty())
                continue;
            // pattern is rewritten to the stored text of the accepted phone, so the caller learns
            // the number as the contact writes it.
            pattern = stored;
            return contact;
        } catch (const Error&) {
            // An item the store cannot read is passed over.
        }
    }
    return nullptr;
}

std::shared_ptr<outlook::ContactItem> FindOutlookContact(const outlook::Folder& folder, QString& pattern)
{
    std::shared_ptr<outlook::ContactItem> found;
    trapErrors(QString(), [&] {
        QString likePattern = pattern;
        // A "*" in the given pattern becomes LIKE's "%" before the matching.
        likePattern.replace(u'*', u'%');
        const std::shared_ptr<outlook::Items> all = folder.items();
        std::shared_ptr<outlook::Items> items = all->restrictPhoneEquals(PureTelNumber(pattern));
        // When the restriction on the pure digits finds nothing, all items are tested one by one
        // by contactWithNumber.
        if (items->Count() == 0)
            items = all;
        found = contactWithNumber(*items, likePattern);
        if (found)
            pattern = likePattern;
    });
    return found;
}

bool isNewOutlookVersion(const QString& version)
{
    // Only the first two characters are read: "16.0.1" gives "16", and an empty version gives
    // "00".
    return leadingNumber((version + QStringLiteral("00")).left(2)) >= 11;
}

QString contactPicture(const outlook::ContactItem& contact)
{
    try {
        if (!contact.HasPicture())
            return {};
        const outlook::Attachments& attachments = contact.attachments();
        // The named attachments are tried in list order. Only when none of them exists is the
        // attachment at index 1 used.
        for (const QString& name : pictureAttachmentNames) {
            if (const std::shared_ptr<outlook::Attachment> attachment = attachments.Item(name))
                return pictureFileOf(*attachment);
        }
        if (const std::shared_ptr<outlook::Attachment> first = attachments.Item(1))
            return pictureFileOf(*first);
    } catch (const Error&) {
        // The picture is optional: no file is named that was not written.
    }
    return {};
}

std::shared_ptr<outlook::ContactItem> outlookContactOfId(const QString& entryId)
{
    // An empty id returns null without asking the mail client.
    if (entryId.isEmpty())
        return nullptr;
    try {
        const std::shared_ptr<outlook::Namespace> ns = outlook::GetOutlookApplication()->GetNamespace(QStringLiteral("MAPI"));
        return std::dynamic_pointer_cast<outlook::ContactItem>(ns->GetItemFromID(entryId));
    } catch (const Error&) {
        return nullptr;
    }
}

QString GetOutlookContactPicture(const QString& entryId)
{
    const std::shared_ptr<outlook::ContactItem> contact = outlookContactOfId(entryId);
    return contact ? pictureOfNewVersion(*contact) : QString();
}

QString contactDisplayName(const outlook::ContactItem& contact)
{
    const QString firstName = contact.FirstName();
    return firstName.isEmpty() ? contact.LastName() : firstName + u' ' + contact.LastName();
}

bool isStillParty(const outlook::ContactItem& contact, const QString& storedId, const CallParty& party)
{
    // If the stored party name equals the contact's display name, cut to the party's column size,
    // the contact counts as the same party without any further checks.
    if (!party.name.isEmpty() && cutToColumnSize(contactDisplayName(contact), party.nameLength) == party.name)
        return true;
    if (outlook::GetOutlookApplication()->GetNamespace(QStringLiteral("MAPI"))->namesPlace(storedId))
        return false;
    const QString digits = PureTelNumber(party.number);
    // Otherwise, one of the contact's phone fields must accept the party's number, using the same
    // pattern as the search.
    return !digits.isEmpty() && !acceptedPhone(contact, contactSearchPattern(digits)).isEmpty();
}

QString outlookPictureOfParty(const QString& entryId, const CallParty& party)
{
    const std::shared_ptr<outlook::ContactItem> contact = outlookContactOfId(entryId);
    try {
        // An Error raised in the checks gives no picture rather than reaching the caller.
        return contact && isStillParty(*contact, entryId, party) ? pictureOfNewVersion(*contact) : QString();
    } catch (const Error&) {
        return {};
    }
}

} // namespace kestrin
