/*
 * Converts dates and truth values to the forms that queries bind, and converts stored dates back,
 * so that values written by any driver compare with each other. SQLite gets text in one fixed
 * format, while other drivers get a QDateTime cut to whole seconds. Reading back accepts either
 * text form or a QDateTime, always in local time. The type checks group Qt's integer and
 * floating-point metatypes.
 */
#include "SqlValues.h"

#include "common/sql/ColumnSizes.h"

#include "common/Error.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlError>

namespace kestrin {

namespace {
// The one text form stored for SQLite dates. It is also tried first when text is read back.
const QString sqliteDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

bool isWholeNumberType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isNumberType(QMetaType type)
{
    return isWholeNumberType(type) || type.id() == QMetaType::Double || type.id() == QMetaType::Float;
}

QDateTime wholeSeconds(const QDateTime& when)
{
    const QDateTime local = when.toLocalTime();
    const QTime time = local.time();
    // The milliseconds are dropped so that a value written and one read back compare equal.
    return QDateTime(local.date(), QTime(time.hour(), time.minute(), time.second()));
}

QVariant sqlDateTime(const QSqlDatabase& db, const QDateTime& when)
{
    if (isSqlite(db))
        return when.isValid() ? QVariant(when.toLocalTime().toString(sqliteDateFormat)) : QVariant(QMetaType::fromType<QString>());
    return when.isValid() ? QVariant(wholeSeconds(when)) : QVariant(QMetaType::fromType<QDateTime>());
}

QVariant sqlBool(bool value)
{
    return QVariant(value);
}

QDateTime dateTimeFromSql(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toLocalTime();
    const QString text = value.toString().trimmed();
    // The SQLite form is tried first. ISO text with a "T" and optional milliseconds is the
    // fallback; text matching neither gives a null result.
    QDateTime parsed = QDateTime::fromString(text, sqliteDateFormat);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    return parsed.isValid() ? parsed.toLocalTime() : QDateTime();
}

double durationInDays(const QDateTime& from, const QDateTime& to)
{
    // For example, 36 hours is 129,600,000 ms, which divided by 86,400,000 gives 1.5 days.
    return double(from.msecsTo(to)) / (24.0 * 60 * 60 * 1000);
}

} // namespace kestrin
