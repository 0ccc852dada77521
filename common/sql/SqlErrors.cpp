/*
 * Turns driver errors into the program's error number and text. It also probes a connection with a
 * query that only a SQLite database answers.
 */
#include "SqlErrors.h"

#include "common/Error.h"

#include <QSqlQuery>

namespace kestrin {

qint32 sqlErrorNumber(const QSqlError& error)
{
    constexpr qint32 genericDatabaseError = -2147467259;
    bool numeric = false;
    const qint32 native = error.nativeErrorCode().toInt(&numeric);
    // A non-numeric native code, or 0, falls back to the generic number.
    return numeric && native != 0 ? native : genericDatabaseError;
}

QString sqlErrorText(const QSqlError& error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Database error") : text;
}

void checkIsSqliteDatabase(const QSqlDatabase& db)
{
    QSqlQuery probe(db);
    // The probe reads sqlite_master. A file that is not a database fails here, before any real
    // query runs.
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        throw Error(sqlErrorNumber(probe.lastError()), sqlErrorText(probe.lastError()));
}

} // namespace kestrin
