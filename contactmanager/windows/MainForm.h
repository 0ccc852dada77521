#pragma once

#include "ContactListHost.h"

#include "contactmanager/core/CommandLine.h"
#include "contactmanager/core/ContactTable.h"
#include "contactmanager/imports/ImportResult.h"
#include "platform/database/ContactRecord.h"
#include "platform/database/DatabaseConnection.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <optional>

class QSortFilterProxyModel;
class QTreeView;

namespace Ui {
class MainForm;
}

namespace kestrin::contacts {

class ContactListModel;
class frmEditContact;

// The contact list window: the contacts table in a grid, New, Edit and Delete, the import menu
// and the about box. Its load opens the program's one connection to the contacts database and
// asks the notification plug-ins whether contacts may be edited. It writes its placement to
// the section MainForm only when it was shown.
class MainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainForm(bool autoImport, bool debugMode);
    ~MainForm() override;

    // The load. False when the window is closing (no database driver, a plug-in took contact
    // editing over, or the load failed): it unloads itself shortly.
    bool Form_Load();
    // Whether the load reached the contacts table. When it did not, the reason was reported
    // once (no database set up, no connection, no such table) and the list stays empty.
    bool tableReached() const { return m_tableReached; }
    // Shows only the editor the start plan asks for, modally, then unloads the window. An
    // unreached table shows no editor: its failure was reported already.
    void runEditorAlone(const StartPlan& plan);

    // Reads the whole table again; quiet while there is no connection (reported at the load).
    void RefreshGrid();
    // The import of the source when its menu item is shown; nothing otherwise (an unattended
    // run says so on one line).
    ImportResult runImport(ImportSource source);
    sdk::IKestrinHost& host() { return m_host; }

    QSqlDatabase database() const { return m_connection.database(); }
    ContactListModel& model() const { return *m_model; }
    QTreeView& grid() const;
    QSortFilterProxyModel& sortedModel() const { return *m_sorted; }
    bool unloading() const { return m_tmrUnload.isActive(); }

    void btnNew_Click();
    // Opens a modeless editor for the current row; the editor, or null.
    frmEditContact* btnEdit_Click();
    void btnDelete_Click();

signals:
    // The window has unloaded (its placement written when it was shown).
    void unloaded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setUpColumns();
    void showRows(QList<ContactRow> rows);
    frmEditContact* newEditor(bool standalone);
    void contactSaved(const QVariant& key);
    void mnuExportTexts_Click();
    // Shows the import window of that class modally; the list reloads after its run.
    template <typename ImportWindow>
    ImportResult showImport();
    // Opens the connection named in the mapping; false after its one report.
    bool openConnection();
    void mnuAbout_Click();
    QAction* importItem(ImportSource source) const;

    std::unique_ptr<Ui::MainForm> m_ui;
    ContactListHost m_host;
    DatabaseConnection m_connection;
    // Made at the first picture a painted cell asks for, again after a reload or a failed read.
    std::optional<ContactPictureReader> m_pictures;
    ContactListModel* m_model;
    QSortFilterProxyModel* m_sorted;
    QTimer m_tmrUnload;
    bool m_autoImport;
    bool m_debugMode;
    bool m_wasShown = false;
    bool m_tableReached = false;
};

} // namespace kestrin::contacts
