/*
 * Writes the server's start or end of a call into the host's row only when that time lies within
 * BelievedSeconds of this installation's own time. The server's start is read from the call's
 * identity. takeServerEnd acts only on a row whose CallDate equals that start, that is, one that
 * has already taken it, for instance through takeServerStart.
 */
#include "ServerCallTimes.h"

#include "common/Log.h"
#include "common/wire/WireCallIdentity.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/SqlValues.h"

#include <QSqlQuery>

namespace kestrin::serverconnection {

bool nearOwnTime(const QDateTime& serverTime, const QDateTime& ownTime)
{
    // An invalid time on either side counts as far. For example, 3600 seconds apart is near and
    // 3601 is not.
    return serverTime.isValid() && ownTime.isValid() && qAbs(serverTime.secsTo(ownTime)) <= BelievedSeconds;
}

QDateTime believedStart(const QString& identity, const QDateTime& ownTime)
{
    const QDateTime start = wire::callIdentityStart(identity);
    return nearOwnTime(start, ownTime) ? start : QDateTime();
}

void takeServerStart(const QSqlDatabase& db, qint32 row, const QString& identity)
{
    const QDateTime start = wire::callIdentityStart(identity);
    if (row == 0 || !start.isValid())
        return;
    // Only a row that has not ended is read, so an ended row keeps its start.
    QSqlQuery held = executedStatement(db, QStringLiteral("SELECT CallDate FROM Calls WHERE CallID = ? AND CallEnd IS NULL"), {row});
    if (!held.next())
        return;
    const QDateTime own = dateTimeFromSql(held.value(0));
    // An equal start is skipped, so a repeated call writes nothing.
    if (own != start && nearOwnTime(start, own))
        executedStatement(db, QStringLiteral("UPDATE Calls SET CallDate = ? WHERE CallID = ?"), {sqlDateTime(db, start), row});
}

void takeServerEnd(const QSqlDatabase& db, qint32 row, const QString& identity, const QDateTime& end)
{
    const QDateTime start = wire::callIdentityStart(identity);
    // The end must not come before the start and must be within an hour of the present clock.
    if (row == 0 || !start.isValid() || !end.isValid() || end < start || !nearOwnTime(end, currentDateTime()))
        return;
    QSqlQuery held = executedStatement(db, QStringLiteral("SELECT CallDate, CallEnd FROM Calls WHERE CallID = ?"), {row});
    // Nothing is written unless the row has ended, holds the server's start and has a different
    // end.
    if (!held.next() || held.value(1).isNull() || dateTimeFromSql(held.value(0)) != start
        || dateTimeFromSql(held.value(1)) == end)
        return;
    // End and duration are written together, so the duration always runs from the server's start
    // to the server's end.
    executedStatement(db, QStringLiteral("UPDATE Calls SET CallEnd = ?, CallDuration = ? WHERE CallID = ?"),
                      {sqlDateTime(db, end), durationInDays(start, end), row});
}

} // namespace kestrin::serverconnection
