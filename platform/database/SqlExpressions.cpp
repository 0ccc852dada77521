/*
 * Builds driver-aware SQL fragments for date days and case-insensitive text search, and reads days
 * back from query results. containsCondition and containsPattern work as a pair: the condition's
 * ESCAPE clause names the backslash that likeEscaped puts into the pattern.
 */
#include "SqlExpressions.h"

#include "platform/database/ConnectionString.h"

namespace kestrin {

QString dayOfDateColumn(const QSqlDatabase& db, const QString& column)
{
    if (db.driverName() == QLatin1String(SqliteDriver))
        return QStringLiteral("date(%1)").arg(column);
    return QStringLiteral("CAST(%1 AS date)").arg(column);
}

QDate dayFromSql(const QVariant& value)
{
    if (value.isNull())
        return {};
    // Drivers that return real date types are converted directly. Anything else is read as trimmed
    // ISO text.
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
        return value.toDate();
    return QDate::fromString(value.toString().trimmed(), Qt::ISODate);
}

QString likeEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        // For example, "50%_off" becomes "50\%\_off", and containsPattern then gives
        // "%50\%\_off%".
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped.append(u'\\');
        escaped.append(c);
    }
    return escaped;
}

QString containsCondition(const QString& column)
{
    return QStringLiteral("LOWER(%1) LIKE LOWER(?) ESCAPE '\\'").arg(column);
}

QString containsPattern(const QString& text)
{
    return u'%' + likeEscaped(text) + u'%';
}

} // namespace kestrin
