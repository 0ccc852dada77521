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
    void AddFolder2Combo(const outlook::Folder& parent, int level, const QString& selectedId);

    QComboBox* cmbContactsFolder() const { return m_cmbContactsFolder; }
    bool picturesImported() const { return m_pictures; }

protected:
    bool loadSource() override;
    int prepareRun() override;
    void importEntries() override;

private:
    // Imports the contacts of one folder; the entries written.
    int ImportOutlookFolder(const outlook::Folder& folder);
    // The contact's picture as stored bytes; nullopt when it has none or it cannot be read.
    std::optional<QByteArray> ImportOutlookPicture(const outlook::ContactItem& contact);

    QComboBox* m_cmbContactsFolder;
    QStringList m_entryIds;
    bool m_pictures = false;
    std::shared_ptr<outlook::Folder> m_chosen;
};

} // namespace kestrin::contacts
