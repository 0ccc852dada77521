#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace kestrin {

class CCall;
class CallRecordContext;

// The call's entry in the mail client's journal: made while the call is handled, linked to the
// other party's contact, completed with its end when the call ends, opened once if wanted.
// Settings AddToJournal and OpenJournalEntry of section "Outlook".
class CallJournal {
public:
    // calls: the context of calls read from their rows; outlookAvailable: the store was reached
    // at start; log: the main window's log.
    CallJournal(CallRecordContext& calls, std::function<bool()> outlookAvailable,
                std::function<void(const QString&)> log);

    // With a null call, the call is read from the row lDBCallID and handed back. Errors are
    // reported.
    void AddJournalEntry(qint32 lDBCallID, std::shared_ptr<CCall>& call);
    // The same for a live call.
    void AddJournalEntry(CCall& call);

private:
    bool wanted() const;
    void writeEntry(CCall& call);

    CallRecordContext& m_calls;
    std::function<bool()> m_outlookAvailable;
    std::function<void(const QString&)> m_log;
};

} // namespace kestrin
