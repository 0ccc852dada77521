#include "ContactBufferRebuild.h"

#include "ContactBuffer.h"
#include "OutlookContactSource.h"

#include "common/Component.h"
#include "common/Error.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/outlook/OutlookSession.h"

#include <algorithm>
#include <utility>

namespace kestrin {

namespace {

// Containers that may wait to be read again.
constexpr std::size_t MaxWaitingContainers = 32;
// Reasons a job logs for items it cannot read; the others are counted.
constexpr qsizetype MaxLoggedUnreadable = 20;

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

// The item's EntryID, container and numbers; false for anything but a contact. Throws for an
// item that cannot be read.
bool readContact(outlook::Namespace& ns, const std::shared_ptr<outlook::Item>& item, BufferedContact& into)
{
    const auto contact = std::dynamic_pointer_cast<outlook::ContactItem>(item);
    if (!contact || !isContactItem(*contact))
        return false;
    into.contactId = contact->EntryID();
    into.container = ns.containerOfID(into.contactId);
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
    if (m_job == Job::Whole || m_wholeWaits)
        return;
    if (isRunning())
        m_wholeWaits = true;
    else
        startWhole();
}

void ContactBufferRebuild::refreshContainer(const QString& container)
{
    if (container.isEmpty() || (m_job == Job::Container && m_container == container)
        || std::ranges::find(m_waitingContainers, container) != m_waitingContainers.end()
        || m_waitingContainers.size() >= MaxWaitingContainers)
        return;
    if (isRunning())
        m_waitingContainers.push_back(container);
    else
        startContainer(container);
}

void ContactBufferRebuild::startWhole()
{
    m_job = Job::Whole;
    if (!trapErrors(QString(), [this] { beginWhole(); }) || !m_fill) {
        end();
        return;
    }
    m_slices.start();
}

// A container read again on the way: its failures wait for the next stale row, unreported.
void ContactBufferRebuild::startContainer(const QString& container)
{
    m_job = Job::Container;
    m_container = container;
    try {
        beginContainer(container);
    } catch (const std::exception&) {
        end();
        return;
    }
    m_slices.start();
}

void ContactBufferRebuild::beginWhole()
{
    openContactBuffer(m_access.systemDb, m_access.connectionText);
    m_ns = outlook::GetOutlookApplication()->GetNamespace(QStringLiteral("MAPI"));
    const std::shared_ptr<outlook::Folder> folder = contactsFolderOf(*m_ns);
    if (!folder)
        return;
    m_folders.clear();
    collectFolders(folder, m_folders);
    m_items.reset();
    m_nextItem = 0;
    m_rows = 0;
    m_contacts = 0;
    m_fill = std::make_unique<ContactBufferFill>(m_access.systemDb.database());
}

void ContactBufferRebuild::beginContainer(const QString& container)
{
    openContactBuffer(m_access.systemDb, m_access.connectionText);
    m_ns = outlook::GetOutlookApplication()->GetNamespace(QStringLiteral("MAPI"));
    m_folders.clear();
    m_items = m_ns->itemsKeptIn(container);
    m_cutOff = m_items->cutOff();
    m_nextItem = 0;
    m_rows = 0;
    m_contacts = 0;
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
            if (readContact(*m_ns, m_items->at(m_nextItem++), contact)) {
                contacts.append(contact);
                ++m_contacts;
            }
        } catch (const Error& e) {
            // Passed over, but said: a whole file can stand behind it (one too large to read).
            noteUnreadable(e.info().description);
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

void ContactBufferRebuild::noteUnreadable(const QString& reason)
{
    if (m_unreadableLogged.contains(reason))
        return;
    if (m_unreadableLogged.size() < MaxLoggedUnreadable) {
        m_unreadableLogged.insert(reason);
        m_access.log(reason);
    } else {
        ++m_unreadableMore;
    }
}

void ContactBufferRebuild::finish()
{
    if (m_unreadableMore > 0)
        m_access.log(translated(QStringLiteral("… and %s more"), {QString::number(m_unreadableMore)}));
    if (m_job == Job::Container) {
        // A container caught while another program writes it anew keeps its rows, which ask for
        // it again at their next lookup: all of them when no contact could be read, and those
        // the read did not give again when it was cut off.
        if (m_cutOff)
            trapErrors(QString(), [this] { m_fill->replaceContactsRead(m_container); });
        else if (m_contacts > 0)
            trapErrors(QString(), [this] { m_fill->replaceContainer(m_container); });
    } else if (trapErrors(QString(), [this] { m_fill->replaceBuffer(); })) {
        m_access.log(translated(QStringLiteral("%s numbers buffered from Outlook"), {QString::number(m_rows)}));
    }
    end();
}

void ContactBufferRebuild::end()
{
    m_slices.stop();
    m_unreadableLogged.clear();
    m_unreadableMore = 0;
    m_fill.reset();
    m_ns.reset();
    m_folders.clear();
    m_items.reset();
    m_cutOff = false;
    const Job ended = std::exchange(m_job, Job::None);
    const QString container = std::exchange(m_container, QString());
    if (ended == Job::Whole)
        emit finished();
    else
        emit refreshed(container);
    startNext();
}

void ContactBufferRebuild::startNext()
{
    if (isRunning())
        return;
    if (std::exchange(m_wholeWaits, false)) {
        startWhole();
    } else if (!m_waitingContainers.empty()) {
        const QString container = m_waitingContainers.front();
        m_waitingContainers.pop_front();
        startContainer(container);
    }
}

} // namespace kestrin
