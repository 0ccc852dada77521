#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

namespace kestrin::serverconnection {

// The host's row of a call takes its server's times of it only where they are believable: a
// real moment near this installation's own time of the same call. The two clocks, and a lookup
// at the server that holds its first message back, part them by seconds or minutes; a start
// hours or years away is a broken server's, and the row keeps its own.
inline constexpr qint64 BelievedSeconds = 60 * 60;

bool nearOwnTime(const QDateTime& serverTime, const QDateTime& ownTime);

// The start identity names, when it is near ownTime; invalid otherwise.
QDateTime believedStart(const QString& identity, const QDateTime& ownTime);

// A row that has not ended takes the server's start of its call, named by identity, when that is
// near the row's own start.
void takeServerStart(const QSqlDatabase& db, qint32 row, const QString& identity);

// A row ended here that has the server's start of its call takes the server's end of it (and the
// duration between), when that is near this installation's clock: a call learnt of late ends
// as long as it was, not when its end was heard of.
void takeServerEnd(const QSqlDatabase& db, qint32 row, const QString& identity, const QDateTime& end);

} // namespace kestrin::serverconnection
