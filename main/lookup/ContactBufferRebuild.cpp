#include "ContactBufferRebuild.h"

#include "ContactBuffer.h"
#include "OutlookContactSource.h"

#include "common/Component.h"
#include "common/Error.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/outlook/OutlookSession.h"

namespace kestrin {

namespace {

// The folder and every folder below it, each before its subfolders. A folder whose subfolders
// cannot be listed is reported; its own items still count.
void collectFolders(const std::shared_ptr<outlook::Folder>& folder, std::deque<std::shared_ptr<outlook::Folder>>& into)
{
    into.push_back(folder);
    std::vector<std::shared_ptr<outlook::Folder>> subfolders;
    trapErrors(QString(), [&] { subfolders = folder->Folders(); });
    for (const std::shared_ptr<outlook::Folder>& subfolder : subfolders)
        collectFolders(subfolder, into);
}

// The item's EntryID and numbers; false for anything but a contact. Throws for an item that
// cannot be read.
bool readContact(const std::shared_ptr<outlook::Item>& item, BufferedContact& into)
{
    const auto contact = std::dynamic_pointer_cast<outlook::ContactItem>(item);
    if (!contact || !isContactItem(*contact))
        return false;
    into.contactId = contact->EntryID();
    for (int field = 0; field < BufferedPhoneCount; ++field)
        into.phones[field] = contact->phone(outlook::AllPhoneFields[field]);
    return true;
}

} // namespace

ContactBufferRebuild::ContactBufferRebuild(OutlookLookupAccess access, QObject* parent)
    : QObject(parent)
    , m_access(std::move(access))
{
    // One slice at a time: a report inside a slice runs the event loop, which must not start
    // the next one.
    m_slices.setSingleShot(true);
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &ContactBufferRebuild::runSlice);
}

ContactBufferRebuild::~ContactBufferRebuild() = default;

void ContactBufferRebuild::start()
{
    if (isRunning())
        return;
    if (!trapErrors(QString(), [this] { begin(); }) || !m_fill) {
        end();
        return;
    }
    m_slices.start();
}

void ContactBufferRebuild::begin()
{
    openContactBuffer(m_access.systemDb, m_access.connectionText);
    const std::shared_ptr<outlook::Namespace> ns = outlook::GetOutlookApplication()->GetNamespace(QStringLiteral("MAPI"));
    const std::shared_ptr<outlook::Folder> folder = contactsFolderOf(*ns);
    if (!folder)
        return;
    m_folders.clear();
    collectFolders(folder, m_folders);
    m_items.reset();
    m_nextItem = 0;
    m_rows = 0;
    m_fill = std::make_unique<ContactBufferFill>(m_access.systemDb.database());
}

void ContactBufferRebuild::runSlice()
{
    // Closed under the rebuild (the program ends): the old buffer stays.
    if (m_access.systemDb.State() != DatabaseConnection::adStateOpen) {
        end();
        return;
    }
    QList<BufferedContact> contacts;
    for (int read = 0; read < m_sliceSize;) {
        if (!m_items) {
            if (m_folders.empty())
                break;
            const std::shared_ptr<outlook::Folder> folder = m_folders.front();
            m_folders.pop_front();
            m_nextItem = 0;
            // A folder that cannot be read adds nothing; the others go on.
            trapErrors(QString(), [&] { m_items = folder->items(); });
            continue;
        }
        if (m_nextItem >= m_items->Count()) {
            m_items.reset();
            continue;
        }
        ++read;
        try {
            BufferedContact contact;
            if (readContact(m_items->at(m_nextItem++), contact))
                contacts.append(contact);
        } catch (const Error&) {
            // An item the store cannot read is passed over.
        }
    }
    if (!trapErrors(QString(), [&] { m_rows += m_fill->addContacts(contacts); })) {
        end();
        return;
    }
    if (!m_items && m_folders.empty())
        finish();
    else
        m_slices.start();
}

void ContactBufferRebuild::finish()
{
    if (trapErrors(QString(), [this] { m_fill->replaceBuffer(); }))
        m_access.log(translated(QStringLiteral("%s numbers buffered from Outlook"), {QString::number(m_rows)}));
    end();
}

void ContactBufferRebuild::end()
{
    m_slices.stop();
    m_fill.reset();
    m_folders.clear();
    m_items.reset();
    emit finished();
}

} // namespace kestrin
