#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace kestrin {

class MainForm;
class frmCallHistory;
class CallDetailsServices;

// The program's one call history window: loaded on first use and after each close, owned by
// the main window.
class CallHistoryLauncher : public QObject {
    Q_OBJECT
public:
    explicit CallHistoryLauncher(MainForm& form);

    // The launcher of the program this engine runs: made on first use, it goes with the engine.
    static CallHistoryLauncher& of(MainForm& form);

    // "&Latest calls": shows the window, or reads it anew when it is shown.
    void ShowCallHistory();
    // The window while it is loaded.
    frmCallHistory* window() const;

private:
    MainForm& m_form;
    // The details windows a history window opens dial, ask and reach Outlook as the program does.
    std::shared_ptr<CallDetailsServices> m_detailsServices;
    QPointer<frmCallHistory> m_window;
};

} // namespace kestrin
