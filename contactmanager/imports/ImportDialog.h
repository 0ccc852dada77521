#pragma once

#include "ImportResult.h"
#include "ImportRun.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QTimer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kestrin::contacts {

// What sets one import window apart from the others (texts in their native form).
struct ImportWindowTraits {
    QString objectName;        // "frmImportOutlook", ...
    QString caption;           // the window's title
    QString supportTopic;      // F1: "import_outlook", ...
    QString autoImportLogText; // "%s contacts imported in auto-import-mode", ...
    bool hasCompare = true;    // cmbCompare and the option UniqueKey
    bool cancellable = true;   // Esc and the close box ask during a run
    bool closesAfterRun = true; // unattended runs always close
    bool emptyFirstUnchecksUpdate = false;
};

// The base of the import windows: the shared controls (cmbCompare, cbUpdateExisting with
// Label2, cbEmptyFirst, btnGo, btnCancel, pbProgress, lblAct, tmrAutoStart), the options, the
// run with its progress, caption, cancelling and result. A window adds its source's controls
// to sourceRows() and implements the three steps below.
class ImportDialog : public QDialog {
    Q_OBJECT
public:
    ~ImportDialog() override;

    // Loads the window (source check, lists, options) and shows it modally; returns without a
    // message of its own when the window does not open (an unattended run reports why).
    ImportResult ShowImport();
    // Runs the import as Start does.
    void btnGo_Click();

    QComboBox* cmbCompare() const { return m_cmbCompare; }
    QCheckBox* cbUpdateExisting() const { return m_cbUpdateExisting; }
    QCheckBox* cbEmptyFirst() const { return m_cbEmptyFirst; }
    QPushButton* btnGo() const { return m_btnGo; }
    QPushButton* btnCancel() const { return m_btnCancel; }
    QProgressBar* pbProgress() const { return m_pbProgress; }
    QTimer& tmrAutoStart() { return m_tmrAutoStart; }
    bool running() const { return m_run != nullptr; }

    // What the Escape key does: closes the idle window, asks at the next poll during a run.
    void pressEscape() { reject(); }

signals:
    // The table changed; the list reloads it (once per run).
    void contactsChanged();

protected:
    ImportDialog(QSqlDatabase db, bool autoImport, const ImportWindowTraits& traits, QWidget* owner);

    enum class SourceState { Ready, Missing, Unreadable };
    // Checks the source and fills the lists; calls loadOptions(). Anything but Ready (or a
    // throw, which counts as Unreadable): the window does not open. A source that is missing
    // or cannot be read reports itself first, where its window has a message for it.
    virtual SourceState loadSource() = 0;
    // Opens the source for a run and gives the number of entries to import. A throw fails the
    // run: everything is rolled back, the error reported and the window closed.
    virtual int prepareRun() = 0;
    // Imports the entries through writeEntry(); a throw fails the run as above.
    virtual void importEntries() = 0;

    // Reads the options into the controls and couples them. Throws Error for a stored compare
    // index outside the list.
    void loadOptions();
    // How far a read of the source has come: bytes read and the source's size (0: unknown).
    // Safe to call from any thread.
    using ReportRead = std::function<void(qint64 read, qint64 size)>;
    // Runs read on a worker thread while the window shows, modal, how far it has come
    // (pbProgress over the bytes, lblAct their amount); Start, Escape and the close box wait
    // until it is done. What read throws is thrown here.
    void readWhileShown(const std::function<void(const ReportRead&)>& read);
    // Progress + 1, the caption in lblAct, pending events processed. False when the run is to
    // stop (the window was closed during it).
    bool showEntry(const QString& caption);
    // The Escape poll: when Escape was pressed (or the close box clicked) since the last poll,
    // asks "Really cancel current operation?"; true on Yes.
    bool escapeConfirmed();
    // Whether the run is to stop entirely (the close box, then Yes).
    bool stopRequested() const { return m_stopRequested; }
    bool autoImport() const { return m_autoImport; }
    ImportRun& run() { return *m_run; }
    QSqlDatabase database() const { return m_db; }
    QFormLayout* sourceRows() const { return m_sourceRows; }

    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private:
    void coupleCheckBoxes();
    void showRead(qint64 read, qint64 size);
    // A run or a read of the source is going on.
    bool busy() const { return m_run || m_reading; }
    ImportOptions chosenOptions() const;
    void reportResult(const ImportRun& run);
    void finishRun();

    QSqlDatabase m_db;
    bool m_autoImport;
    ImportWindowTraits m_traits;
    QFormLayout* m_sourceRows;
    QComboBox* m_cmbCompare = nullptr;
    QCheckBox* m_cbUpdateExisting;
    QLabel* m_Label2;
    QCheckBox* m_cbEmptyFirst;
    QPushButton* m_btnGo;
    QPushButton* m_btnCancel;
    QProgressBar* m_pbProgress;
    QLabel* m_lblAct;
    QTimer m_tmrAutoStart;
    std::unique_ptr<ImportRun> m_run;
    ImportResult m_result = ImportResult::Closed;
    bool m_reading = false;
    bool m_escapePending = false;
    bool m_closeRequested = false;
    bool m_stopRequested = false;
};

} // namespace kestrin::contacts
