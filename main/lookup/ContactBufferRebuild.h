#pragma once

#include "main/lookup/OutlookLookup.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>

namespace kestrin {

class ContactBufferFill;

namespace outlook {
class Folder;
class Items;
} // namespace outlook

// Copies every phone number of the configured contacts folder and of all its subfolders, with
// its contact's EntryID, into a new number buffer. The items are walked in slices with the
// event loop running in between; lookups meanwhile read the old buffer, which the new one
// replaces in one transaction at the end. The system database stays open throughout. Failures
// are reported; a rebuild that cannot finish leaves the old buffer in place.
class ContactBufferRebuild : public QObject {
    Q_OBJECT
public:
    explicit ContactBufferRebuild(OutlookLookupAccess access, QObject* parent = nullptr);
    ~ContactBufferRebuild() override;

    // Items read between two turns of the event loop.
    void setSliceSize(int items) { m_sliceSize = items; }
    bool isRunning() const { return bool(m_fill); }

    // Starts a rebuild; does nothing while one runs.
    void start();

signals:
    // The rebuild ended, replaced or not.
    void finished();

private:
    void begin();
    void runSlice();
    void finish();
    void end();

    OutlookLookupAccess m_access;
    int m_sliceSize = 50;
    QTimer m_slices;
    std::unique_ptr<ContactBufferFill> m_fill;
    // The folders still to walk, in order; the current one's items and the next item.
    std::deque<std::shared_ptr<outlook::Folder>> m_folders;
    std::shared_ptr<outlook::Items> m_items;
    int m_nextItem = 0;
    int m_rows = 0;
};

} // namespace kestrin
