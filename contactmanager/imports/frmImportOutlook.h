#pragma once

#include "ImportDialog.h"

#include "platform/outlook/OutlookObjects.h"

#include <QStringList>

#include <memory>

class QComboBox;

namespace kestrin::contacts {

// "Import contacts from Outlook": the contacts of one folder and of its direct subfolders.
class frmImportOutlook : public ImportDialog {
    Q_OBJECT
public:
    frmImportOutlook(QSqlDatabase db, bool autoImport, QWidget* owner);

    // Appends the folder tree below parent (the namespace or a folder) to the folder list,
    // selecting the folder whose EntryID is selectedId.
    void AddFolder2Combo(outlook::Namespace& parent, const QString& selectedId);

    QComboBox* cmbContactsFolder() const { return m_cmbContactsFolder; }

protected:
    SourceState loadSource() override;
    int prepareRun() override;
    void importEntries() override;

private:
    // A folder of the run with its items as prepareRun listed them.
    struct RunFolder {
        std::shared_ptr<outlook::Folder> folder;
        std::shared_ptr<outlook::Items> items;
    };

    // Imports the contacts of one folder.
    void ImportOutlookFolder(const RunFolder& runFolder);
    // The contact's picture as stored bytes; nullopt when it has none or it cannot be read.
    std::optional<QByteArray> ImportOutlookPicture(const outlook::ContactItem& contact);

    QComboBox* m_cmbContactsFolder;
    QStringList m_entryIds;
    bool m_pictures = false;
    // The chosen folder, then its direct subfolders.
    QList<RunFolder> m_runFolders;
};

} // namespace kestrin::contacts
