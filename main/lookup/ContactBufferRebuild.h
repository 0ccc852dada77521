#pragma once

#include "main/lookup/OutlookLookup.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <memory>

namespace kestrin {

class ContactBufferFill;

namespace outlook {
class Folder;
class Items;
class Namespace;
} // namespace outlook

// Copies every phone number of the configured contacts folder and of all its subfolders, with
// its contact's EntryID, into a new number buffer; or reads one container again (a file of
// cards another program rewrote) and puts its rows in place of the ones the buffer held for it.
// The items are walked in slices with the event loop running in between; lookups meanwhile read
// the old rows, which the new ones replace in one transaction at the end. Why items could not be
// read is logged, once per reason and job (the first ones; the rest are counted). One job runs at a
// time; the others wait. The system database stays open throughout. Failures of a whole
// rebuild are reported; a job that cannot finish leaves the old rows in place.
class ContactBufferRebuild : public QObject {
    Q_OBJECT
public:
    explicit ContactBufferRebuild(OutlookLookupAccess access, QObject* parent = nullptr);
    ~ContactBufferRebuild() override;

    // Items read between two turns of the event loop.
    void setSliceSize(int items) { m_sliceSize = items; }
    bool isRunning() const { return m_job != Job::None; }

    // Starts a whole rebuild, or lets it follow the container being read; does nothing while
    // one runs or waits.
    void start();
    // Reads the container again when the job running now ends, unless it is read now or waits
    // already. A container that is gone, or holds no contact that can be read (another program
    // writing it anew), keeps its rows: their next lookup asks for it again. One cut off keeps
    // the rows its read did not give again, and those ask for it again at their next lookup.
    // The queue is bounded: a request past it is left to the stale row, which asks again at its
    // next lookup.
    void refreshContainer(const QString& container);

signals:
    // The whole rebuild ended, replaced or not.
    void finished();
    // A container was read again, or could not be.
    void refreshed(const QString& container);

private:
    enum class Job { None, Whole, Container };

    void startWhole();
    void startContainer(const QString& container);
    void beginWhole();
    void beginContainer(const QString& container);
    void runSlice();
    void noteUnreadable(const QString& reason);
    void finish();
    void end();
    void startNext();

    OutlookLookupAccess m_access;
    int m_sliceSize = 50;
    QTimer m_slices;
    Job m_job = Job::None;
    QString m_container;
    bool m_wholeWaits = false;
    std::deque<QString> m_waitingContainers;
    std::unique_ptr<ContactBufferFill> m_fill;
    std::shared_ptr<outlook::Namespace> m_ns;
    // The folders still to walk, in order; the current items and the next item.
    std::deque<std::shared_ptr<outlook::Folder>> m_folders;
    std::shared_ptr<outlook::Items> m_items;
    // The container read ends where another program stopped writing it.
    bool m_cutOff = false;
    int m_nextItem = 0;
    int m_rows = 0;
    int m_contacts = 0;
    // What this job logged of the items it could not read, and how many more it met.
    QSet<QString> m_unreadableLogged;
    int m_unreadableMore = 0;
};

} // namespace kestrin
