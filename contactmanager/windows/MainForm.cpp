/*
 * Builds the contact list window: the model, a sort proxy over it, the grid, and the connections
 * for buttons and menus. Form_Load then runs the start-up checks (data source, SQLite driver,
 * plug-in veto), shows only the imports that are available, opens the database and fills the grid.
 * Any failed check starts the single-shot unload timer, which later closes the window. Editors and
 * imports report back through signals: a saved contact is read again and put in place, a deleted
 * contact is removed, and an import reloads the whole grid. The picture reader is created on the
 * first painted picture and dropped whenever rows are reloaded or a read fails.
 */
#include "MainForm.h"

#include "ui_MainForm.h"

#include "ContactListModel.h"
#include "frmEditContact.h"

#include "contactmanager/core/ContactPicture.h"
#include "contactmanager/core/ImportSources.h"
#include "contactmanager/imports/frmImportOutlook.h"
#include "contactmanager/imports/frmImportSkype.h"
#include "contactmanager/imports/frmImportWAB.h"
#include "contactmanager/core/NotificationPluginVeto.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/LocVesk.h"
#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/frmAbout.h"
#include "common/gui/Twips.h"
#include "common/gui/WindowFunctions.h"
#include "common/gui/WindowPlacement.h"
#include "platform/database/SqliteDriverCheck.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStyle>

namespace kestrin::contacts {

namespace {

// The about box and the text export both take their strings from here, so they always match.
AboutTexts aboutTexts()
{
    return {QStringLiteral("About Kestrin ContactManager"), QStringLiteral("Kestrin ContactManager"),
            QStringLiteral("With Kestrin ContactManager, you can edit, import and manage all contacts available in Kestrin.")};
}

const QString PlacementSection = QStringLiteral("MainForm");
// These sizes are in twips and are converted to pixels where they are used.
constexpr int TextColumnTwips = 1200;
constexpr int WidthTwips = 9420;
constexpr int HeightTwips = 6120;

} // namespace

MainForm::MainForm(bool autoImport, bool debugMode)
    : m_ui(std::make_unique<Ui::MainForm>())
    , m_host(*this)
    , m_autoImport(autoImport)
    , m_debugMode(debugMode)
{
    // setupUi must run before any m_ui widget is touched.
    m_ui->setupUi(this);
    resize(twipsToPixelsX(WidthTwips), twipsToPixelsY(HeightTwips));
    m_ui->btnNew->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    m_ui->btnEdit->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_ui->btnDelete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));

    // Pictures come from the table only when a cell is painted; a picture that cannot be read
    // shows as none, without a box.
    m_model = new ContactListModel(
        [this](const QVariant& key) {
            try {
                // The reader is created lazily: the model exists before Form_Load opens the
                // connection, so it cannot be built here.
                if (!m_pictures)
                    m_pictures.emplace(ContactTable(database()).pictureReader());
                return m_pictures->read(key).toByteArray();
            } catch (const std::exception&) {
                // Dropping the reader makes the next picture request build a new one.
                m_pictures.reset();
                return QByteArray();
            }
        },
        this);
    // The grid shows the proxy's rows, so every grid index must go through mapToSource before it
    // is used as a model row.
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSortLocaleAware(true);
    m_sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_sorted->setSourceModel(m_model);
    m_ui->grdContacts->setModel(m_sorted);
    m_ui->grdContacts->setIconSize(ThumbnailSize);
    // A header click sorts by that column; until then the model's own order (last, first name).
    QHeaderView* header = m_ui->grdContacts->header();
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
        // Clicking the ascending column again switches it to descending. Any other click starts
        // ascending.
        const Qt::SortOrder order = m_sorted->sortColumn() == column && m_sorted->sortOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column, order);
        m_sorted->sort(column, order);
    });

    m_tmrUnload.setSingleShot(true);
    // Because of the timer, the close runs from the event loop after Form_Load has returned, not
    // inside it.
    m_tmrUnload.setInterval(100);
    connect(&m_tmrUnload, &QTimer::timeout, this, &QWidget::close);

    connect(m_ui->btnNew, &QToolButton::clicked, this, &MainForm::btnNew_Click);
    connect(m_ui->btnEdit, &QToolButton::clicked, this, &MainForm::btnEdit_Click);
    // A double click edits the current row, just like the Edit button.
    connect(m_ui->grdContacts, &QTreeView::doubleClicked, this, &MainForm::btnEdit_Click);
    connect(m_ui->btnDelete, &QToolButton::clicked, this, &MainForm::btnDelete_Click);
    connect(m_ui->mnuExportTexts, &QAction::triggered, this, &MainForm::mnuExportTexts_Click);
    connect(m_ui->mnuExit, &QAction::triggered, this, &QWidget::close);
    connect(m_ui->mnuAbout, &QAction::triggered, this, &MainForm::mnuAbout_Click);
    connect(m_ui->mnuImportOutlook, &QAction::triggered, this, [this] { runImport(ImportSource::Outlook); });
    connect(m_ui->mnuImportSkype, &QAction::triggered, this, [this] { runImport(ImportSource::Skype); });
    connect(m_ui->mnuImportWAB, &QAction::triggered, this, [this] { runImport(ImportSource::AddressBook); });
}

