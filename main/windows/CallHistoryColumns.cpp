/*
 * Holds the fixed column table of the call history list, built once on first use as a
 * function-local static and indexed by CallHistoryColumn value, and answers lookups by position
 * and by key. The rows must stay in the enum's order, because a row's place in the array is the
 * column number that both lookups work with.
 */
#include "CallHistoryColumns.h"

#include <array>

namespace kestrin {

namespace {

const std::array<CallHistoryColumnInfo, CallHistoryColumnCount>& columns()
{
    static const std::array<CallHistoryColumnInfo, CallHistoryColumnCount> table{{
        {"CallID", "Field2", 1200, false, {"CallID"}, {"CallID"}},
        {"CallerImage", "Image", 300, false, {}, {}},
        {"CallDate", "Date/Time", 1200, true, {"CallDate"}, {"CallDate"}, true},
        {"CallTime", "Time", 1005, false, {"CallDate"}, {"CallDate"}},
        // Durations are fractions of a day: whole seconds group alike on every driver.
        {"CallDuration", "CallDuration", 1200, true, {"CallDuration"}, {"CAST(ROUND(CallDuration * 86400) AS integer)"}},
        {"Caller", "Caller", 3000, true, {"CallerID", "CallerName"}, {"CallerID", "CallerName"}},
        {"CallerID", "CallerID", 1200, false, {"CallerID"}, {"CallerID"}},
        {"CallerName", "Name of caller", 1200, false, {"CallerName"}, {"CallerName"}},
        {"Called", "Callee", 3000, true, {"CalledID", "CalledName"}, {"CalledID", "CalledName"}},
        {"CalledID", "CalledID", 1200, false, {"CalledID"}, {"CalledID"}},
        {"CalledName", "Called name", 1200, false, {"CalledName"}, {"CalledName"}},
        {"Incoming", "Incoming", 795, true, {"Incoming"}, {"Incoming"}},
        {"Answered", "Answered", 795, true, {"Answered"}, {"Answered"}},
        {"CallerGuid", "CallerGuid", 1200, false, {"CallerGUID"}, {"CallerGUID"}},
    }};
    return table;
}

} // namespace

const CallHistoryColumnInfo& callHistoryColumn(int column)
{
    // at() throws std::out_of_range for a column outside 0 to CallHistoryColumnCount - 1 instead
    // of reading past the table.
    return columns().at(column);
}

int callHistoryColumnOfKey(const QString& key)
{
    // Linear search in position order with case-sensitive QString comparison, first match wins:
    // "Caller" gives 5, while "caller" gives -1.
    for (int column = 0; column < CallHistoryColumnCount; ++column) {
        if (columns()[column].key == key)
            return column;
    }
    return -1;
}

} // namespace kestrin
