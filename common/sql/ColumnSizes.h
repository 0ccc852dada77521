#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

namespace kestrin {

class CheckedTable;

// Whether the connection is SQLite's.
bool isSqlite(const QSqlDatabase& db);

// The defined size (in characters) of each text column of a table, by lower-case column name;
// columns without a size are left out. On SQLite the declared type gives it, elsewhere the
// query record. Throws Error when the database refuses the query.
// A table named by settings, asked for as every other statement names it: in the schema's
// spelling, quoted by the driver.
QHash<QString, int> textColumnSizes(const CheckedTable& table);
// A table the program names itself and writes bare in its statements (such as Calls), found as
// the database finds it there: only a plain identifier is taken, any other name throws Error.
QHash<QString, int> textColumnSizes(const QSqlDatabase& db, const QString& plainTable);

// The text cut to at most size characters (code points, never inside a surrogate pair);
// unchanged when size is negative.
QString cutToColumnSize(const QString& text, int size);

} // namespace kestrin
