#pragma once

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

namespace kestrin {

// The tables and views of an open connection, tables first, as the driver lists them. Stored
// procedures have no listing here. Empty when the schema cannot be read.
QStringList listTablesAndViews(const QSqlDatabase& db);

// The columns of a table or view in schema order; empty when the schema has no such name.
QStringList listColumns(const QSqlDatabase& db, const QString& table);
// The column names of a record the driver gave for a table, in its order.
QStringList columnNames(const QSqlRecord& record);

} // namespace kestrin
