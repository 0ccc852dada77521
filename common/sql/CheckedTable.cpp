/*
 * Checks table and column names from settings against the schema and quotes them through the
 * driver. The constructor resolves the table once and keeps its spelling, its quoted name, its
 * record and its columns. Column lookups then check against that stored list.
 */
#include "CheckedTable.h"

#include "SchemaListing.h"

#include "common/Component.h"
#include "common/Error.h"

namespace kestrin {

// Take names {"Calls", "calls"}. Wanted "calls" gives the exact "calls". Wanted "CALLS" gives
// "Calls", the first entry that matches without regard to case.
QString schemaSpelling(const QStringList& names, const QString& wanted)
{
    if (wanted.isEmpty())
        return {};
    if (names.contains(wanted))
        return wanted;
    for (const QString& name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    }
    return {};
}

QString quotedIdentifier(const QSqlDatabase& db, const QString& name, QSqlDriver::IdentifierType type)
{
    const QString quoted = db.driver()->escapeIdentifier(name, type);
    // An empty name is refused before it is used. So is a name the driver hands back unchanged.
    if (name.isEmpty() || quoted == name)
        throw Error(-1, translated(QStringLiteral("The name \"%s\" cannot be used in a database query."), {name}));
    return quoted;
}

CheckedTable::CheckedTable(const QSqlDatabase& db, const QString& table)
    : m_db(db)
    , m_name(schemaSpelling(listTablesAndViews(db), table))
{
    if (m_name.isEmpty())
        throw Error(-1, translated(QStringLiteral("The database has no table \"%s\"."), {table}));
    m_quotedName = quotedIdentifier(db, m_name, QSqlDriver::TableName);
    // The record is asked for in the schema's spelling, so its field names match m_columns.
    m_record = db.record(m_name);
    m_columns = columnNames(m_record);
}

QString CheckedTable::quotedColumn(const QString& column) const
{
    const QString name = schemaSpelling(m_columns, column);
    if (name.isEmpty())
        throw Error(-1, translated(QStringLiteral("The table \"%s\" has no column \"%s\"."), {m_name, column}));
    return quotedIdentifier(m_db, name, QSqlDriver::FieldName);
}

QSqlField CheckedTable::field(const QString& column) const
{
    // Only the check matters here. The quoted name it returns is discarded.
    quotedColumn(column); // the same refusals as for a column that goes into SQL
    return m_record.field(schemaSpelling(m_columns, column));
}

} // namespace kestrin
