#pragma once

#include "main/engine/OutlookServices.h"
#include "main/lookup/OutlookLookup.h"

namespace kestrin {

class CallJournal;

// The mail client's store as the program reaches it: the store stand-in of platform/outlook,
// the lookup's Outlook contact source over the system database, and the engine's call journal.
class EngineOutlookServices : public OutlookServices {
public:
    EngineOutlookServices(OutlookLookupAccess access, CallJournal& journal);

    bool reachOutlook() override;
    bool lookupInOutlook(const QString& pureNumber, LookupResult& result) override;
    CreatedOutlookContact createContact(const QString& lastName, const QString& homeTelephoneNumber,
                                        bool display) override;
    void AddJournalEntry(CCall& call) override;

private:
    OutlookLookupAccess m_access;
    CallJournal& m_journal;
};

} // namespace kestrin
