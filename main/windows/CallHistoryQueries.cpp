/*
 * Builds and runs the SQL behind the call history list from the current CallListShape, so setShape
 * must come before the queries that read m_shape. Each public query builds a WHERE clause from
 * filterCondition and, for work within a group, pathCondition, binds their values in the order
 * their placeholders appear, and reads the results into CallHistoryRow, GroupCount or
 * CallLocation. Group headers come from one GROUP BY over every level, and pages of calls come
 * from LIMIT/OFFSET over callOrder. A call's place comes from a ROW_NUMBER window or, on SQLite
 * and PostgreSQL, from a count of the calls that sort before it. Every statement passes through
 * run and next, which throw Error on failure and tally statements and rows in m_counts.
 */
#include "CallHistoryQueries.h"

#include "CallHistoryColumns.h"

#include "common/Error.h"
#include "common/TextHelpers.h"
#include "platform/database/ConnectionString.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/SqlExpressions.h"
#include "platform/database/SqlValues.h"

#include <QSqlQuery>

namespace kestrin {

namespace {

// readRow reads fields by index in this order, and RowFieldCount must equal the number of names
// here, because locate and locateCall read group fields starting right after them.
const QString RowFields = QStringLiteral(
    "CallID, CallDate, CallDuration, CallerID, CallerName, CalledID, CalledName, CallerGUID, Incoming, Answered");
constexpr int RowFieldCount = 10;

// Expects RowFields to be the first selected fields. CallDuration stays a null QVariant when the
// stored value is null, and Incoming and Answered go through TextToBoolean.
CallHistoryRow readRow(const QSqlQuery& query)
{
    CallHistoryRow row;
    row.CallID = query.value(0).toInt();
    row.CallDate = dateTimeFromSql(query.value(1));
    if (!query.value(2).isNull())
        row.CallDuration = query.value(2).toDouble();
    row.CallerID = query.value(3).toString();
    row.CallerName = query.value(4).toString();
    row.CalledID = query.value(5).toString();
    row.CalledName = query.value(6).toString();
    row.CallerGUID = query.value(7).toString();
    row.Incoming = TextToBoolean(query.value(8));
    row.Answered = TextToBoolean(query.value(9));
    return row;
}

// The leading space lets the result be appended straight to an expression.
QString direction(bool descending)
{
    return descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
}

// The drivers whose place of nulls in a sort is known, so the calls before one can be counted.
bool knowsNullOrder(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String(SqliteDriver) || db.driverName() == QLatin1String(PostgresDriver);
}

} // namespace

CallHistoryQueries::CallHistoryQueries(DatabaseConnection& connection)
    : m_connection(connection)
{
}

// Every statement gets its database here, so any query on a closed connection throws Error before
// any SQL is prepared.
QSqlDatabase CallHistoryQueries::database() const
{
    if (m_connection.State() != DatabaseConnection::adStateOpen)
        throw Error(3704, QStringLiteral("Operation is not allowed when the object is closed."));
    return m_connection.database();
}

// widths is appended to, not cleared, so callers pass an empty list; its entries later tell
// readGroupPath how many fields each level takes.
QStringList CallHistoryQueries::allGroupExpressions(const QSqlDatabase& db, QList<int>& widths) const
{
    QStringList all;
    for (int level = 0; level < m_shape.levels.size(); ++level) {
        const QStringList expressions = groupExpressions(db, level);
        widths.append(expressions.size());
        all.append(expressions);
    }
    return all;
}

QStringList CallHistoryQueries::groupExpressions(const QSqlDatabase& db, int level) const
{
    const CallHistoryColumnInfo& column = callHistoryColumn(m_shape.levels.at(level).column);
    // A day-grouped column gives a single expression, the day of its first group SQL, so its
    // headers hold one value.
    if (column.groupsByDay)
        return {dayOfDateColumn(db, column.groupSql.first())};
    return column.groupSql;
}

QList<std::pair<QString, bool>> CallHistoryQueries::sortTerms() const
{
    // A sort key may expand into several SQL terms, and all of them take that key's direction.
    QList<std::pair<QString, bool>> terms;
    for (const CallHistoryOrder& key : m_shape.sortKeys) {
        for (const QString& sql : callHistoryColumn(key.column).sortSql)
            terms.append({sql, key.descending});
    }
    // Equal keys keep one order, so pages and positions agree.
    terms.append({QStringLiteral("CallID"), true});
    return terms;
}

QString CallHistoryQueries::callOrder() const
{
    QStringList terms;
    for (const auto& [expression, descending] : sortTerms())
        terms.append(expression + direction(descending));
    return terms.join(QStringLiteral(", "));
}

CallHistoryQueries::Condition CallHistoryQueries::filterCondition() const
{
    const CallHistoryFilter& filter = m_shape.filter;
    QStringList columns;
    if (filter.names)
        columns << QStringLiteral("CalledName") << QStringLiteral("CallerName");
    if (filter.numbers)
        columns << QStringLiteral("CallerID") << QStringLiteral("CalledID");
    if (filter.extra)
        columns << QStringLiteral("CallerExtra") << QStringLiteral("CalledExtra");
    // An empty text or no switch turned on gives an empty Condition, which whereClause drops, so
    // every call passes.
    if (filter.text.isEmpty() || columns.isEmpty())
        return {};
    Condition condition;
    QStringList alternatives;
    // Each column gets its own bound copy of the pattern: with names and numbers on and extra off,
    // four columns give four alternatives and four values.
    for (const QString& column : columns) {
        alternatives.append(containsCondition(column));
        condition.values.append(containsPattern(filter.text));
    }
    condition.sql = u'(' + alternatives.join(QStringLiteral(" OR ")) + u')';
    return condition;
}

CallHistoryQueries::Condition CallHistoryQueries::pathCondition(const QSqlDatabase& db, const GroupPath& path) const
{
    Condition condition;
    QStringList terms;
    // The path may be shorter than the levels, and only its levels are constrained, level i of the
    // path against level i of the shape. A path of {} gives an empty condition.
    for (int level = 0; level < path.size(); ++level) {
        const CallHistoryColumnInfo& column = callHistoryColumn(m_shape.levels.at(level).column);
        const GroupValues& values = path.at(level);
        if (column.groupsByDay) {
            // A range of the plain column, so its index serves.
            const QDate day = values.value(0).toDate();
            const QString sql = column.groupSql.first();
            terms.append(sql + QStringLiteral(" >= ? AND ") + sql + QStringLiteral(" < ?"));
            condition.values << sqlDateTime(db, QDateTime(day, QTime(0, 0)))
                             << sqlDateTime(db, QDateTime(day.addDays(1), QTime(0, 0)));
            continue;
        }
        const QStringList expressions = groupExpressions(db, level);
        for (int i = 0; i < expressions.size(); ++i) {
            const QVariant value = values.value(i);
            // A null header value needs IS NULL and binds nothing, because = NULL matches no row.
            if (value.isNull()) {
                terms.append(expressions[i] + QStringLiteral(" IS NULL"));
            } else {
                terms.append(expressions[i] + QStringLiteral(" = ?"));
                condition.values.append(value);
            }
        }
    }
    condition.sql = terms.join(QStringLiteral(" AND "));
    return condition;
}

QString CallHistoryQueries::whereClause(const QList<Condition>& conditions, QVariantList& values)
{
    // Values are appended in the same order as their SQL terms, which keeps them aligned with the
    // ? placeholders. A condition with empty sql is skipped together with its values.
    QStringList terms;
    for (const Condition& condition : conditions) {
        if (condition.sql.isEmpty())
            continue;
        terms.append(condition.sql);
        values.append(condition.values);
    }
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

GroupPath CallHistoryQueries::readGroupPath(const QSqlQuery& query, const QList<int>& widths, int& field) const
{
    GroupPath path;
    for (int level = 0; level < widths.size(); ++level) {
        QVariantList raw;
        for (int i = 0; i < widths[level]; ++i)
            raw.append(query.value(field++));
        path.append(readGroupValues(raw, level));
    }
    return path;
}

GroupValues CallHistoryQueries::readGroupValues(const QVariantList& raw, int level) const
{
    // A day-grouped level turns its single raw field into a QDate through dayFromSql; other levels
    // keep their values as the driver returned them.
    if (!callHistoryColumn(m_shape.levels.at(level).column).groupsByDay)
        return raw;
    return {dayFromSql(raw.value(0))};
}

QVariant CallHistoryQueries::boundGroupValue(const QSqlDatabase& db, int level, const QVariant& value) const
{
    // SQLite gives days back as text and compares them as text.
    if (callHistoryColumn(m_shape.levels.at(level).column).groupsByDay && db.driverName() == QLatin1String(SqliteDriver))
        return value.toDate().toString(Qt::ISODate);
    return value;
}

QSqlQuery CallHistoryQueries::run(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throwSqlError(query.lastError());
    for (const QVariant& value : values)
        query.addBindValue(value);
    // The statement is counted once it is prepared, before exec, so a failed exec still counts.
    ++m_counts.statements;
    if (!query.exec())
        throwSqlError(query.lastError());
    return query;
}

bool CallHistoryQueries::next(QSqlQuery& query)
{
    if (!query.next())
        return false;
    ++m_counts.rowsFetched;
    return true;
}

int CallHistoryQueries::countCalls(const GroupPath& path)
{
    const QSqlDatabase db = database();
    QVariantList values;
    const QString where = whereClause({filterCondition(), pathCondition(db, path)}, values);
    QSqlQuery query = run(QStringLiteral("SELECT COUNT(*) FROM Calls") + where, values);
    // With an empty path this counts the whole filtered table.
    return next(query) ? query.value(0).toInt() : 0;
}

QList<GroupCount> CallHistoryQueries::groupCounts()
{
    const QSqlDatabase db = database();
    QStringList selected;
    QStringList ordered;
    QList<int> widths;
    // All levels are selected and grouped at once, so one statement yields every innermost group.
    // Ordering by each level's direction, outermost first, keeps groups that share outer headers
    // next to each other.
    for (int level = 0; level < m_shape.levels.size(); ++level) {
        const QStringList expressions = groupExpressions(db, level);
        widths.append(expressions.size());
        selected.append(expressions);
        for (const QString& expression : expressions)
            ordered.append(expression + direction(m_shape.levels[level].descending));
    }
    QVariantList values;
    const QString where = whereClause({filterCondition()}, values);
    QSqlQuery query = run(QStringLiteral("SELECT %1, COUNT(*) FROM Calls%2 GROUP BY %1 ORDER BY %3")
                              .arg(selected.join(QStringLiteral(", ")), where, ordered.join(QStringLiteral(", "))),
                          values);
    QList<GroupCount> groups;
    while (next(query)) {
        GroupCount group;
        int field = 0;
        group.path = readGroupPath(query, widths, field);
        // The count is the field right after the group fields, where readGroupPath left field.
        group.count = query.value(field).toInt();
        groups.append(group);
    }
    return groups;
}

int CallHistoryQueries::headerPosition(const GroupPath& parent, const GroupValues& values)
{
    const QSqlDatabase db = database();
    // The header belongs to the level just below parent, so a parent of {} means the outermost
    // level.
    const int level = int(parent.size());
    const QStringList expressions = groupExpressions(db, level);
    QStringList selected;
    QStringList ordered;
    QStringList matches;
    QVariantList matchValues;
    for (int i = 0; i < expressions.size(); ++i) {
        const QString alias = QStringLiteral("g%1").arg(i);
        selected.append(expressions[i] + QStringLiteral(" AS ") + alias);
        ordered.append(expressions[i] + direction(m_shape.levels[level].descending));
        const QVariant value = values.value(i);
        if (value.isNull()) {
            matches.append(alias + QStringLiteral(" IS NULL"));
        } else {
            matches.append(alias + QStringLiteral(" = ?"));
            // The value is compared with the grouped expression's output, not with a range of the
            // plain column as in pathCondition, so a SQLite day must be bound as text.
            matchValues.append(boundGroupValue(db, level, value));
        }
    }
    // The WHERE values are bound before the match values, because the inner WHERE's placeholders
    // come before the outer ones in the SQL.
    QVariantList bound;
    const QString where = whereClause({filterCondition(), pathCondition(db, parent)}, bound);
    bound.append(matchValues);
    // The inner query lists each distinct header value under parent once and numbers them in the
    // order groupCounts uses; the outer WHERE keeps the matching one. With headers A, B, C and
    // values B, rn is 2 and the position is 1.
    QSqlQuery query = run(QStringLiteral("SELECT rn FROM (SELECT %1, ROW_NUMBER() OVER (ORDER BY %2) AS rn FROM Calls%3 "
                                         "GROUP BY %4) ranked WHERE %5")
                              .arg(selected.join(QStringLiteral(", ")), ordered.join(QStringLiteral(", ")), where,
                                   expressions.join(QStringLiteral(", ")), matches.join(QStringLiteral(" AND "))),
                          bound);
    return next(query) ? query.value(0).toInt() - 1 : -1;
}

QList<CallHistoryRow> CallHistoryQueries::calls(const GroupPath& path, int offset, int limit)
{
    const QSqlDatabase db = database();
    QVariantList values;
    const QString where = whereClause({filterCondition(), pathCondition(db, path)}, values);
    // The limit is bound before the offset to match LIMIT ? OFFSET ?, and both follow the WHERE
    // values.
    values << limit << offset;
    QSqlQuery query = run(
        QStringLiteral("SELECT %1 FROM Calls%2 ORDER BY %3 LIMIT ? OFFSET ?").arg(RowFields, where, callOrder()), values);
    QList<CallHistoryRow> rows;
    while (next(query))
        rows.append(readRow(query));
    return rows;
}

QList<qint32> CallHistoryQueries::callIds(const GroupPath& path, int offset, int limit)
{
    const QSqlDatabase db = database();
    QVariantList values;
    const QString where = whereClause({filterCondition(), pathCondition(db, path)}, values);
    values << limit << offset;
    QSqlQuery query =
        run(QStringLiteral("SELECT CallID FROM Calls%1 ORDER BY %2 LIMIT ? OFFSET ?").arg(where, callOrder()), values);
    QList<qint32> ids;
    while (next(query))
        ids.append(query.value(0).toInt());
    return ids;
}

QList<CallLocation> CallHistoryQueries::locate(const QList<qint32>& ids)
{
    // Bound values per statement stay far below every driver's limit.
    constexpr int Chunk = 500;
    const QSqlDatabase db = database();
    QList<int> widths;
    const QStringList partition = allGroupExpressions(db, widths);
    QStringList groupFields;
    for (const QString& expression : partition)
        groupFields.append(expression + QStringLiteral(" AS g%1").arg(groupFields.size()));
    // Partitioning by every level's group expressions numbers each call within its innermost
    // group, in the order calls() pages it, so rn - 1 is the offset at which calls() returns it.
    const QString window = (partition.isEmpty() ? QString() : QStringLiteral("PARTITION BY ") + partition.join(QStringLiteral(", ")) + u' ')
        + QStringLiteral("ORDER BY ") + callOrder();
    QList<CallLocation> found;
    // Ids go in chunks, so 1200 ids take three statements of 500, 500 and 200.
    for (qsizetype first = 0; first < ids.size(); first += Chunk) {
        const QList<qint32> chunk = ids.mid(first, Chunk);
        QVariantList values;
        const QString where = whereClause({filterCondition()}, values);
        QStringList marks;
        for (const qint32 id : chunk) {
            marks.append(QStringLiteral("?"));
            values.append(id);
        }
        // The filter applies inside the subquery and the IN list outside it, so row numbers count
        // every filtered call of the group and not just the requested ones. Ids that are missing
        // or filtered out give no row.
        QSqlQuery query = run(QStringLiteral("SELECT * FROM (SELECT %1, %2ROW_NUMBER() OVER (%3) AS rn FROM Calls%4) ranked "
                                             "WHERE CallID IN (%5)")
                                  .arg(RowFields, groupFields.isEmpty() ? QString() : groupFields.join(QStringLiteral(", ")) + QStringLiteral(", "),
                                       window, where, marks.join(u',')),
                              values);
        while (next(query)) {
            CallLocation location;
            location.call = readRow(query);
            // SELECT * returns the RowFields first, then g0 onward, then rn, so the group fields
            // start at RowFieldCount and rn follows them.
            int field = RowFieldCount;
            location.path = readGroupPath(query, widths, field);
            location.row = query.value(field).toInt() - 1;
            found.append(location);
        }
    }
    return found;
}

// Builds a lexicographic strictly-before test: alternative i holds when the keys before i equal
// the call's own and key i comes earlier. The call's key values are read again through a subquery
// on CallID, so every comparison binds id; keyValues only tells which of them are null.
CallHistoryQueries::Condition CallHistoryQueries::sortsBefore(const QSqlDatabase& db, qint32 id,
                                                             const QVariantList& keyValues) const
{
    const bool sqlite = db.driverName() == QLatin1String(SqliteDriver);
    const QList<std::pair<QString, bool>> terms = sortTerms();
    QStringList alternatives;
    QVariantList alternativeValues;
    QStringList equalSoFar;
    QVariantList equalValues;
    QString leadingRange;
    for (int i = 0; i < terms.size(); ++i) {
        const auto& [expression, descending] = terms[i];
        // SQLite sorts nulls as the smallest values, PostgreSQL as the largest.
        const bool nullsFirst = sqlite != descending;
        const bool isNull = keyValues.value(i).isNull();
        const QString stored = QStringLiteral("(SELECT %1 FROM Calls WHERE CallID = ?)").arg(expression);
        const QString orNull = nullsFirst ? QStringLiteral(" OR ") + expression + QStringLiteral(" IS NULL") : QString();
        QString earlier;
        // A non-null key is beaten by smaller values (larger when descending) and, when nulls
        // lead, also by nulls. A null key is beaten by every non-null value when nulls trail, and
        // by nothing when they lead, which adds no alternative.
        if (!isNull)
            earlier = u'(' + expression + (descending ? QStringLiteral(" > ") : QStringLiteral(" < ")) + stored + orNull + u')';
        else if (!nullsFirst)
            earlier = expression + QStringLiteral(" IS NOT NULL");
        if (!earlier.isEmpty()) {
            alternatives.append(u'(' + QStringList(equalSoFar + QStringList{earlier}).join(QStringLiteral(" AND ")) + u')');
            alternativeValues.append(equalValues);
            // The values follow placeholder order: the ids of the equality terms first, then the
            // id inside earlier.
            if (!isNull)
                alternativeValues.append(id);
        }
        if (i == 0 && !isNull)
            // The same as the first alternatives, in a form an index on the first key serves.
            leadingRange = u'(' + expression + (descending ? QStringLiteral(" >= ") : QStringLiteral(" <= ")) + stored + orNull + u')';
        if (isNull) {
            equalSoFar.append(expression + QStringLiteral(" IS NULL"));
        } else {
            equalSoFar.append(expression + QStringLiteral(" = ") + stored);
            equalValues.append(id);
        }
    }
    Condition condition;
    // With no alternative nothing can sort before the call, so the count comes out 0.
    if (alternatives.isEmpty()) {
        condition.sql = QStringLiteral("1 = 0");
        return condition;
    }
    condition.sql = u'(' + alternatives.join(QStringLiteral(" OR ")) + u')';
    condition.values = alternativeValues;
    // The inclusive range admits every call the alternatives admit, since each has a first key
    // earlier or equal, and its id goes first because its placeholder comes first. For CallDate
    // ascending on SQLite and a call with a date, the result is (CallDate <= s OR CallDate IS
    // NULL) AND ((CallDate < s OR CallDate IS NULL) OR (CallDate = s AND CallID > s)).
    if (!leadingRange.isEmpty()) {
        condition.sql = leadingRange + QStringLiteral(" AND ") + condition.sql;
        condition.values.prepend(id);
    }
    return condition;
}

std::optional<CallLocation> CallHistoryQueries::locateCall(qint32 id)
{
    const QSqlDatabase db = database();
    // Null placement is known only for these two drivers, so the others use locate's window over
    // the whole group instead of a count.
    if (!knowsNullOrder(db)) {
        const QList<CallLocation> found = locate({id});
        return found.isEmpty() ? std::nullopt : std::optional<CallLocation>(found.first());
    }
    // One statement reads the row, then its group values, then its sort key values. No row means
    // the call is missing or filtered out.
    QStringList fields{RowFields};
    QList<int> widths;
    fields.append(allGroupExpressions(db, widths));
    const QList<std::pair<QString, bool>> terms = sortTerms();
    for (const auto& term : terms)
        fields.append(term.first);
    QVariantList values;
    const QString where = whereClause({{QStringLiteral("CallID = ?"), {id}}, filterCondition()}, values);
    QSqlQuery query = run(QStringLiteral("SELECT %1 FROM Calls%2").arg(fields.join(QStringLiteral(", ")), where), values);
    if (!next(query))
        return std::nullopt;
    CallLocation location;
    location.call = readRow(query);
    int field = RowFieldCount;
    location.path = readGroupPath(query, widths, field);
    QVariantList keyValues;
    for (qsizetype i = 0; i < terms.size(); ++i)
        keyValues.append(query.value(field++));
    // Frees the result before the count statement runs.
    query.finish();

    // The zero-based row is the number of calls in its group that pass the filter and sort before
    // it, so three such calls put it at row 3.
    const Condition before = sortsBefore(db, id, keyValues);
    QVariantList countValues;
    const QString countWhere = whereClause({filterCondition(), pathCondition(db, location.path), before}, countValues);
    QSqlQuery count = run(QStringLiteral("SELECT COUNT(*) FROM Calls") + countWhere, countValues);
    location.row = next(count) ? count.value(0).toInt() : 0;
    return location;
}

qint32 CallHistoryQueries::newestCallId()
{
    QSqlQuery query = run(QStringLiteral("SELECT MAX(CallID) FROM Calls"), {});
    // MAX over an empty table is NULL, which toInt turns into 0. The filter does not apply here.
    return next(query) ? query.value(0).toInt() : 0;
}

void CallHistoryQueries::deleteCalls(const QList<qint32>& ids)
{
    QSqlDatabase db = database();
    if (!db.transaction())
        throwSqlError(db.lastError());
    try {
        // One DELETE runs per id. Any throw rolls back the whole transaction and is rethrown, and
        // an empty list commits an empty transaction. The filter does not apply.
        for (const qint32 id : ids)
            run(QStringLiteral("DELETE FROM Calls WHERE CallID=?"), {id});
        if (!db.commit())
            throwSqlError(db.lastError());
    } catch (...) {
        db.rollback();
        throw;
    }
}

void CallHistoryQueries::deleteAllCalls()
{
    // Starts no transaction and ignores the filter.
    run(QStringLiteral("DELETE FROM Calls"), {});
}

QSqlRecord CallHistoryQueries::callRecord(qint32 callId)
{
    // SELECT * gives every stored column of the call, not only RowFields.
    QSqlQuery query = run(QStringLiteral("SELECT * FROM Calls WHERE CallID=?"), {callId});
    return next(query) ? query.record() : QSqlRecord();
}

} // namespace kestrin
