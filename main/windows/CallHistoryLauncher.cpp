#include "CallHistoryLauncher.h"

#include "frmCallHistory.h"

#include "main/engine/MainForm.h"
#include "main/engine/MainFormView.h"

namespace kestrin {

CallHistoryLauncher::CallHistoryLauncher(MainForm& form)
    : QObject(&form)
    , m_form(form)
{
}

CallHistoryLauncher& CallHistoryLauncher::of(MainForm& form)
{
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
        m_window->showCallDetails = showCallDetails;
    }
    m_window->ShowCallHistory();
}

} // namespace kestrin
