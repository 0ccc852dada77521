#pragma once

#include <QString>

#include <memory>

namespace kestrin {

namespace outlook {
class ContactItem;
class Folder;
class Items;
class Namespace;
} // namespace outlook

// The mail client's session, its "MAPI" namespace, the configured contacts folder and its
// subfolders: true when all were reached. Errors reach the caller.
bool reachOutlook();

// The configured contacts folder: ContactsStoreID of section Outlook, the default contacts
// folder when that is empty (not stored) or names no folder any more (then stored). Errors of
// the session or namespace are reported; the result is then null.
std::shared_ptr<outlook::Folder> GetOutlookContactsFolder();
// The same with a namespace at hand; its errors reach the caller.
std::shared_ptr<outlook::Folder> contactsFolderOf(outlook::Namespace& ns);

// The first of items one of whose phone fields belongs to the number of pattern (LIKE form), by
// phone-field order; on a hit the pattern becomes that field's stored text. Items the store
// cannot read are skipped; other errors reach the caller.
std::shared_ptr<outlook::ContactItem> contactWithNumber(const outlook::Items& items, QString& pattern);

// The contact of folder (not its subfolders) one of whose phone fields belongs to the number of
// the Like pattern ("*" any run), first by item order, then by phone-field order; on a hit the
// pattern becomes that field's stored text. Items the store cannot read are skipped; other
// errors are reported and give null.
std::shared_ptr<outlook::ContactItem> FindOutlookContact(const outlook::Folder& folder, QString& pattern);

// True when the mail client's version text is 11 or later by its first two characters
// ("10.0" 10, "9.0" 9, "" 0).
bool isNewOutlookVersion(const QString& version);

// A picture file of the contact: the attachment's own file when it exists, else the attachment
// saved to a new temporary file; "" without a picture. An error ends the search with the path
// found so far.
QString contactPicture(const outlook::ContactItem& contact);

// The contact item with that EntryID; null for an empty one, another kind of item, or any
// error (the store unreachable, no such item).
std::shared_ptr<outlook::ContactItem> outlookContactOfId(const QString& entryId);

// The picture of the contact with that EntryID ("" for an empty one, an old version, no such
// contact, or any error).
QString GetOutlookContactPicture(const QString& entryId);

// The name a lookup gives the contact: first and last name, or the last name alone.
QString contactDisplayName(const outlook::ContactItem& contact);

// A party of a call as the call keeps it beside the contact's EntryID.
struct CallParty {
    QString name;
    QString number;
    // The length a save cut the name to; -1 when it keeps any length.
    int nameLength = -1;
};

// Whether the contact that storedId, kept with party, names now is still that party: it bears the
// party's name (as far as the call kept it) or, unless the id names a place
// (Namespace::namesPlace), holds its number in a phone field. An id can name another card since
// (a file of cards another program rewrote), and the card now in a place may share the party's
// number (a household's phone). Throws when the contact cannot be read.
bool isStillParty(const outlook::ContactItem& contact, const QString& storedId, const CallParty& party);

// GetOutlookContactPicture for an EntryID stored with party: "" too when the contact is no
// longer the party.
QString outlookPictureOfParty(const QString& entryId, const CallParty& party);

} // namespace kestrin
