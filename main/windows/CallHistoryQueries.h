#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <optional>

class QSqlQuery;

namespace kestrin {

class DatabaseConnection;

// The filter box and its three switches.
struct CallHistoryFilter {
    QString text; // as typed; "" lists every call
    bool numbers = true;
    bool names = true;
    bool extra = true;

    bool operator==(const CallHistoryFilter&) const = default;
};

// One grouping level or sort key: a column of the fixed table and its direction.
struct CallHistoryOrder {
    int column = 0;
    bool descending = false;

    bool operator==(const CallHistoryOrder&) const = default;
};

// What the list shows: filtered, grouped by levels (outermost first), call rows sorted by keys
// (first key first), newest call first among equals.
struct CallListShape {
    CallHistoryFilter filter;
    QList<CallHistoryOrder> levels;
    QList<CallHistoryOrder> sortKeys;

    bool operator==(const CallListShape&) const = default;
};

// The values of one group header: one per grouping expression of its column (a day is a QDate).
using GroupValues = QVariantList;
// The headers from the outermost level down to one group.
using GroupPath = QList<GroupValues>;

// What the list shows of one stored call.
struct CallHistoryRow {
    qint32 CallID = 0;
    QDateTime CallDate;
    QVariant CallDuration; // fraction of a day; null while the call has none
    QString CallerID;
    QString CallerName;
    QString CalledID;
    QString CalledName;
    QString CallerGUID;
    bool Incoming = false;
    bool Answered = false;
};

// A group of calls with no further level below it, and how many calls it holds.
struct GroupCount {
    GroupPath path;
    int count = 0;
};

// Where a call stands in the shape: its group and its position among that group's calls.
struct CallLocation {
    GroupPath path;
    int row = 0;
    CallHistoryRow call;
};

// Statements run and rows read: the cost of the list, counted instead of timed.
struct CallHistoryQueryCounts {
    int statements = 0;
    int rowsFetched = 0;
};

// The statements behind the call history list: counts, group headers, pages of calls, the
// place of single calls, and deletes. Only the fixed column table and bound values reach the
// SQL. Every failure throws Error.
class CallHistoryQueries {
public:
    explicit CallHistoryQueries(DatabaseConnection& connection);

    const CallListShape& shape() const { return m_shape; }
    void setShape(const CallListShape& shape) { m_shape = shape; }

    // Calls that pass the filter, within a group when path is given.
    int countCalls(const GroupPath& path = {});
    // Every innermost group in display order with its count (grouped shapes only).
    QList<GroupCount> groupCounts();
    // The position of the header values among the headers below parent; -1 when it has no calls.
    int headerPosition(const GroupPath& parent, const GroupValues& values);
    // A page of the calls of a group (path {} when ungrouped).
    QList<CallHistoryRow> calls(const GroupPath& path, int offset, int limit);
    QList<qint32> callIds(const GroupPath& path, int offset, int limit);
    // The calls among ids that pass the filter, each with its place.
    QList<CallLocation> locate(const QList<qint32>& ids);
    // The place of one call, counted among the calls before it only (nothing when it does not
    // pass the filter), so a call near the top of the list costs little whatever the table's size.
    std::optional<CallLocation> locateCall(qint32 id);
    // The largest CallID stored; 0 when there is no call.
    qint32 newestCallId();

    // Deletes the calls in one transaction: all of them or, on failure, none.
    void deleteCalls(const QList<qint32>& ids);
    void deleteAllCalls();
    // The whole row of a call; an empty record when there is none.
    QSqlRecord callRecord(qint32 callId);

    const CallHistoryQueryCounts& counts() const { return m_counts; }

private:
    struct Condition {
        QString sql;
        QVariantList values;
    };

    QSqlDatabase database() const;
    QStringList groupExpressions(const QSqlDatabase& db, int level) const;
    // The group expressions of every level in order; widths gets how many each level has.
    QStringList allGroupExpressions(const QSqlDatabase& db, QList<int>& widths) const;
    QString callOrder() const;
    Condition filterCondition() const;
    Condition pathCondition(const QSqlDatabase& db, const GroupPath& path) const;
    // The calls that sort before the call id within its group: one term per sort key, null
    // values placed as SQLite or PostgreSQL sorts them.
    Condition sortsBefore(const QSqlDatabase& db, qint32 id, const QVariantList& keyValues) const;
    // What the calls sort by, first key first: expression and whether descending.
    QList<std::pair<QString, bool>> sortTerms() const;
    static QString whereClause(const QList<Condition>& conditions, QVariantList& values);
    GroupValues readGroupValues(const QVariantList& raw, int level) const;
    // The group values of every level from the query's fields at `field` on, `widths` fields
    // per level; `field` ends past them.
    GroupPath readGroupPath(const QSqlQuery& query, const QList<int>& widths, int& field) const;
    QVariant boundGroupValue(const QSqlDatabase& db, int level, const QVariant& value) const;
    QSqlQuery run(const QString& sql, const QVariantList& values);
    bool next(QSqlQuery& query);

    DatabaseConnection& m_connection;
    CallListShape m_shape;
    CallHistoryQueryCounts m_counts;
};

} // namespace kestrin
