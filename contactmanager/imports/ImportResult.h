#pragma once

#include <QList>

namespace kestrin::contacts {

// How one import window ended.
enum class ImportResult {
    NotSetUp,   // the source is not there: the window did not open
    Unreadable, // the source is there but could not be read: the window did not open
    Undone,     // the run failed and nothing of it was kept
    Rejected,   // the run was kept, some entries were not taken
    Imported,   // the run was kept with every entry
    Closed,     // the window was closed without a run
};

// The exit code of an unattended run: 1 when a source could not be read or its run was undone,
// else 3 when entries were rejected, else 0 (a source that is not set up does nothing).
int unattendedExitCode(const QList<ImportResult>& results);

} // namespace kestrin::contacts
