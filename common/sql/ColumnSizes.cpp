#include "ColumnSizes.h"

#include "CheckedTable.h"

#include "common/Component.h"
#include "common/Error.h"
#include "platform/vcard/TextDecoding.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kestrin {

bool isSqlite(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QSQLITE");
}

namespace {

// listedName: the table as the schema lists it; sqlName: as it goes into a statement.
QHash<QString, int> sizesOf(const QSqlDatabase& db, const QString& listedName, const QString& sqlName)
{
    QHash<QString, int> sizes;
    QSqlQuery query(db);
    if (isSqlite(db)) {
        // The driver reports no sizes; the declared type ("VARCHAR(255)") has them.
        static const QRegularExpression declared(QStringLiteral("\\(\\s*(\\d+)"));
        // The table name goes in as a bound value, not as SQL text, so the unquoted listed
        // spelling is what is wanted here.
        query.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
        query.addBindValue(listedName);
        if (!query.exec())
            throw Error(-2147467259, query.lastError().text());
        while (query.next()) {
            const auto match = declared.match(query.value(1).toString());
            if (match.hasMatch())
                sizes.insert(query.value(0).toString().toLower(), match.captured(1).toInt());
        }
        return sizes;
    }
    // WHERE 1=0 returns no rows, yet the record still describes every column. sqlName is spliced
    // into the statement, so it must already be quoted or checked as a plain identifier.
    if (!query.exec(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(sqlName)))
        throw Error(-2147467259, query.lastError().text());
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        // Fields whose driver gives no length, 0 or less, are left out like non-text fields.
        if (field.metaType().id() == QMetaType::QString && field.length() > 0)
            sizes.insert(field.name().toLower(), field.length());
    }
    return sizes;
}

} // namespace

QHash<QString, int> textColumnSizes(const CheckedTable& table)
{
    return sizesOf(table.database(), table.name(), table.quotedName());
}

QHash<QString, int> textColumnSizes(const QSqlDatabase& db, const QString& plainTable)
{
    // The pattern takes only ASCII letters, digits and underscores, not starting with a digit.
    // Such a name can go bare into SQL.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(plainTable).hasMatch())
        throw Error(-1, translated(QStringLiteral("The name \"%s\" cannot be used in a database query."), {plainTable}));
    return sizesOf(db, plainTable, plainTable);
}

QString cutToColumnSize(const QString& text, int size)
{
    // Size 3 turns "abcdef" into "abc". Size -1 returns the text as it is.
    return size < 0 ? text : leftCharacters(text, size);
}

} // namespace kestrin
