/*
 * Reads and writes contact rows in the table that the ContactTableMapping names. layout() reads
 * the mapping and checks the table on first use, and each reader and writer builds its SQL from
 * that cached layout, quoting names through CheckedTable and binding values. Writes run on the
 * m_write query, so insert and update read lastInsertId and numRowsAffected from it afterwards.
 * remove runs its deletes in one transaction, with a savepoint per row and a larger SQLite cache.
 * A field maps to a column through columnOf, and an unmapped field (empty column name) is left out
 * of every statement.
 */
#include "ContactTable.h"

#include "ContactFiles.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/sql/CheckedTable.h"
#include "platform/database/ContactRecord.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/Savepoint.h"
#include "platform/database/SqlValues.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kestrin::contacts {

namespace {

// The table, key and picture column names are all the shared key readers get.
ContactKeyColumns keyColumnsOf(const ContactTableMapping& mapping)
{
    return {mapping.DBTable, mapping.PrimKey, mapping.Picture};
}

// A null that is typed as bytes, so the driver binds NULL for a binary column.
QVariant nullBytes()
{
    return QVariant(QMetaType::fromType<QByteArray>());
}

// The mapped columns and their bound values of a write.
struct Assignments {
    QStringList quotedColumns;
    QVariantList values;
};

// A field is written only when it is mapped and set in fields. The picture is written only when
// given and a picture column is mapped, and a null byte array writes NULL.
Assignments assignmentsOf(const ContactTableMapping& mapping, const CheckedTable& table, const ContactRow& row,
                          const std::optional<QByteArray>& picture, const ContactFields& fields)
{
    Assignments assignments;
    for (int field = 0; field < ContactFieldCount; ++field) {
        const QString column = columnOf(mapping, field);
        if (column.isEmpty() || !fields.test(field))
            continue;
        assignments.quotedColumns.append(table.quotedColumn(column));
        // A text column gets "" for no text, never NULL (which NOT NULL refuses); a column of
        // another type (a number) gets NULL, as it cannot hold "".
        const QString& text = row.texts[field];
        if (!text.isEmpty())
            assignments.values.append(text);
        else if (table.field(column).metaType().id() == QMetaType::QString)
            assignments.values.append(QStringLiteral(""));
        else
            assignments.values.append(QVariant(QMetaType::fromType<QString>()));
    }
    if (picture && !mapping.Picture.isEmpty()) {
        assignments.quotedColumns.append(table.quotedColumn(mapping.Picture));
        assignments.values.append(picture->isNull() ? nullBytes() : QVariant(*picture));
    }
    return assignments;
}

// Fields without a column keep empty text.
ContactRow rowOf(const QSqlRecord& record, const ContactTableMapping& mapping, const QVariant& key)
{
    ContactRow row;
    row.key = key;
    for (int field = 0; field < ContactFieldCount; ++field) {
        const QString column = columnOf(mapping, field);
        if (!column.isEmpty())
            row.texts[field] = record.value(column).toString();
    }
    return row;
}

} // namespace

// Any field past the three named ones indexes Number: field Number1Field + 2 reads Number[2].
QString columnOf(const ContactTableMapping& mapping, int field)
{
    switch (field) {
    case FirstNameField:
        return mapping.FirstName;
    case LastNameField:
        return mapping.LastName;
    case ExtraInfoField:
        return mapping.ExtraField;
    default:
        return mapping.Number[field - Number1Field];
    }
}

// A stored caption replaces the translated default, and only a null stored value falls back; field
// Number1Field + 1 with nothing stored reads "Number 2".
QString fieldCaption(int field)
{
    QString setting;
    QString defaultText;
    switch (field) {
    case FirstNameField:
        setting = QStringLiteral("CaptionFirstName");
        defaultText = QStringLiteral("First Name");
        break;
    case LastNameField:
        setting = QStringLiteral("CaptionLastName");
        defaultText = QStringLiteral("Last Name");
        break;
    case ExtraInfoField:
        setting = QStringLiteral("CaptionExtraInfo");
        defaultText = QStringLiteral("Extra info");
        break;
    default:
        const int number = field - Number1Field + 1;
        setting = QStringLiteral("CaptionNumber%1").arg(number);
        defaultText = QStringLiteral("Number %1").arg(number);
        break;
    }
    const QVariant stored = GetUserSetting(QStringLiteral("Data"), setting, QVariant());
    return stored.isNull() ? translated(defaultText) : stored.toString();
}

