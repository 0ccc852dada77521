/*
 * Gives the details window the program's services: dialing goes through the engine's start-call
 * dialog, text input through a Qt input dialog, and contact lookups through the mail client's
 * store.
 */
#include "ProgramCallDetailsServices.h"

#include "main/windows/frmStartCall.h"

#include "main/engine/MainForm.h"
#include "main/engine/MainFormView.h"
#include "main/lookup/OutlookContactSource.h"
#include "platform/outlook/OutlookItems.h"

#include <QInputDialog>

namespace kestrin {

ProgramCallDetailsServices::ProgramCallDetailsServices(MainForm& form)
    : m_form(&form)
{
}

void ProgramCallDetailsServices::StartCall(const QString& number)
{
    // Once the engine is gone the guarded pointer is null and the call is dropped; without a view,
    // the dialog gets no owner window.
    if (m_form)
        frmStartCall::StartCall(*m_form, m_form->view() ? m_form->view()->ownerWindow() : nullptr, number);
}

QString ProgramCallDetailsServices::InputBox(QWidget* parent, const QString& prompt, const QString& title,
                                             const QString& text)
{
    // Qt takes the title before the label, so prompt and title swap places here.
    return QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, text);
}

std::shared_ptr<outlook::ContactItem> ProgramCallDetailsServices::outlookContact(const QString& entryId)
{
    return outlookContactOfId(entryId);
}

QString ProgramCallDetailsServices::outlookContactPicture(const QString& entryId)
{
    return GetOutlookContactPicture(entryId);
}

void ProgramCallDetailsServices::displayOutlookContact(const std::shared_ptr<outlook::ContactItem>& item)
{
    item->Display();
}

} // namespace kestrin
