/*
 * Shows the Outlook options from section "Outlook" as check boxes and a folder list, tests the
 * chosen folder and saves everything back. load sets the boxes, enables their dependants and walks
 * the MAPI folder tree to fill the list. btnSave_Click writes each box as "1" or "0" plus the
 * folder's entry id. It calls restartBuffer when buffering stays on. Loading, testing and saving
 * each run inside trapErrors.
 */
#include "frmOutlookConnection.h"

#include "ui_frmOutlookConnection.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"
#include "platform/outlook/FolderTree.h"
#include "platform/outlook/OutlookSession.h"

namespace kestrin {

namespace {

const QString outlookSection = QStringLiteral("Outlook");

const char* flagText(bool on)
{
    // Flags are stored as these texts; load treats only the number 1 as checked.
    return on ? "1" : "0";
}

} // namespace

frmOutlookConnection::frmOutlookConnection(std::function<void()> restartBuffer, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::frmOutlookConnection>())
    , m_restartBuffer(std::move(restartBuffer))
{
    m_ui->setupUi(this);
    // Either toggle re-runs the enabling of the boxes that depend on it.
    connect(m_ui->cbCreateNewContact, &QCheckBox::toggled, this, &frmOutlookConnection::applyDependencies);
    connect(m_ui->cbAddJournalItem, &QCheckBox::toggled, this, &frmOutlookConnection::applyDependencies);
    connect(m_ui->btnTest, &QPushButton::clicked, this, &frmOutlookConnection::btnTest_Click);
    connect(m_ui->btnSave, &QPushButton::clicked, this, &frmOutlookConnection::btnSave_Click);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->btnSave->setDefault(true);
    load();
}

frmOutlookConnection::~frmOutlookConnection() = default;

void frmOutlookConnection::applyDependencies()
{
    // Disabled boxes keep and save their state.
    m_ui->cbIfNameAvailable->setEnabled(m_ui->cbCreateNewContact->isChecked());
    m_ui->cbOpenNewContact->setEnabled(m_ui->cbCreateNewContact->isChecked());
    m_ui->cbOpenJournalItem->setEnabled(m_ui->cbAddJournalItem->isChecked());
}

void frmOutlookConnection::load()
{
    const auto setFrom = [](QCheckBox* box, const char* name, int defaultValue) {
        // Any stored value other than 1 leaves the box unchecked; defaultValue applies when
        // nothing is stored, so CreateIfName and BufferContacts start checked.
        box->setChecked(userNumber(outlookSection, QString::fromLatin1(name), defaultValue) == 1);
    };
    trapErrors(QString(), [&] {
        setFrom(m_ui->cbCreateNewContact, "CreateNewContact", 0);
        setFrom(m_ui->cbIfNameAvailable, "CreateIfName", 1);
        setFrom(m_ui->cbOpenNewContact, "OpenNewContact", 0);
        setFrom(m_ui->cbAddJournalItem, "AddToJournal", 0);
        setFrom(m_ui->cbOpenJournalItem, "OpenJournalEntry", 0);
        setFrom(m_ui->cbOpenFoundContact, "OpenContact", 0);
        setFrom(m_ui->cbBufferContacts, "BufferContacts", 1);
        // Called explicitly because toggled fires only on a change: a box loaded unchecked would
        // otherwise leave its dependants enabled.
        applyDependencies();
        TranslateForm(*this);
        SetTahomaFont(this);

        const std::shared_ptr<outlook::Namespace> ns = outlook::GetOutlookApplication()->GetNamespace(QStringLiteral("MAPI"));
        // A stored folder wins; with none, the default contacts folder of the MAPI namespace is
        // preselected.
        QString selected = userText(outlookSection, QStringLiteral("ContactsStoreID"));
        if (selected.isEmpty())
            selected = ns->GetDefaultFolder(outlook::FolderContacts)->EntryID();
        const std::vector<outlook::FolderRow> rows = outlook::folderTreeRows(*ns);
        for (const outlook::FolderRow& row : rows)
            m_ui->cmbContactsFolder->addItem(row.text, row.entryId);
        m_ui->cmbContactsFolder->setCurrentIndex(outlook::folderRowIndex(rows, selected));
    });

    // The journal needs the safe items; once found missing its options stay hidden. A store out
    // of reach says nothing about them.
    try {
        // Once NoJournal is 1, the client is not asked again. Finding no safe items writes
        // NoJournal, so later loads skip the check.
        const bool missing = userNumber(outlookSection, QStringLiteral("NoJournal"), 0) == 1
            || !outlook::GetOutlookApplication()->hasSafeItems();
        if (missing) {
            for (QCheckBox* box : {m_ui->cbAddJournalItem, m_ui->cbOpenJournalItem}) {
                box->setChecked(false);
                box->hide();
            }
            SaveUserSetting(outlookSection, QStringLiteral("NoJournal"), QStringLiteral("1"));
        }
    } catch (...) {
    }
}

void frmOutlookConnection::btnTest_Click()
{
    trapErrors(QString(), [&] {
        const QString entryId = m_ui->cmbContactsFolder->currentData().toString();
        const auto folder = outlook::GetOutlookApplication()->GetNamespace(QStringLiteral("MAPI"))->GetFolderFromID(entryId);
        MsgBox(translated(QStringLiteral("Found %s items in the selected folder"), {QString::number(folder->items()->Count())}),
               vbOKOnly | vbInformation);
    });
}

void frmOutlookConnection::btnSave_Click()
{
    trapErrors(QString(), [&] {
        const auto store = [](const char* name, const QCheckBox* box) {
            SaveUserSetting(outlookSection, QString::fromLatin1(name), QString::fromLatin1(flagText(box->isChecked())));
        };
        store("CreateNewContact", m_ui->cbCreateNewContact);
        store("CreateIfName", m_ui->cbIfNameAvailable);
        store("OpenNewContact", m_ui->cbOpenNewContact);
        store("AddToJournal", m_ui->cbAddJournalItem);
        store("OpenJournalEntry", m_ui->cbOpenJournalItem);
        store("OpenContact", m_ui->cbOpenFoundContact);
        // With no folder chosen (the stored one is gone, or the store was out of reach) the
        // stored folder stays.
        if (m_ui->cmbContactsFolder->currentIndex() >= 0)
            SaveUserSetting(outlookSection, QStringLiteral("ContactsStoreID"), m_ui->cmbContactsFolder->currentData().toString());
        // Read before BufferContacts is overwritten: the buffer restarts only when buffering was
        // on and stays on. Switching buffering on or off never calls restartBuffer.
        const bool bufferedBefore = userNumber(outlookSection, QStringLiteral("BufferContacts"), 1) == 1;
        store("BufferContacts", m_ui->cbBufferContacts);
        if (bufferedBefore && m_ui->cbBufferContacts->isChecked() && m_restartBuffer)
            m_restartBuffer();
        // If a save throws, accept is skipped, so the dialog stays open and SetConnection can only
        // return true after a later successful save.
        accept();
    });
}

bool frmOutlookConnection::SetConnection()
{
    return exec() == Accepted;
}

} // namespace kestrin
