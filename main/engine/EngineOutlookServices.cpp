/*
 * Maps the OutlookServices interface onto the lookup's free Outlook functions and the engine's
 * call journal. Only the contact lookup uses the stored access.
 */
#include "EngineOutlookServices.h"

#include "CallJournal.h"
#include "NewOutlookContact.h"

#include "main/lookup/OutlookContactSource.h"

namespace kestrin {

EngineOutlookServices::EngineOutlookServices(OutlookLookupAccess access, CallJournal& journal)
    : m_access(std::move(access))
    , m_journal(journal)
{
}

bool EngineOutlookServices::reachOutlook()
{
    // The kestrin:: qualification is required: inside the class, the unqualified name would find
    // this member function and call it again recursively.
    return kestrin::reachOutlook();
}

bool EngineOutlookServices::lookupInOutlook(const QString& pureNumber, LookupResult& result)
{
    // The same qualification as above reaches the free function; here it is given the stored
    // access.
    return kestrin::lookupInOutlook(pureNumber, result, m_access);
}

CreatedOutlookContact EngineOutlookServices::createContact(const QString& lastName,
                                                           const QString& homeTelephoneNumber, bool display)
{
    return createOutlookContact(lastName, homeTelephoneNumber, display);
}

void EngineOutlookServices::AddJournalEntry(CCall& call)
{
    m_journal.AddJournalEntry(call);
}

} // namespace kestrin
