/*
 * Builds a SQLite contacts file at the environment's path "contacts.db", holding one row keyed
 * {1}, and stores user settings in section Data that map the program's fields onto its table and
 * columns, with Options/DataSource set to 1. The rows() method then reads that table back through
 * its own connection, so tests can compare contents before and after a run.
 */
#pragma once

// A contacts file mapped in section Data, for the program tests.

#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace kestrin::contacts::testing {

class ContactsFile {
public:
    explicit ContactsFile(kestrin::testing::TestEnvironment& env)
        : m_file(env.path("contacts.db"))
    {
        kestrin::testing::executeSql(m_file, "CREATE TABLE Contacts (ID TEXT PRIMARY KEY, First TEXT, Last TEXT, "
                                             "Num1 TEXT, Pic BLOB)");
        kestrin::testing::executeSql(m_file, "INSERT INTO Contacts VALUES ('{1}', 'Bo', 'Baker', '040 1', NULL)");
        // The connect string names the file after "Data Source="; each pair is saved in section
        // Data under its name.
        const QList<QPair<QString, QString>> mapping{
            {"ConnectString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + m_file},
            {"DBTable", "Contacts"}, {"PrimKey", "ID"}, {"FirstName", "First"}, {"LastName", "Last"},
            {"Picture", "Pic"}, {"Number1", "Num1"}};
        for (const auto& [name, value] : mapping)
            SaveUserSetting("Data", name, value);
        SaveUserSetting("Options", "DataSource", "1");
    }

    // "key|first|last|number" of every row, sorted.
    QStringList rows() const
    {
        QStringList result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "contacts-fixture");
            db.setDatabaseName(m_file);
            db.open();
            QSqlQuery query(db);
            query.exec("SELECT ID, First, Last, Num1 FROM Contacts");
            // The seeded row yields "{1}|Bo|Baker|040 1".
            while (query.next()) {
                result << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                      query.value(3).toString()}
                              .join(u'|');
            }
        }
        QSqlDatabase::removeDatabase("contacts-fixture");
        // Sorting makes comparisons independent of the order SQLite returns rows.
        result.sort();
        return result;
    }

private:
    QString m_file;
};

} // namespace kestrin::contacts::testing
