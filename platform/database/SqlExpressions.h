#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace kestrin {

// The calendar day of a date column as an SQL expression of the connection's driver: SQLite
// date(column), every other driver CAST(column AS date). column must already be an identifier
// the program trusts (a fixed name or one quoted by the driver).
QString dayOfDateColumn(const QSqlDatabase& db, const QString& column);

// A day as dayOfDateColumn gives it back (SQLite text "yyyy-MM-dd", a QDate elsewhere); null for
// NULL or anything that is no day.
QDate dayFromSql(const QVariant& value);

// A text as a LIKE pattern that matches it literally: "\", "%" and "_" get a backslash.
QString likeEscaped(const QString& text);

// Case-insensitive "column holds text", for a bound containsPattern(text): the database lowers
// both sides, so a text always finds itself whatever the database folds (SQLite: ASCII only).
QString containsCondition(const QString& column);
QString containsPattern(const QString& text);

} // namespace kestrin