// m_write shares the connection and is kept so that its insert id and affected count can be read
// after each write.
ContactTable::ContactTable(QSqlDatabase db)
    : m_db(std::move(db))
    , m_write(m_db)
{
}

// Built once and kept, so a mapping that changes later in the settings is not seen by this object.
const ContactTable::Layout& ContactTable::layout() const
{
    if (!m_layout) {
        ContactTableMapping mapping = ContactTableMapping::read();
        CheckedTable table(m_db, mapping.DBTable);
        // With no key column mapped, keyField stays a default QSqlField.
        QSqlField keyField = mapping.PrimKey.isEmpty() ? QSqlField() : table.field(mapping.PrimKey);
        m_layout.emplace(Layout{std::move(mapping), std::move(table), std::move(keyField)});
    }
    return *m_layout;
}

// Only for SQLite: saves the current cache_size and raises it while the object lives. A failed
// read leaves m_earlierCacheSize null, which the destructor takes as nothing to restore.
ContactTable::LongWrite::LongWrite(QSqlDatabase db)
    : m_db(std::move(db))
{
    if (m_db.driverName() != u"QSQLITE")
        return;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA cache_size")) || !query.next())
        return;
    m_earlierCacheSize = query.value(0);
    query.finish();
    // A negative cache_size counts in kibibytes, so -262144 asks for 256 MiB of page cache.
    query.exec(QStringLiteral("PRAGMA cache_size = -262144"));
}

ContactTable::LongWrite::~LongWrite()
{
    // Skipped when nothing was saved or the connection has closed in the meantime.
    if (m_earlierCacheSize.isNull() || !m_db.isOpen())
        return;
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("PRAGMA cache_size = ") + QString::number(m_earlierCacheSize.toLongLong()));
    // The smaller cache keeps what it has until the pages are released.
    query.exec(QStringLiteral("PRAGMA shrink_memory"));
}

QList<ContactRow> ContactTable::readAll() const
{
    const auto& [mapping, table, keyField] = layout();
    QStringList selected;
    // The key first, then the mapped fields in field order.
    selected.append(mapping.PrimKey.isEmpty() ? QStringLiteral("NULL") : table.quotedColumn(mapping.PrimKey));
    QList<int> fields;
    for (int field = 0; field < ContactFieldCount; ++field) {
        const QString column = columnOf(mapping, field);
        if (column.isEmpty())
            continue;
        selected.append(table.quotedColumn(column));
        fields.append(field);
    }
    QSqlQuery query(m_db);
    // Forward-only lets the driver hand over rows one by one instead of keeping them for scrolling
    // back.
    query.setForwardOnly(true);
    executeStatement(query, QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                                + table.quotedName());
    QList<ContactRow> rows;
    while (query.next()) {
        ContactRow row;
        row.key = query.value(0);
        for (int i = 0; i < fields.size(); ++i)
            row.texts[fields[i]] = query.value(i + 1).toString();
        rows.append(std::move(row));
    }
    // next() returns false at the end and on an error alike, so the error is checked once the loop
    // is done.
    if (query.lastError().isValid())
        throwSqlError(query.lastError());
    return rows;
}

std::optional<ContactRow> ContactTable::readOne(const QVariant& key) const
{
    const ContactTableMapping& mapping = layout().mapping;
    const std::optional<QSqlRecord> record = readContactByKey(m_db, keyColumnsOf(mapping), key);
    if (!record)
        return std::nullopt;
    // The key comes from the record's key column rather than from the argument.
    return rowOf(*record, mapping, record->value(mapping.PrimKey));
}

QByteArray ContactTable::readPicture(const QVariant& key) const
{
    return pictureReader().read(key).toByteArray();
}

ContactPictureReader ContactTable::pictureReader() const
{
    return ContactPictureReader(m_db, keyColumnsOf(layout().mapping));
}

