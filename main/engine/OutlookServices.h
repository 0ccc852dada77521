#pragma once

#include <QString>

#include <memory>

namespace kestrin {

class CCall;
struct LookupResult;

namespace outlook {
class ContactItem;
} // namespace outlook

// A contact item made for a caller, with its EntryID; no item when none was made.
struct CreatedOutlookContact {
    std::shared_ptr<outlook::ContactItem> item;
    QString EntryID;
};

// The mail client's store as the engine uses it: detected at start, a contact source of the
// lookup, a place for new contacts and for the calls' journal entries. An error thrown by one
// member goes where an error of the step that asked goes.
class OutlookServices {
public:
    virtual ~OutlookServices() = default;

    // Outlook's application, its "MAPI" name space, the configured contacts folder and its
    // subfolders: true when all were reached.
    virtual bool reachOutlook() = 0;
    // The contact source of the lookup: fills result and gives true on a hit.
    virtual bool lookupInOutlook(const QString& pureNumber, LookupResult& result) = 0;
    // Adds a contact item to the configured contacts folder, then displays it (display) or
    // saves it.
    virtual CreatedOutlookContact createContact(const QString& lastName, const QString& homeTelephoneNumber,
                                                bool display) = 0;
    // Writes the call's journal entry the first time, brings it up to date later.
    virtual void AddJournalEntry(CCall& call) = 0;
};

// Outlook out of reach: never detected, finds nobody, makes no contact, keeps no journal.
class OutlookOutOfReach : public OutlookServices {
public:
    bool reachOutlook() override { return false; }
    bool lookupInOutlook(const QString&, LookupResult&) override { return false; }
    CreatedOutlookContact createContact(const QString&, const QString&, bool) override { return {}; }
    void AddJournalEntry(CCall&) override {}
};

} // namespace kestrin
