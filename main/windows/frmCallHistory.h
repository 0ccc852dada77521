#pragma once

#include "main/windows/frmCallDetails.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>

namespace Ui {
class frmCallHistory;
}

namespace kestrin {

class CallHistoryGrid;
class CallHistoryModel;
class CallHistorySignal;
class DatabaseConnection;
class Form_ControlPos;
class MainLog;

// The call history window "Latest calls": the stored calls, newest first, filtered by a text
// in numbers, names and extra information, grouped as the user drags columns, with a balloon
// per call, the details of a call on a double click, and deletes. Its layout, placement and
// filter switches are kept when it closes. It unloads (deletes itself) when closed.
class frmCallHistory : public QMainWindow, public CallDetailsOwner {
    Q_OBJECT
public:
    // The pause in typing after which the filter applies.
    static constexpr int FilterPauseMs = 400;

    // Builds and translates the window; it reads no call until it is shown.
    frmCallHistory(DatabaseConnection& calls, CallHistorySignal& history, MainLog& log, QWidget* owner);
    ~frmCallHistory() override;

    // Shows the window, or reads it anew when it is shown already.
    void ShowCallHistory();
    // Asks for the details of the call (callDetailsRequested).
    void ShowCall(qint32 CallID);

    // Keeps the grid layout, the placement and the filter switches without closing.
    void saveLayoutAndFilter() override;

    CallHistoryGrid* grid() const;
    CallHistoryModel* model() const { return m_model; }
    // The pause timer of the filter box; the filter applies when it fires.
    QTimer& filterPause() { return m_filterPause; }

    // The list's keys: Delete (key code 46) deletes the marked calls.
    void grdCalls_KeyDown(int KeyCode);
    void grdCalls_DblClick();
    void mnuClearHist_Click();

signals:
    // The user asked for the details of a call of the list.
    void callDetailsRequested(qint32 CallID);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void RefreshGrid();
    QString placeholderText() const;
    bool filterIsPlaceholder() const;
    void showPlaceholder();
    void txtFilter_Change();
    void cbFilter_Click();
    void callSaved(qint32 DBCallID);
    void groupingChanged();
    void logRefreshError(const QString& description);

    std::unique_ptr<Ui::frmCallHistory> m_ui;
    MainLog& m_log;
    CallHistoryModel* m_model;
    Form_ControlPos* m_objControlPos = nullptr;
    QTimer m_filterPause;
    // The filter text the list was last read with.
    QString m_appliedFilterText;
    bool m_loaded = false;
};

} // namespace kestrin
