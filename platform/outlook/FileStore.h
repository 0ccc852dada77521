#pragma once

#include "platform/outlook/OutlookObjects.h"

#include <QString>

#include <memory>

namespace kestrin::outlook {

// The file backend: a folder tree of vCard contacts and iCalendar journal entries. Folder
// EntryIDs are paths relative to the root ("Contacts/Family"), item EntryIDs add the file name.
// Every card of a file is an item, named by its UID or by its place in the file (FileItemIds.h:
// "Contacts/export.vcf#{bo-1}", "Contacts/export.vcf#2"). Saving one finds the very card it was
// read from wherever that stands now and rewrites only its lines; the other cards keep their
// bytes and the file its encoding. A card changed or removed since it was read is not saved
// over.

// Files larger than this count as unreadable: one is read whole, on the thread that asks. A
// phone's export of some thousand contacts with their photos fits; a save that would make a file
// larger is refused.
inline constexpr qint64 MaxItemFileSize = 64 * 1024 * 1024;

// "outlook/" in the per-user data folder.
QString defaultStoreFolder();
// The user value StoreFolder of section Outlook, else the default.
QString configuredStoreFolder();

// The store rooted at root, its files read up to maxFileSize. Throws Error (ErrorUnreachable)
// when the root folder does not exist; it is never created here.
std::shared_ptr<Application> openFileStore(const QString& root, qint64 maxFileSize = MaxItemFileSize);

} // namespace kestrin::outlook
