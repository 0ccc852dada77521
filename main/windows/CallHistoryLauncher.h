#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace kestrin {

class MainForm;
class frmCallHistory;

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

    // How a history window opens the details of a call; handed to every window it loads.
    std::function<void(frmCallHistory& owner, qint32 CallID)> showCallDetails;

private:
    MainForm& m_form;
    QPointer<frmCallHistory> m_window;
};

} // namespace kestrin
