#include "ContactRecord.h"

#include "CheckedTable.h"
#include "DatabaseConnection.h"
#include "SqlValues.h"

#include <QSqlField>
#include <QSqlQuery>

namespace kestrin {

namespace {

// The key as a value of the key column's type; null when it is empty or does not convert.
QVariant keyOfColumnType(const QSqlField& column, const QVariant& key)
{
    if (key.isNull() || key.toString().isEmpty())
        return {};
    QMetaType type = column.metaType();
    // Some drivers report every integer column as int although it holds 64-bit values.
    if (isWholeNumberType(type))
        type = QMetaType::fromType<qlonglong>();
    QVariant value = key;
    if (type.isValid() && !value.convert(type))
        return {};
    return value;
}

// The first row of "SELECT <what> FROM <table> WHERE <key> = ?<condition>" for the key; none
// when the key finds no row.
std::optional<QSqlRecord> firstRowByKey(const QSqlDatabase& db, const CheckedTable& table, const QString& keyColumn,
                                        const QVariant& key, const QString& what, const QString& condition = {})
{
    const QString quotedKey = table.quotedColumn(keyColumn);
    const QVariant bound = keyOfColumnType(db.record(table.name()).field(schemaSpelling(table.columns(), keyColumn)), key);
    if (bound.isNull())
        return std::nullopt;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    executeStatement(query,
                     QStringLiteral("SELECT ") + what + QStringLiteral(" FROM ") + table.quotedName()
                         + QStringLiteral(" WHERE ") + quotedKey + QStringLiteral(" = ?") + condition,
                     {bound});
    if (!query.next()) {
        if (query.lastError().isValid())
            throwSqlError(query.lastError());
        return std::nullopt;
    }
    return query.record();
}

} // namespace

std::optional<QSqlRecord> readContactByKey(const QSqlDatabase& db, const ContactKeyColumns& names, const QVariant& key)
{
    if (names.keyColumn.isEmpty())
        return std::nullopt;
    const CheckedTable table(db, names.table);
    return firstRowByKey(db, table, names.keyColumn, key, QStringLiteral("*"));
}

QSqlField contactKeyField(const QSqlDatabase& db, const ContactKeyColumns& names)
{
    if (names.keyColumn.isEmpty())
        return QSqlField();
    const CheckedTable table(db, names.table);
    table.quotedColumn(names.keyColumn); // throws for a column the table lacks
    return db.record(table.name()).field(schemaSpelling(table.columns(), names.keyColumn));
}

QVariant contactKeyValue(const QSqlField& keyColumn, const QVariant& key)
{
    return keyOfColumnType(keyColumn, key);
}

QVariant readContactPicture(const QSqlDatabase& db, const ContactKeyColumns& names, const QVariant& key)
{
    return ContactPictureReader(db, names).read(key);
}

ContactPictureReader::ContactPictureReader(const QSqlDatabase& db, const ContactKeyColumns& names)
{
    if (names.keyColumn.isEmpty() || names.pictureColumn.isEmpty())
        return;
    const CheckedTable table(db, names.table);
    const QString picture = table.quotedColumn(names.pictureColumn);
    const QString key = table.quotedColumn(names.keyColumn);
    m_keyColumn = db.record(table.name()).field(schemaSpelling(table.columns(), names.keyColumn));
    m_query.emplace(db);
    m_query->setForwardOnly(true);
    if (!m_query->prepare(QStringLiteral("SELECT ") + picture + QStringLiteral(" FROM ") + table.quotedName()
                          + QStringLiteral(" WHERE ") + key + QStringLiteral(" = ? AND ") + picture
                          + QStringLiteral(" IS NOT NULL")))
        throwSqlError(m_query->lastError());
}

QVariant ContactPictureReader::read(const QVariant& key)
{
    if (!m_query)
        return {};
    const QVariant bound = keyOfColumnType(m_keyColumn, key);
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
