#pragma once

#include <QString>

#include <functional>

namespace kestrin {

class DatabaseConnection;
struct LookupResult;

// What the Outlook contact source needs of the program: the system database's connection
// (opened with connectionText when closed, and left open), the log, and who reads a container
// of the store again whose buffered rows were found stale (none: nobody).
struct OutlookLookupAccess {
    DatabaseConnection& systemDb;
    QString connectionText;
    std::function<void(const QString& line)> log;
    std::function<void(const QString& container)> readAgain = {};
};

// Names a number from the mail client's contacts: the number buffer first; with BufferContacts
// 0 and no buffered contact, the configured folder and its direct subfolders. A buffered row
// whose contact is gone, or no longer holds the number, is passed over and its container read
// again for the buffer; meanwhile the number's contact is taken from that container as it
// stands now. On a hit fills result (number as the contact stores it,
// key = EntryID, name, company, picture, item) and gives true. Failures give false and mark
// result failed: a system database that cannot be opened is reported, a failing mail client is
// logged in debug or log mode, and a container the buffer names for the number that is gone,
// cannot be read or is being written counts as a failure too. Only a read that finds no contact
// is a miss.
bool lookupInOutlook(const QString& pureNumber, LookupResult& result, const OutlookLookupAccess& access);

} // namespace kestrin
