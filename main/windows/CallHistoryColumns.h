#pragma once

#include <QString>
#include <QStringList>

namespace kestrin {

// The columns of the call history list, in position order (model column = position - 1).
enum CallHistoryColumn : int {
    ColCallID,
    ColCallerImage,
    ColCallDate,
    ColCallTime,
    ColCallDuration,
    ColCaller,
    ColCallerID,
    ColCallerName,
    ColCalled,
    ColCalledID,
    ColCalledName,
    ColIncoming,
    ColAnswered,
    ColCallerGuid,
    CallHistoryColumnCount
};

// A column of the fixed table. Its SQL comes only from here: stored layouts name columns by
// key, and a key that is not in the table is ignored.
struct CallHistoryColumnInfo {
    QString key;
    QString caption;     // untranslated
    int widthTwips;
    bool shownAtStart;
    QStringList sortSql;  // what it sorts by; empty: it cannot be sorted
    QStringList groupSql; // what it groups by; empty: no grouping
    bool groupsByDay = false; // groups by the day of its one groupSql column
};

const CallHistoryColumnInfo& callHistoryColumn(int column);
// The column with this key; -1 when there is none.
int callHistoryColumnOfKey(const QString& key);

// The order a column sorts in, as the layout stores it.
enum SortOrder : int { SortNone = 0, SortAscending = 1, SortDescending = 2 };
// The sort type the columns carry at design time; types are the layout's to keep, not to use.
inline constexpr int DesignSortType = 5;

} // namespace kestrin
