/*
 * The worst result decides the code: 1 outranks 3, and NotSetUp and Closed leave 0.
 */
#include "ImportResult.h"

namespace kestrin::contacts {

int unattendedExitCode(const QList<ImportResult>& results)
{
    if (results.contains(ImportResult::Unreadable) || results.contains(ImportResult::Undone))
        return 1;
    return results.contains(ImportResult::Rejected) ? 3 : 0;
}

} // namespace kestrin::contacts
