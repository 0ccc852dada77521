/*
 * Shows the stored MSN list (ColMSNs) in grdMSNs, with the Clients column visible only while
 * cbKestServer is on. New, edit and delete each go through m_editMSN (frmMSN by default), change
 * m_msns, save it, then ask MainForm::RefreshMSNGrid to reload everywhere. Grid rows count from 0,
 * while ColMSNs' Item and Remove take positions counted from 1, hence the row + 1 in both.
 */
#include "MsnPage.h"
#include "ui_MsnPage.h"

#include "frmMSN.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/MessageBox.h"
#include "common/gui/SharedStandardIcon.h"
#include "main/engine/MainForm.h"

#include <QHeaderView>
#include <QStyle>

namespace kestrin {

namespace {

// Order matches the header labels set in translateGridCaptions.
enum MsnColumn { NameColumn, MsnColumn, ClientsColumn, ColumnCount };

} // namespace

MsnPage::MsnPage(MainForm& form, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
    , m_ui(std::make_unique<Ui::MsnPage>())
{
    m_ui->setupUi(this);
    m_ui->btnNewMSN->setIcon(sharedStandardIcon(*this, QStyle::SP_FileIcon));
    m_ui->btnEditMSN->setIcon(sharedStandardIcon(*this, QStyle::SP_FileDialogDetailedView));
    m_ui->btnDelMSN->setIcon(sharedStandardIcon(*this, QStyle::SP_TrashIcon));

    QTableWidget* grid = m_ui->grdMSNs;
    grid->setColumnCount(ColumnCount);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    translateGridCaptions();

    // The default editor is created on the stack over the top-level window for each edit.
    m_editMSN = [this](CMSN& entry, bool showClients, const QStringList& otherNames) {
        frmMSN editor(window());
        return editor.EditMSN(entry, showClients, otherNames);
    };
    connect(grid, &QTableWidget::currentCellChanged, this, &MsnPage::enableRowButtons);
    connect(grid, &QTableWidget::cellDoubleClicked, this, &MsnPage::btnEditMSN_Click);
    connect(m_ui->btnNewMSN, &QAbstractButton::clicked, this, &MsnPage::btnNewMSN_Click);
    connect(m_ui->btnEditMSN, &QAbstractButton::clicked, this, &MsnPage::btnEditMSN_Click);
    connect(m_ui->btnDelMSN, &QAbstractButton::clicked, this, &MsnPage::btnDelMSN_Click);
    // Keeps the column's visibility in step with the option; the call that follows sets it for the
    // current value.
    connect(&form.options().cbKestServer, &CheckOption::changed, this, &MsnPage::showClientsColumn);
    showClientsColumn(form.options().cbKestServer.value());
}

MsnPage::~MsnPage() = default;

void MsnPage::translateGridCaptions()
{
    m_ui->grdMSNs->setHorizontalHeaderLabels(
        {translated(QStringLiteral("Name")), translated(QStringLiteral("MSN")), translated(QStringLiteral("Clients"))});
}

void MsnPage::showClientsColumn(bool visible)
{
    m_ui->grdMSNs->setColumnHidden(ClientsColumn, !visible);
}

void MsnPage::RefreshMSNGrid()
{
    QTableWidget* grid = m_ui->grdMSNs;
    // The row index is kept, not the entry: after a reload the same position is selected, whatever
    // entry is there now.
    const int remembered = grid->currentRow();
    m_msns.Load();
    const QList<CMSN> entries = m_msns.entries();
    // Clearing to zero first drops every old item before the new count is set.
    grid->setRowCount(0);
    grid->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const CMSN& entry = entries.at(row);
        grid->setItem(row, NameColumn, new QTableWidgetItem(entry.Name));
        grid->setItem(row, MsnColumn, new QTableWidgetItem(entry.MSN));
        grid->setItem(row, ClientsColumn, new QTableWidgetItem(entry.Clients));
    }
    // E.g. row 4 remembered and now only 3 entries: no row is made current and the buttons end up
    // disabled.
    if (remembered >= 0 && remembered < grid->rowCount())
        grid->setCurrentCell(remembered, NameColumn);
    enableRowButtons();
}

int MsnPage::currentRow() const
{
    const int row = m_ui->grdMSNs->currentRow();
    // No selection (-1) passes through unchanged; a grid row past the loaded list also yields -1.
    return row < m_msns.Count() ? row : -1;
}

void MsnPage::enableRowButtons()
{
    const bool dataRow = currentRow() >= 0;
    m_ui->btnEditMSN->setEnabled(dataRow);
    m_ui->btnDelMSN->setEnabled(dataRow);
}

// Names of every other entry, so an entry may keep its own name; -1 gives all names, for a new
// entry.
QStringList MsnPage::namesBut(int row) const
{
    QStringList names;
    const QList<CMSN> entries = m_msns.entries();
    for (int other = 0; other < entries.size(); ++other) {
        if (other != row)
            names << entries.at(other).Name;
    }
    return names;
}

void MsnPage::btnNewMSN_Click()
{
    CMSN entry{translated(QStringLiteral("(new)")), QStringLiteral("*"), QStringLiteral("*")};
    if (!m_editMSN(entry, m_form.options().cbKestServer.value(), namesBut(-1)))
        return;
    // The editor refuses a name in use; the list's own check keeps the store as it was.
    if (!trapErrors(QString(), [&] { m_msns.AddItem(entry); }))
        return;
    saveAndRefresh();
}

void MsnPage::btnEditMSN_Click()
{
    const int row = currentRow();
    if (row < 0)
        return;
    CMSN& entry = m_msns.Item(row + 1);
    // Edited on a copy: a cancelled editor leaves the stored entry untouched, and the copy is
    // written back only on confirm.
    CMSN edited = entry;
    if (!m_editMSN(edited, m_form.options().cbKestServer.value(), namesBut(row)))
        return;
    entry = edited;
    saveAndRefresh();
}

void MsnPage::btnDelMSN_Click()
{
    const int row = currentRow();
    if (row < 0)
        return;
    if (MsgBox(translated(QStringLiteral("Really DELETE this MSN from your list?")), vbYesNo | vbQuestion) != vbYes)
        return;
    m_msns.Remove(row + 1);
    saveAndRefresh();
}

void MsnPage::saveAndRefresh()
{
    // Runs even when saving fails; the refresh still follows.
    trapErrors(QString(), [this] { m_msns.Save(); });
    // The caller-ID server reloads its copy through the same step.
    m_form.RefreshMSNGrid();
}

} // namespace kestrin
