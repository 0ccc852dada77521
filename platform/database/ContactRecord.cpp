/*
 * Reads one contact row, or its picture, by key from the table that settings name. Both paths
 * first turn the caller's key into a value of the key column's own type through contactKeyValue,
 * and a null result means no row. readContactByKey builds and runs a new statement on each call.
 * ContactPictureReader prepares its statement once in the constructor and reruns it on each read,
 * and readContactPicture uses such a reader for a single read. Failed queries go through
 * throwSqlError, so they reach the caller as Error.
 */
#include "ContactRecord.h"

#include "common/sql/CheckedTable.h"
#include "DatabaseConnection.h"
#include "SqlValues.h"

#include <QSqlField>
#include <QSqlQuery>

namespace kestrin {

QVariant contactKeyValue(const QSqlField& column, const QVariant& key)
{
    // An empty key is refused before any conversion. Without this check, an empty text might
    // convert to a zero or some other real key value.
    if (key.isNull() || key.toString().isEmpty())
        return {};
    QMetaType type = column.metaType();
    // Some drivers report every integer column as int although it holds 64-bit values.
    if (isWholeNumberType(type))
        type = QMetaType::fromType<qlonglong>();
    QVariant value = key;
    // A column with no valid type keeps the key as given. A failed conversion, such as "abc" for a
    // whole-number column, gives null, and the caller treats null as no row.
    if (type.isValid() && !value.convert(type))
        return {};
    return value;
}

std::optional<QSqlRecord> readContactByKey(const QSqlDatabase& db, const ContactKeyColumns& names, const QVariant& key)
{
    if (names.keyColumn.isEmpty())
        return std::nullopt;
    // The table and column names used in the SQL come from CheckedTable's quoting, not from the
    // caller's text. Only the key value is bound.
    const CheckedTable table(db, names.table);
    const QString quotedKey = table.quotedColumn(names.keyColumn);
    const QVariant bound = contactKeyValue(table.field(names.keyColumn), key);
    if (bound.isNull())
        return std::nullopt;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    executeStatement(query,
                     QStringLiteral("SELECT * FROM ") + table.quotedName() + QStringLiteral(" WHERE ") + quotedKey
                         + QStringLiteral(" = ?"),
                     {bound});
    // A false next() means either no row or a driver error. lastError tells the two apart, so only
    // a real error throws.
    if (!query.next()) {
        if (query.lastError().isValid())
            throwSqlError(query.lastError());
        return std::nullopt;
    }
    return query.record();
}

QVariant readContactPicture(const QSqlDatabase& db, const ContactKeyColumns& names, const QVariant& key)
{
    return ContactPictureReader(db, names).read(key);
}

ContactPictureReader::ContactPictureReader(const QSqlDatabase& db, const ContactKeyColumns& names)
{
    // Returning early leaves m_query empty, so every read gives null.
    if (names.keyColumn.isEmpty() || names.pictureColumn.isEmpty())
        return;
    const CheckedTable table(db, names.table);
    const QString picture = table.quotedColumn(names.pictureColumn);
    const QString key = table.quotedColumn(names.keyColumn);
    m_keyColumn = table.field(names.keyColumn);
    // emplace creates the query only here, after both names are known, and prepares it once for
    // all later reads.
    m_query.emplace(db);
    m_query->setForwardOnly(true);
    if (!m_query->prepare(QStringLiteral("SELECT ") + picture + QStringLiteral(" FROM ") + table.quotedName()
                          + QStringLiteral(" WHERE ") + key + QStringLiteral(" = ? AND ") + picture
                          + QStringLiteral(" IS NOT NULL")))
        throwSqlError(m_query->lastError());
}

QVariant ContactPictureReader::read(const QVariant& key)
{
    // No statement exists (no key or picture column), so there is nothing to look up.
    if (!m_query)
        return {};
    const QVariant bound = contactKeyValue(m_keyColumn, key);
    if (bound.isNull())
        return {};
    m_query->addBindValue(bound);
    if (!m_query->exec())
        throwSqlError(m_query->lastError());
    QVariant picture;
    if (m_query->next())
        picture = m_query->value(0);
    else if (m_query->lastError().isValid())
        throwSqlError(m_query->lastError());
    // Ends the read, so no lock stays held until the next picture.
    m_query->finish();
    return picture;
}

} // namespace kestrin
