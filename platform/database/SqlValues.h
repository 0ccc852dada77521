#pragma once

#include <QDateTime>
#include <QHash>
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

// The defined size (in characters) of each text column of a table, by lower-case column name;
// columns without a size are left out. On SQLite the declared type gives it, elsewhere the
// query record. The table is a plain identifier or a name the schema lists (as CheckedTable
// takes it, a schema-qualified one on PostgreSQL too); any other name throws Error.
QHash<QString, int> textColumnSizes(const QSqlDatabase& db, const QString& table);

// The text cut to at most size characters (code points, never inside a surrogate pair);
// unchanged when size is negative.
QString cutToColumnSize(const QString& text, int size);

} // namespace kestrin
