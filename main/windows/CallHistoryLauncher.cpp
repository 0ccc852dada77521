/*
 * Finds or makes the launcher that belongs to a main form, and opens that form's call history
 * window through it. The window is built on the first ShowCallHistory while none is loaded. Each
 * call-details request the window sends opens a details window that uses the launcher's shared
 * services.
 */
#include "CallHistoryLauncher.h"

#include "ProgramCallDetailsServices.h"
#include "frmCallDetails.h"
#include "frmCallHistory.h"

#include "main/engine/MainForm.h"
#include "main/engine/MainFormView.h"

namespace kestrin {

CallHistoryLauncher::CallHistoryLauncher(MainForm& form)
    : QObject(&form)
    , m_form(form)
    , m_detailsServices(std::make_shared<ProgramCallDetailsServices>(form))
{
}

CallHistoryLauncher& CallHistoryLauncher::of(MainForm& form)
{
    // Only direct children count, so each form keeps a single launcher.
    if (auto* launcher = form.findChild<CallHistoryLauncher*>(QString(), Qt::FindDirectChildrenOnly))
        return *launcher;
    return *new CallHistoryLauncher(form);
}

frmCallHistory* CallHistoryLauncher::window() const
{
    return m_window;
}

void CallHistoryLauncher::ShowCallHistory()
{
    if (!m_window) {
        QWidget* owner = m_form.view() ? m_form.view()->ownerWindow() : nullptr;
        m_window = new frmCallHistory(m_form.gCallsConnection(), m_form.callHistory(), m_form.mainLog(), owner);
        connect(m_window, &frmCallHistory::callDetailsRequested, this, [this](qint32 CallID) {
            frmCallDetails::ShowWithCall(m_form, m_detailsServices, CallID, m_window);
        });
    }
    m_window->ShowCallHistory();
}

} // namespace kestrin
