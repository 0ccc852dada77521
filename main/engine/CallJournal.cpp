/*
 * Adds or updates a call's journal entry, only when Outlook is available and the Outlook option
 * AddJournalEntry is 1. One overload takes a row id, loads a missing call from that row and hands
 * it back through the caller's pointer; the other takes the call itself. writeEntry creates an
 * entry only for a call that has none. Later writes set only its start, its end and its contact
 * link, and keep the subject and body. The entry is remembered on the call after a successful
 * save.
 */
#include "CallJournal.h"

#include "CCall.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "platform/outlook/OutlookSession.h"
#include "platform/outlook/SafeItem.h"

namespace kestrin {

namespace {

const QString outlookSection = QStringLiteral("Outlook");

struct Party {
    QString name;
    QString number;
    QString extra;
};

Party otherParty(const CCall& call)
{
    // The other party is the callee for an outgoing call and the caller otherwise.
    if (call.Outgoing)
        return {call.CalledName, call.CalledID(), call.CalledExtra};
    return {call.CallerName, call.CallerID(), call.CallerExtra};
}

QString subjectFor(const CCall& call, const Party& party)
{
    // The name is preferred to the number. For example, an incoming call with no name, number 123
    // and extra "work" gets "Incoming call from 123 (work)" before translation; with neither name
    // nor number the subject has no party.
    const QString shown = party.name.isEmpty() ? party.number : party.name;
    QString subject;
    if (shown.isEmpty())
        subject = translated(call.Outgoing ? QStringLiteral("Outgoing call") : QStringLiteral("Incoming call"));
    else
        subject = translated(call.Outgoing ? QStringLiteral("Outgoing call to %s") : QStringLiteral("Incoming call from %s"),
                             {shown});
    if (!party.extra.isEmpty())
        subject += QStringLiteral(" (") + party.extra + u')';
    return subject;
}

} // namespace

CallJournal::CallJournal(CallRecordContext& calls, std::function<bool()> outlookAvailable,
                         std::function<void(const QString&)> log)
    : m_calls(calls)
    , m_outlookAvailable(std::move(outlookAvailable))
    , m_log(std::move(log))
{
}

bool CallJournal::wanted() const
{
    // A missing availability callback counts as Outlook not being available.
    return m_outlookAvailable && m_outlookAvailable()
        && userNumber(outlookSection, QStringLiteral("AddToJournal"), 0) == 1;
}

void CallJournal::AddJournalEntry(qint32 lDBCallID, std::shared_ptr<CCall>& call)
{
    if (!wanted())
        return;
    trapErrors(QString(), [&] {
        // Errors of LoadCall are caught by the surrounding trapErrors.
        if (!call) {
            auto loaded = std::make_shared<CCall>(m_calls);
            loaded->LoadCall(lDBCallID);
            call = loaded;
        }
        writeEntry(*call);
    });
}

void CallJournal::AddJournalEntry(CCall& call)
{
    if (!wanted())
        return;
    trapErrors(QString(), [&] { writeEntry(call); });
}

void CallJournal::writeEntry(CCall& call)
{
    std::shared_ptr<outlook::JournalItem> entry = call.OutlookJournalEntry;
    const bool isNew = !entry;
    if (isNew) {
        entry = outlook::GetOutlookApplication()
                    ->GetNamespace(QStringLiteral("MAPI"))
                    ->GetDefaultFolder(outlook::FolderJournal)
                    ->items()
                    ->AddJournal();
    }
    entry->setStart(call.CallStart);
    // An end is set only for an answered call whose end lies after its start.
    if (call.Answered() && call.CallEnd.isValid() && call.CallStart < call.CallEnd)
        entry->setEnd(call.CallEnd);
    QString body;
    if (isNew) {
        const Party party = otherParty(call);
        entry->setSubject(subjectFor(call, party));
        // The subject and body are built only for a new entry, so updates leave an existing
        // entry's text as it is.
        body = translated(QStringLiteral("Name: %s{\\r}Number: %s{\\r}%s"), {party.name, party.number, party.extra});
    }

    // Without the safe item the entry is never saved, remembered or shown.
    const std::unique_ptr<outlook::SafeItem> safe = outlook::CreateSafeItem(outlook::SafeItemKind::Journal);
    // Returns before the entry is remembered, so a later write tries to create a new one.
    if (!safe)
        return;
    safe->setItem(entry);
    if (call.OutlookContact) {
        try {
            entry->links().Add(*call.OutlookContact);
        } catch (const std::exception&) {
            // A contact that cannot be linked leaves the entry unlinked.
        }
    }
    if (isNew)
        safe->setBody(body);
    safe->Save();
    if (isNew && m_log)
        m_log(u'[' + call.CallID + QStringLiteral("] ") + translated(QStringLiteral("Outlook Journal entry added")));
    // Kept only after the save, so the next write updates this entry instead of adding another.
    call.OutlookJournalEntry = entry;
    // Opened only while the call is still running: not again at its end, nor for a call
    // read back with its end.
    if (userNumber(outlookSection, QStringLiteral("OpenJournalEntry"), 0) == 1 && !call.CallEnd.isValid())
        entry->Display();
}

} // namespace kestrin
