#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

namespace kestrin {

// Whether the connection is SQLite's.
bool isSqlite(const QSqlDatabase& db);

// The defined size (in characters) of each text column of a table, by lower-case column name;
// columns without a size are left out. On SQLite the declared type gives it, elsewhere the
// query record. The table is a plain identifier or a name the schema lists (as CheckedTable
// takes it, a schema-qualified one on PostgreSQL too); any other name throws Error.
QHash<QString, int> textColumnSizes(const QSqlDatabase& db, const QString& table);

// The text cut to at most size characters (code points, never inside a surrogate pair);
// unchanged when size is negative.
QString cutToColumnSize(const QString& text, int size);

} // namespace kestrin
