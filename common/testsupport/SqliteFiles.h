#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QString>
#include <QVariantList>
#include <QtTest>

namespace kestrin::testing {

// Runs one statement, with bound values, on an SQLite file through a connection of its own;
// creates the file when it is missing. A failure fails the running test.
inline void executeSql(const QString& file, const QString& sql, const QVariantList& values = {})
{
    const QString name = QStringLiteral("kestrin-test-fixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        QVERIFY2(query.prepare(sql), qPrintable(query.lastError().text()));
        for (const QVariant& value : values)
            query.addBindValue(value);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

// The rows a query gives on an SQLite file, read through a connection of its own: each row's
// values as text, joined by "|". None when the file or the query fails.
inline QStringList queryRows(const QString& file, const QString& sql)
{
    const QString name = QStringLiteral("kestrin-test-rows");
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (db.open() && query.exec(sql)) {
            while (query.next()) {
                QStringList values;
                for (int column = 0; column < query.record().count(); ++column)
                    values << query.value(column).toString();
                rows << values.join(u'|');
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace kestrin::testing
