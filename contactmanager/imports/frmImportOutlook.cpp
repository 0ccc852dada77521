/*
 * Imports the contacts of one folder chosen in the mail client, and of that folder's direct
 * subfolders, through the dialog's import run. loadSource finds the application, decides from its
 * version whether pictures are read, fills the three compare choices and builds the folder list.
 * The combo and m_entryIds are filled side by side, so a combo index is also an index into
 * m_entryIds. prepareRun turns the chosen index into a folder list with item collections and
 * returns their total count. importEntries then walks that list, turning each contact into an
 * ImportEntry for run().write, or into a rejection when reading it throws.
 */
#include "frmImportOutlook.h"

#include "contactmanager/core/ContactPicture.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/Settings.h"
#include "main/lookup/OutlookContactSource.h"
#include "platform/outlook/FolderTree.h"
#include "platform/outlook/OutlookSession.h"
#include "platform/outlook/SafeItem.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFormLayout>
#include <QImage>
#include <QLabel>

namespace kestrin::contacts {

namespace {

ImportWindowTraits outlookTraits()
{
    ImportWindowTraits traits;
    traits.objectName = QStringLiteral("frmImportOutlook");
    traits.caption = QStringLiteral("Import contacts from Outlook");
    traits.supportTopic = QStringLiteral("import_outlook");
    traits.autoImportLogText = QStringLiteral("%s contacts imported in auto-import-mode");
    traits.closesAfterRun = false;
    return traits;
}

// Asks for the application again on each call instead of reusing the one loadSource found;
// prepareRun resolves the chosen folder through it.
std::shared_ptr<outlook::Namespace> mapiNamespace()
{
    return outlook::GetOutlookApplication()->GetNamespace(QStringLiteral("MAPI"));
}

// A file the picture rule saved into our own temporary folder (never the mail client's file).
bool isOwnTemporaryFile(const QString& path)
{
    // Compares only the directory part as an absolute path, so a file in a subfolder of the
    // temporary folder does not count and is not deleted.
    return QFileInfo(path).absolutePath() == QDir(GetTempFolder()).absolutePath();
}

// Number1 takes the primary phone, falling back to the home phone when that is empty. The next
// three number slots take business, mobile and business fax; the fifth number is left unset.
ContactRow rowOf(const outlook::ContactItem& contact)
{
    using outlook::PhoneField;
    ContactRow row;
    row.texts[FirstNameField] = contact.FirstName();
    row.texts[LastNameField] = contact.LastName();
    row.texts[ExtraInfoField] = contact.CompanyName();
    row.texts[Number1Field] = contact.phone(PhoneField::Primary);
    if (row.texts[Number1Field].isEmpty())
        row.texts[Number1Field] = contact.HomeTelephoneNumber();
    row.texts[Number1Field + 1] = contact.phone(PhoneField::Business);
    row.texts[Number1Field + 2] = contact.phone(PhoneField::Mobile);
    row.texts[Number1Field + 3] = contact.phone(PhoneField::BusinessFax);
    return row;
}

} // namespace

frmImportOutlook::frmImportOutlook(QSqlDatabase db, bool autoImport, QWidget* owner)
    : ImportDialog(std::move(db), autoImport, outlookTraits(), owner)
{
    m_cmbContactsFolder = new QComboBox(this);
    m_cmbContactsFolder->setObjectName(QStringLiteral("cmbContactsFolder"));
    m_cmbContactsFolder->setToolTip(
        QStringLiteral("Choose your contacts' folder in Outlook where Kestrin should search for contacts"));
    m_cmbContactsFolder->setProperty("tag", QStringLiteral("!"));
    auto* label = new QLabel(QStringLiteral("Contacts' folder"), this);
    label->setObjectName(QStringLiteral("lblContactsFolder"));
    sourceRows()->insertRow(0, label, m_cmbContactsFolder);
}

// If the application cannot be reached, the error is raised and the window reports the source
// missing. If only the version check fails, pictures are turned off and the import goes on.
ImportDialog::SourceState frmImportOutlook::loadSource()
{
    std::shared_ptr<outlook::Application> application;
    try {
        application = outlook::GetOutlookApplication();
    } catch (const std::exception&) {
        RaiseError(translated(QStringLiteral("Unable to find Microsoft Outlook(R)")));
        return SourceState::Missing;
    }
    try {
        m_pictures = isNewOutlookVersion(application->Version());
    } catch (const std::exception&) {
        m_pictures = false;
    }
    cmbCompare()->clear();
    // These three choices are listed in the order of CompareMode's values 0 to 2.
    cmbCompare()->addItems({translated(QStringLiteral("primary key = lastname + firstname in Outlook")),
                            translated(QStringLiteral("primary key = lastname in Outlook")),
                            translated(QStringLiteral("primary key = private phone number in Outlook"))});
    loadOptions();

    const std::shared_ptr<outlook::Namespace> ns = application->GetNamespace(QStringLiteral("MAPI"));
    m_entryIds.clear();
    m_cmbContactsFolder->clear();
    // The stored folder ID wins; when none is stored, the default contacts folder is selected.
    QString selectedId = userText(QStringLiteral("Outlook"), QStringLiteral("ContactsStoreID"));
    if (selectedId.isEmpty())
        selectedId = ns->GetDefaultFolder(outlook::FolderContacts)->EntryID();
    AddFolder2Combo(*ns, selectedId);
    return SourceState::Ready;
}

// Each folder row goes into both lists at once, which keeps their indexes aligned. When several
// rows carry selectedId, the last one stays selected.
void frmImportOutlook::AddFolder2Combo(outlook::Namespace& parent, const QString& selectedId)
{
    const std::vector<outlook::FolderRow> rows = outlook::folderTreeRows(parent);
    for (const outlook::FolderRow& row : rows) {
        m_cmbContactsFolder->addItem(row.text);
        m_entryIds.append(row.entryId);
        if (row.entryId == selectedId)
            m_cmbContactsFolder->setCurrentIndex(m_cmbContactsFolder->count() - 1);
    }
}

int frmImportOutlook::prepareRun()
{
    const int chosen = m_cmbContactsFolder->currentIndex();
    // A negative index (an empty combo) or one past m_entryIds stops the run before anything is
    // read.
    if (chosen < 0 || chosen >= m_entryIds.size())
        throw Error(-1, translated(QStringLiteral("Please choose a contacts' folder first.")));
    const std::shared_ptr<outlook::Folder> folder = mapiNamespace()->GetFolderFromID(m_entryIds.at(chosen));
    // The item collections are taken here, so the count returned and the later import use the same
    // collections. For example, 10 items plus subfolders holding 3 and 0 items give 13.
    m_runFolders = {{folder, folder->items()}};
    // Below the direct subfolders nothing is imported.
    for (const std::shared_ptr<outlook::Folder>& subfolder : folder->Folders())
        m_runFolders.append({subfolder, subfolder->items()});
    int count = 0;
    for (const RunFolder& runFolder : std::as_const(m_runFolders))
        count += runFolder.items->Count();
    return count;
}

void frmImportOutlook::importEntries()
{
    // Taking the list empties m_runFolders, so a later run must call prepareRun again. A stop
    // request is checked between folders as well as between items.
    const QList<RunFolder> folders = std::exchange(m_runFolders, {});
    for (const RunFolder& folder : folders) {
        if (stopRequested())
            return;
        ImportOutlookFolder(folder);
    }
}

void frmImportOutlook::ImportOutlookFolder(const RunFolder& runFolder)
{
    // The safe item is created once per folder and pointed at each contact in turn; if it cannot
    // be created, the whole run stops with error 429.
    const std::unique_ptr<outlook::SafeItem> safeItem = outlook::CreateSafeItem(outlook::SafeItemKind::Contact);
    if (!safeItem)
        throw Error(429, translated(QStringLiteral("Unable to create the safe contact item.")));
    const outlook::Items& items = *runFolder.items;
    const QString folderName = runFolder.folder->Name();
    for (int index = 0; index < items.Count() && !stopRequested(); ++index) {
        const std::shared_ptr<outlook::Item> item = items.at(index);
        ImportEntry entry;
        entry.origin = folderName;
        try {
            // Items that are not contacts are skipped without being counted or rejected.
            if (!outlook::isContactItem(*item))
                continue;
            const auto contact = std::dynamic_pointer_cast<outlook::ContactItem>(item);
            if (!contact)
                throw Error(outlook::ErrorUnreadable, translated(QStringLiteral("The item is no contact.")));
            safeItem->setItem(item);
            entry.caption = contact->FirstName() + u' ' + contact->LastName() + u' ' + contact->CompanyName();
            // A refused display ends this folder's loop only; importEntries then checks the stop
            // request before the next folder.
            if (!showEntry(entry.caption))
                break;
            entry.row = rowOf(*contact);
            // The fifth number is not among those the import takes.
            entry.written.reset(Number5Field);
            // Number compare mode matches on the home phone, even when Number1 took the primary
            // phone.
            entry.compareNumber = contact->HomeTelephoneNumber();
            // An empty array empties the stored picture. This happens both when pictures are off
            // and when the contact's picture cannot be read.
            entry.picture = m_pictures ? ImportOutlookPicture(*contact).value_or(QByteArray()) : QByteArray();
        } catch (const std::exception&) {
            run().reject(entry.caption, entry.origin, caughtError().description);
            continue;
        }
        // Outside the try, so exceptions from the write are not turned into rejections here; the
        // returned outcome is ignored.
        run().write(entry);
        // Yes ends this folder; the run goes on with the next.
        if (escapeConfirmed())
            break;
    }
}

std::optional<QByteArray> frmImportOutlook::ImportOutlookPicture(const outlook::ContactItem& contact)
{
    const QString path = contactPicture(contact);
    if (path.isEmpty())
        return std::nullopt;
    // The image is loaded before the temporary copy is deleted. The mail client's own file is
    // never deleted.
    QCoreApplication::processEvents();
    const QImage image(path);
    if (isOwnTemporaryFile(path))
        RemoveFile(path);
    if (image.isNull())
        return std::nullopt;
    return storedPictureBytes(image);
}

} // namespace kestrin::contacts