MainForm::~MainForm()
{
    // The editors use the connection, which goes before the window's children would.
    qDeleteAll(findChildren<frmEditContact*>(QString(), Qt::FindDirectChildrenOnly));
}

QTreeView& MainForm::grid() const
{
    return *m_ui->grdContacts;
}

bool MainForm::Form_Load()
{
    // Anything that trapErrors catches in this body makes loaded false.
    const bool loaded = trapErrors(QString(), [this] {
        m_ui->mnuExportTexts->setVisible(m_debugMode);
        TranslateForm(*this);
        SetTahomaFont(this);

        // This warning is skipped in auto-import runs and whenever DataSource is still 1, its
        // default.
        if (userNumber(QStringLiteral("Options"), QStringLiteral("DataSource"), 1) != 1 && !m_autoImport)
            RaiseError(translated(QStringLiteral("\"Database\" is not set as source for contact information!{\\r}The "
                                                 "contacts you edit in the ContactManager will not be used in your Kestrin.")));

        // These early returns leave loaded true but start the timer, so Form_Load still returns
        // false.
        if (!sqliteDriverAvailable()) {
            m_tmrUnload.start();
            return;
        }
        if (notificationPluginVetoesEditing(m_host)) {
            m_tmrUnload.start();
            return;
        }
        for (const ImportSource source : {ImportSource::Outlook, ImportSource::Skype, ImportSource::AddressBook})
            importItem(source)->setVisible(importSourceAvailable(source));
        // The Import menu is hidden when none of its sources is set up.
        m_ui->mnuImport->menuAction()->setVisible(m_ui->mnuImportOutlook->isVisible() || m_ui->mnuImportSkype->isVisible()
                                                  || m_ui->mnuImportWAB->isVisible());

        // Placement and columns are set up even without a connection, so the window can show
        // empty. In that case m_tableReached stays false, and runEditorAlone will not open an
        // editor.
        const bool connected = openConnection();
        RestoreWindowPos(this, PlacementSection);
        setUpColumns();
        m_tableReached = connected && trapErrors(QString(), [this] { showRows(ContactTable(database()).readAll()); });
    });
    if (!loaded)
        m_tmrUnload.start();
    // Returns true only when loading succeeded and no close is pending.
    return loaded && !m_tmrUnload.isActive();
}

void MainForm::setUpColumns()
{
    const ContactTableMapping mapping = ContactTableMapping::read();
    std::array<QString, ContactListModel::ColumnCount> captions;
    captions[ContactListModel::PictureColumn] = translated(QStringLiteral("Picture"));
    for (int field = 0; field < ContactFieldCount; ++field)
        captions[ContactListModel::fieldColumn(field)] = fieldCaption(field);
    m_model->setCaptions(captions);

    QTreeView& view = *m_ui->grdContacts;
    view.setColumnHidden(ContactListModel::KeyColumn, true);
    // A column whose field has no mapped database column is hidden. The key column is always
    // hidden.
    view.setColumnHidden(ContactListModel::PictureColumn, mapping.Picture.isEmpty());
    view.setColumnWidth(ContactListModel::PictureColumn, ContactListModel::pictureCellSize().width());
    for (int field = 0; field < ContactFieldCount; ++field) {
        view.setColumnHidden(ContactListModel::fieldColumn(field), columnOf(mapping, field).isEmpty());
        view.setColumnWidth(ContactListModel::fieldColumn(field), twipsToPixelsX(TextColumnTwips));
    }
}

