#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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

} // namespace kestrin::testing
