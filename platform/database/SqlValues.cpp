#include "SqlValues.h"

#include "CheckedTable.h"

#include "common/Error.h"
#include "platform/database/ConnectionString.h"

#include <QRegularExpression>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlError>

#include <optional>

namespace kestrin {

namespace {
const QString sqliteDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

bool isSqlite(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String(SqliteDriver);
}
} // namespace

bool isWholeNumberType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isNumberType(QMetaType type)
{
    return isWholeNumberType(type) || type.id() == QMetaType::Double || type.id() == QMetaType::Float;
}

QDateTime wholeSeconds(const QDateTime& when)
{
    const QDateTime local = when.toLocalTime();
    const QTime time = local.time();
    return QDateTime(local.date(), QTime(time.hour(), time.minute(), time.second()));
}

QVariant sqlDateTime(const QSqlDatabase& db, const QDateTime& when)
{
    if (isSqlite(db))
        return when.isValid() ? QVariant(when.toLocalTime().toString(sqliteDateFormat)) : QVariant(QMetaType::fromType<QString>());
    return when.isValid() ? QVariant(wholeSeconds(when)) : QVariant(QMetaType::fromType<QDateTime>());
}

QVariant sqlBool(bool value)
{
    return QVariant(value);
}

QDateTime dateTimeFromSql(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toLocalTime();
    const QString text = value.toString().trimmed();
    QDateTime parsed = QDateTime::fromString(text, sqliteDateFormat);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    return parsed.isValid() ? parsed.toLocalTime() : QDateTime();
}

double durationInDays(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / (24.0 * 60 * 60 * 1000);
}

QHash<QString, int> textColumnSizes(const QSqlDatabase& db, const QString& table)
{
    // A plain identifier is left to the database to resolve (its search path); any other name
    // is taken only as the schema lists it.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const std::optional<CheckedTable> checked =
        identifier.match(table).hasMatch() ? std::nullopt : std::make_optional<CheckedTable>(db, table);
    QHash<QString, int> sizes;
    QSqlQuery query(db);
    if (isSqlite(db)) {
        // The driver reports no sizes; the declared type ("VARCHAR(255)") has them.
        static const QRegularExpression declared(QStringLiteral("\\(\\s*(\\d+)"));
        query.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
        query.addBindValue(checked ? checked->name() : table);
        if (!query.exec())
            throw Error(-2147467259, query.lastError().text());
        while (query.next()) {
            const auto match = declared.match(query.value(1).toString());
            if (match.hasMatch())
                sizes.insert(query.value(0).toString().toLower(), match.captured(1).toInt());
        }
        return sizes;
    }
    if (!query.exec(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(checked ? checked->quotedName() : table)))
        throw Error(-2147467259, query.lastError().text());
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        if (field.metaType().id() == QMetaType::QString && field.length() > 0)
            sizes.insert(field.name().toLower(), field.length());
    }
    return sizes;
}

QString cutToColumnSize(const QString& text, int size)
{
    if (size < 0)
        return text;
    qsizetype end = 0;
    for (int characters = 0; end < text.size() && characters < size; ++characters)
        end += (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(end);
}

} // namespace kestrin