bool MainForm::openConnection()
{
    const QString connectString = ContactTableMapping::read().ConnectString;
    // A connect string made only of whitespace counts as empty.
    if (connectString.trimmed().isEmpty()) {
        // A first start: nothing failed, the user has a step to take.
        RaiseError(translated(QStringLiteral(
            "No contacts database is set up yet.{\\r}Set one on the Contacts page of Kestrin: choose the source "
            "\"Database\" and click the database button beside it.")));
        return false;
    }
    try {
        m_connection.Open(connectString);
        return true;
    } catch (const std::exception&) {
        // The caught error is captured before RaiseError, so its details go along with the
        // message.
        const ErrorInfo caught = caughtError();
        RaiseError(translated(QStringLiteral("Unable to connect to database.")), &caught);
    }
    return false;
}

void MainForm::RefreshGrid()
{
    // This does nothing until openConnection has succeeded, even when called by an import or a
    // plug-in.
    if (!database().isOpen())
        return;
    QList<ContactRow> rows;
    // If reading fails, the grid keeps the rows it already had.
    if (trapErrors(QString(), [&] { rows = ContactTable(database()).readAll(); }))
        showRows(std::move(rows));
}

void MainForm::showRows(QList<ContactRow> rows)
{
    m_pictures.reset(); // the mapping may have changed
    m_model->setRows(std::move(rows));
    // A new contact needs a table to go to: New waits for the first rows read.
    m_ui->btnNew->setEnabled(true);
    m_ui->btnEdit->setEnabled(true);
    m_ui->btnDelete->setEnabled(true);
}

void MainForm::runEditorAlone(const StartPlan& plan)
{
    // The editor runs only when the window is not closing and the table was read. The window
    // closes afterwards in every case, and the editor is deleted as soon as its Show call returns.
    if (!unloading() && m_tableReached) {
        frmEditContact* editor = newEditor(true);
        if (plan.mode == StartPlan::EditContact)
            editor->ShowWithContact(plan.key, true);
        else
            editor->ShowWithNewContact(plan.number, plan.name, plan.extra);
        delete editor;
    }
    close();
}

frmEditContact* MainForm::newEditor(bool standalone)
{
    auto* editor = new frmEditContact(database(), this, standalone);
    connect(editor, &frmEditContact::contactSaved, this, &MainForm::contactSaved);
    // A deleted contact only loses its own row; nothing is reloaded.
    connect(editor, &frmEditContact::contactDeleted, this, [this](const QVariant& key) { m_model->removeKeys({key}); });
    // Focus returns to the list each time an editor finishes.
    connect(editor, &QDialog::finished, this, [this] { activateWindow(); });
    return editor;
}

void MainForm::contactSaved(const QVariant& key)
{
    std::optional<ContactRow> row;
    // readOne may return nothing; in that case, and when the key is null or the read fails, the
    // whole table is reloaded.
    if (!key.isNull() && trapErrors(QString(), [&] { row = ContactTable(database()).readOne(key); }) && row) {
        m_model->putRow(*row);
        return;
    }
    // The database chose a key that cannot be read back: the whole table shows the new row.
    RefreshGrid();
}

void MainForm::btnNew_Click()
{
    // The editor is deleted when this method returns.
    std::unique_ptr<frmEditContact> editor(newEditor(false));
    editor->ShowWithNewContact(QString(), QString(), QString());
}

frmEditContact* MainForm::btnEdit_Click()
{
    const QModelIndex current = m_ui->grdContacts->currentIndex();
    if (!current.isValid())
        return nullptr;
    // The current index is in proxy order, so it is mapped to the model row before the key is
    // read. An empty or null key means there is no contact to edit.
    const QVariant key = m_model->keyAt(m_sorted->mapToSource(current).row());
    if (key.isNull() || key.toString().isEmpty())
        return nullptr;
    // QPointer turns null if the editor is destroyed during ShowWithContact, so the caller gets
    // nullptr instead of a dangling pointer.
    QPointer<frmEditContact> editor = newEditor(false);
    editor->ShowWithContact(key, false);
    return editor;
}

