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

// The column each property fills, in the order of the contact fields.
constexpr quint32 FieldTags[ContactFieldCount] = {
    GivenName,           Surname,                 HomeAddressCity,       PrimaryTelephoneNumber,
    HomeTelephoneNumber, BusinessTelephoneNumber, MobileTelephoneNumber, PrimaryFaxNumber};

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
        for (int field = 0; field < ContactFieldCount; ++field)
            entry.row.texts[field] = GetWabString(record, FieldTags[field]);
        entry.picture = QByteArray();
        run().write(entry);
    }
}

QString frmImportWAB::GetWabString(EntryRecord entry, quint32 tag) const
{
    return m_book->text(entry, tag).value_or(QString());
}

} // namespace kestrin::contacts
