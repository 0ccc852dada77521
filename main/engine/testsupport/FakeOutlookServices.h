#pragma once

#include "main/engine/OutlookServices.h"

#include <functional>

namespace kestrin::testing {

// The mail client's store in a test: each request goes to the test's hook when it set one, else
// it answers as a store out of reach.
class FakeOutlookServices : public OutlookOutOfReach {
public:
    std::function<bool()> onReach;
    std::function<bool(const QString& pureNumber, LookupResult& result)> onLookup;
    std::function<CreatedOutlookContact(const QString& lastName, const QString& homeTelephoneNumber, bool display)>
        onCreateContact;
    std::function<void(CCall& call)> onJournal;

    bool reachOutlook() override { return onReach ? onReach() : OutlookOutOfReach::reachOutlook(); }
    bool lookupInOutlook(const QString& pureNumber, LookupResult& result) override
    {
        return onLookup ? onLookup(pureNumber, result) : OutlookOutOfReach::lookupInOutlook(pureNumber, result);
    }
    CreatedOutlookContact createContact(const QString& lastName, const QString& homeTelephoneNumber,
                                        bool display) override
    {
        return onCreateContact ? onCreateContact(lastName, homeTelephoneNumber, display)
                               : OutlookOutOfReach::createContact(lastName, homeTelephoneNumber, display);
    }
    void AddJournalEntry(CCall& call) override
    {
        if (onJournal)
            onJournal(call);
    }
};

} // namespace kestrin::testing
