#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace kestrin {

// The one way every query binds dates and truth values, so that stored values compare.
// SQLite gets local text "yyyy-MM-dd HH:mm:ss" (Qt would store "...T...ss.zzz"); other drivers
// a QDateTime in whole seconds. A null date binds as SQL NULL.
QVariant sqlDateTime(const QSqlDatabase& db, const QDateTime& when);
QVariant sqlBool(bool value);

// Whether a column of that type holds whole numbers (any integer width), or numbers at all
// (whole or floating point).
bool isWholeNumberType(QMetaType type);
bool isNumberType(QMetaType type);

// The local time of when without its milliseconds: what a stored date keeps of it.
QDateTime wholeSeconds(const QDateTime& when);

// A date column as read back from any driver (text in either form, or a QDateTime); null for
// NULL or text that is no date.
QDateTime dateTimeFromSql(const QVariant& value);

// A time span as stored: a fraction of a day.
double durationInDays(const QDateTime& from, const QDateTime& to);

} // namespace kestrin
