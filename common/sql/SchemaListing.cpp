/*
 * Lists schema names through the driver's own calls. CheckedTable builds its name checks from
 * these lists.
 */
#include "SchemaListing.h"

#include <QSqlRecord>

namespace kestrin {

QStringList listTablesAndViews(const QSqlDatabase& db)
{
    // Tables come first, then views, simply joined. Nothing removes duplicates.
    return db.tables(QSql::Tables) + db.tables(QSql::Views);
}

QStringList listColumns(const QSqlDatabase& db, const QString& table)
{
    return columnNames(db.record(table));
}

QStringList columnNames(const QSqlRecord& record)
{
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns.append(record.fieldName(i));
    return columns;
}

} // namespace kestrin
