#pragma once

#include "ImportDialog.h"

#include "platform/addressbook/AddressBook.h"

#include <memory>

namespace kestrin::contacts {

// "Import contacts from WAB": every entry of the address book, compared by name or by the number
// it writes first (the primary, else the home number); new rows get a GUID key. The run cannot
// be cancelled.
class frmImportWAB : public ImportDialog {
    Q_OBJECT
public:
    frmImportWAB(QSqlDatabase db, bool autoImport, QWidget* owner);
    // Closes the address book, also when its open failed.
    ~frmImportWAB() override;

protected:
    SourceState loadSource() override;
    int prepareRun() override;
    void importEntries() override;

private:
    // The property's text, "" when the book does not deliver it.
    QString GetWabString(addressbook::EntryRecord entry, quint32 tag) const;
    ContactRow rowOf(addressbook::EntryRecord entry) const;

    std::unique_ptr<addressbook::AddressBook> m_book;
};

} // namespace kestrin::contacts