// A passed givenKey is used as the key. Without one, a key column that is neither auto-valued nor
// numeric gets a new GUID. Otherwise the database chooses the key: an integer or autoincrement
// column is left out of the statement.
QVariant ContactTable::insert(const ContactRow& row, const std::optional<QByteArray>& picture,
                              const std::optional<QVariant>& givenKey, const ContactFields& fields)
{
    const auto& [mapping, table, keyField] = layout();
    Assignments assignments = assignmentsOf(mapping, table, row, picture, fields);
    QVariant key;
    bool databaseKey = true;
    if (!mapping.PrimKey.isEmpty() || givenKey) {
        const QString quotedKey = table.quotedColumn(mapping.PrimKey);
        if (givenKey) {
            key = *givenKey;
            databaseKey = false;
        } else if (!keyField.isAutoValue() && !isNumberType(keyField.metaType())) {
            key = CreateGUID();
            databaseKey = false;
        }
        if (!databaseKey) {
            assignments.quotedColumns.prepend(quotedKey);
            assignments.values.prepend(key);
        }
    }
    QString statement = QStringLiteral("INSERT INTO ") + table.quotedName();
    // With no column to write and no own key, DEFAULT VALUES still inserts one row.
    if (assignments.quotedColumns.isEmpty()) {
        statement += QStringLiteral(" DEFAULT VALUES");
    } else {
        // One "?" per value: three columns give "(a, b, c) VALUES (?, ?, ?)".
        const QStringList marks(assignments.values.size(), QStringLiteral("?"));
        statement += QStringLiteral(" (") + assignments.quotedColumns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                     + marks.join(QStringLiteral(", ")) + u')';
    }
    executeStatement(m_write, statement, assignments.values);
    // lastInsertId is kept only when a row with that key reads back. A driver whose row id is not
    // the key column's value yields a null key.
    if (databaseKey && !mapping.PrimKey.isEmpty()) {
        // The database's key, when the driver can tell it and it is the key column's value.
        const QVariant rowId = m_write.lastInsertId();
        key = rowId.isValid() && readContactByKey(m_db, keyColumnsOf(mapping), rowId) ? rowId : QVariant();
    }
    return key;
}

void ContactTable::update(const QVariant& key, const ContactRow& row, const std::optional<QByteArray>& picture,
                          const ContactFields& fields)
{
    const auto& [mapping, table, keyField] = layout();
    // When contactKeyValue gives null, no statement runs and the error below is thrown.
    const QVariant boundKey = contactKeyValue(keyField, key);
    Assignments assignments = assignmentsOf(mapping, table, row, picture, fields);
    int affected = 0;
    if (!boundKey.isNull() && !assignments.quotedColumns.isEmpty()) {
        QStringList sets;
        for (const QString& column : std::as_const(assignments.quotedColumns))
            sets.append(column + QStringLiteral(" = ?"));
        assignments.values.append(boundKey);
        executeStatement(m_write, QStringLiteral("UPDATE ") + table.quotedName() + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "))
                                    + QStringLiteral(" WHERE ") + table.quotedColumn(mapping.PrimKey) + QStringLiteral(" = ?"),
                         assignments.values);
        affected = m_write.numRowsAffected();
    }
    // Also reached when there was nothing to write, since the UPDATE then never runs.
    if (affected <= 0)
        throw Error(-1, translated(QStringLiteral("The contact is no longer in the table.")));
}

// Returns, in the given order, each key whose delete removed a row. A key that converts to null is
// skipped. A failed delete is undone to its savepoint and reported through RaiseError, and the
// loop goes on with the next key.
QList<QVariant> ContactTable::remove(const QList<QVariant>& keys)
{
    const auto& [mapping, table, keyField] = layout();
    const QString statement = QStringLiteral("DELETE FROM ") + table.quotedName() + QStringLiteral(" WHERE ")
                              + table.quotedColumn(mapping.PrimKey) + QStringLiteral(" = ?");
    QSqlQuery query(m_db);
    // Prepared once, then run again for each key with a new bound value.
    if (!query.prepare(statement))
        throwSqlError(query.lastError());
    // Declared before the transaction: the cache shrinks only once the transaction has ended.
    const LongWrite longWrite(m_db);
    // When no transaction can be opened, each delete stands alone, and inTransaction tells each
    // Savepoint so.
    const bool inTransaction = m_db.transaction();
    QList<QVariant> removed;
    for (const QVariant& key : keys) {
        const QVariant boundKey = contactKeyValue(keyField, key);
        if (boundKey.isNull())
            continue;
        Savepoint savepoint(m_db, QStringLiteral("kestrin_delete_row"), inTransaction);
        query.addBindValue(boundKey);
        if (!query.exec()) {
            const Error error(-1, query.lastError().text());
            savepoint.undo();
            RaiseError(QString(), &error.info());
            continue;
        }
        savepoint.release();
        // A key that matched no row runs without error but is not listed as removed.
        if (query.numRowsAffected() > 0)
            removed.append(key);
    }
    // A failed commit is rolled back, and the commit's error is thrown.
    if (inTransaction && !m_db.commit()) {
        m_db.rollback();
        throwSqlError(m_db.lastError());
    }
    return removed;
}

} // namespace kestrin::contacts
