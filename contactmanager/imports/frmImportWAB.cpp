#include "frmImportWAB.h"

#include "common/Error.h"
#include "common/Component.h"

#include <QComboBox>

namespace kestrin::contacts {

namespace {

using namespace addressbook;

ImportWindowTraits wabTraits()
{
    ImportWindowTraits traits;
    traits.objectName = QStringLiteral("frmImportWAB");
    traits.caption = QStringLiteral("Import contacts from WAB");
    traits.supportTopic = QStringLiteral("import_WAB");
    traits.autoImportLogText = QStringLiteral("%s contacts imported in auto-import-mode from WAB");
    traits.cancellable = false;
    return traits;
}

} // namespace

frmImportWAB::frmImportWAB(QSqlDatabase db, bool autoImport, QWidget* owner)
    : ImportDialog(std::move(db), autoImport, wabTraits(), owner)
{
}

frmImportWAB::~frmImportWAB()
{
    if (m_book)
        m_book->close();
}

ImportDialog::SourceState frmImportWAB::loadSource()
{
    m_book = createAddressBook();
    // A large book takes a while: the window shows how much of it is read.
    bool opened = false;
    readWhileShown([this, &opened](const ReportRead& report) {
        m_book->setReadProgress(report);
        opened = m_book->open();
        m_book->setReadProgress({});
    });
    if (!opened) {
        const ErrorInfo reason{-1, m_book->openError(), {}, 0};
        RaiseError(translated(QStringLiteral("Unable to open Windows Address book")), &reason);
        return SourceState::Unreadable;
    }
    if (m_book->entryCount() <= 0) {
        RaiseError(translated(QStringLiteral("No entries in Windows Address book found")));
        return SourceState::Missing;
    }
    cmbCompare()->clear();
    for (const char* text : {"primary key = lastname + firstname in WAB", "primary key = lastname in WAB",
                             "primary key = primary phone number in WAB"})
        cmbCompare()->addItem(translated(QString::fromLatin1(text)));
    loadOptions();
    return SourceState::Ready;
}

int frmImportWAB::prepareRun()
{
    return m_book->entryCount();
}

void frmImportWAB::importEntries()
{
    // The cards the book could not read are this run's errors too.
    const QList<UnreadableEntry> unreadables = m_book->unreadableEntries();
    for (const UnreadableEntry& unreadable : unreadables)
        run().reject(QString(), unreadable.origin, unreadable.reason);
    run().rejectUnlisted(m_book->unreadableCount() - int(unreadables.size()));
    const QList<EntryRecord> entries = m_book->entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const EntryRecord record = entries.at(i);
        ImportEntry entry;
        entry.caption = GetWabString(record, DisplayName);
        entry.origin = QStringLiteral("entry %1").arg(i + 1);
        if (!showEntry(entry.caption))
            break;
        entry.row = rowOf(record);
        entry.picture = QByteArray();
        run().write(entry);
    }
}

// The numbers go where the mail-client import puts them, under the columns the contacts table
// names after them (private, business, mobile, fax): the first holds the primary number, else
// the home number; the fifth the home number when the primary took the first.
ContactRow frmImportWAB::rowOf(EntryRecord entry) const
{
    ContactRow row;
    row.texts[FirstNameField] = GetWabString(entry, GivenName);
    row.texts[LastNameField] = GetWabString(entry, Surname);
    row.texts[ExtraInfoField] = GetWabString(entry, HomeAddressCity);
    const QString primary = GetWabString(entry, PrimaryTelephoneNumber);
    const QString home = GetWabString(entry, HomeTelephoneNumber);
    row.texts[Number1Field] = primary.isEmpty() ? home : primary;
    row.texts[Number1Field + 1] = GetWabString(entry, BusinessTelephoneNumber);
    row.texts[Number1Field + 2] = GetWabString(entry, MobileTelephoneNumber);
    row.texts[Number1Field + 3] = GetWabString(entry, PrimaryFaxNumber);
    row.texts[Number5Field] = home == row.texts[Number1Field] ? QString() : home;
    return row;
}

QString frmImportWAB::GetWabString(EntryRecord entry, quint32 tag) const
{
    return m_book->text(entry, tag).value_or(QString());
}

} // namespace kestrin::contacts