void MainForm::btnDelete_Click()
{
    if (MsgBox(translated(QStringLiteral("Are you sure to DELETE the selected contact(s)?")), vbYesNo | vbQuestion,
               component().title)
        != vbYes)
        return;
    // The grid selects whole rows: each selected row comes once.
    QList<QVariant> keys;
    for (const QModelIndex& selected : m_ui->grdContacts->selectionModel()->selectedRows()) {
        const QVariant key = m_model->keyAt(m_sorted->mapToSource(selected).row());
        if (!key.isNull())
            keys.append(key);
    }
    if (keys.isEmpty())
        return;
    QList<QVariant> removed;
    // remove returns the keys it actually deleted, and only those rows leave the grid. If it
    // fails, removed stays empty and the grid is unchanged.
    trapErrors(QString(), [&] { removed = ContactTable(database()).remove(keys); });
    m_model->removeKeys(removed);
}

QAction* MainForm::importItem(ImportSource source) const
{
    switch (source) {
    case ImportSource::Outlook:
        return m_ui->mnuImportOutlook;
    case ImportSource::Skype:
        return m_ui->mnuImportSkype;
    case ImportSource::AddressBook:
        break;
    }
    // AddressBook, and any value not handled above, maps to the address book item.
    return m_ui->mnuImportWAB;
}

template <typename ImportWindow>
ImportResult MainForm::showImport()
{
    ImportWindow window(database(), m_autoImport, this);
    // Whenever an import changes contacts, the whole grid is reloaded.
    connect(&window, &ImportDialog::contactsChanged, this, &MainForm::RefreshGrid);
    return window.ShowImport();
}

ImportResult MainForm::runImport(ImportSource source)
{
    QAction* item = importItem(source);
    // A hidden item marks a source that Form_Load found unavailable. Only auto-import runs log and
    // show the reason; every caller gets NotSetUp.
    if (!item->isVisible()) {
        if (m_autoImport) {
            // The item's icon text fills the %s placeholder.
            const QString line = translated(QStringLiteral("%s is not set up: nothing was imported from it."),
                                            {item->iconText()});
            LogToProtocolFile(line);
            MsgBox(line, vbInformation);
        }
        return ImportResult::NotSetUp;
    }
    switch (source) {
    case ImportSource::Outlook:
        return showImport<frmImportOutlook>();
    case ImportSource::Skype:
        return showImport<frmImportSkype>();
    case ImportSource::AddressBook:
        break;
    }
    return showImport<frmImportWAB>();
}

void MainForm::mnuExportTexts_Click()
{
    // Texts are exported only while the native language is active.
    if (userText(QString(), QStringLiteral("LanguageColumn"), QStringLiteral("Native")) != u"Native") {
        MsgBox(translated(QStringLiteral("Please switch to english first")), vbOKOnly, component().title);
        return;
    }
    LocVesk* loc = installedLocVesk();
    if (!loc)
        return;
    QFileDialog dialog(this);
    // The main form is exported first. If that export returns false, no other form is exported.
    if (!ExportTexts(*this, dialog, true, *loc))
        return;
    // Closed by its export, the about box deletes itself.
    ExportTexts(*new frmAbout(this, aboutTexts()), dialog, false, *loc, true);
    // These forms are built only so their texts can be exported, and they are destroyed when the
    // method returns.
    frmEditContact editor(database(), this, false);
    ExportTexts(editor, dialog, false, *loc, true);
    frmImportOutlook outlookImport(database(), false, this);
    ExportTexts(outlookImport, dialog, false, *loc, true);
}

void MainForm::mnuAbout_Click()
{
    (new frmAbout(this, aboutTexts()))->exec();
}

void MainForm::showEvent(QShowEvent* event)
{
    // closeEvent uses this flag to decide whether to save the window placement.
    m_wasShown = true;
    QMainWindow::showEvent(event);
}

void MainForm::closeEvent(QCloseEvent* event)
{
    // A run that never showed the list (editor only) leaves the shared placement alone.
    if (m_wasShown)
        SaveWindowPos(this, PlacementSection);
    QMainWindow::closeEvent(event);
    // Listeners hear unloaded only after the placement has been saved and the base handler has
    // run.
    emit unloaded();
}

} // namespace kestrin::contacts
