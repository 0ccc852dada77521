/*
 * Lists tables followed by views, and the column names of a table or view in record order. An
 * unknown name gives no columns.
 */
#include "SchemaListing.h"

#include <QSqlRecord>

namespace kestrin {

QStringList listTablesAndViews(const QSqlDatabase& db)
{
    return db.tables(QSql::Tables) + db.tables(QSql::Views);
}

QStringList listColumns(const QSqlDatabase& db, const QString& table)
{
    QStringList columns;
    const QSqlRecord record = db.record(table);
    for (int i = 0; i < record.count(); ++i)
        columns.append(record.fieldName(i));
    return columns;
}

} // namespace kestrin
