/*
 * Points the incoming handling's journal seam at this form's call journal and sets its Outlook
 * contact creator.
 */
#include "MainForm.h"

#include "NewOutlookContact.h"

namespace kestrin {

void MainForm::wireCallJournal()
{
    m_incoming->seams().AddJournalEntry = [this](CCall& call) { m_callJournal.AddJournalEntry(call); };
    m_incoming->seams().createOutlookContact = createOutlookContact;
}

} // namespace kestrin
