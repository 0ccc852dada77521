#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

namespace kestrin {

// A table or view named by settings, checked against the schema before any of its names goes
// into SQL: a name is accepted only when the schema lists it (exact spelling first, else in
// any case), and is then written in the schema's spelling and quoted by the driver.
class CheckedTable {
public:
    // Throws Error when the connection lists no such table or view.
    CheckedTable(const QSqlDatabase& db, const QString& table);

    QSqlDatabase database() const { return m_db; }
    // The table's name in the schema's spelling.
    QString name() const { return m_name; }
    QString quotedName() const { return m_quotedName; }
    // The table's columns in the schema's spelling and order.
    QStringList columns() const { return m_columns; }
    // Throws Error when the table has no such column.
    QString quotedColumn(const QString& column) const;
    // The column as the driver describes it (its type, whether the database fills it); throws
    // like quotedColumn.
    QSqlField field(const QString& column) const;

private:
    QSqlDatabase m_db;
    QString m_name;
    QString m_quotedName;
    QSqlRecord m_record;
    QStringList m_columns;
};

// The entry of names that is wanted, preferring the exact spelling to one that differs only in
// case; "" when there is none.
QString schemaSpelling(const QStringList& names, const QString& wanted);

// A name quoted by the database's driver: the one way names go into SQL, also names the program
// chooses itself (a table it creates). A name the driver would leave as written (one it takes
// for quoted already) is refused with Error.
QString quotedIdentifier(const QSqlDatabase& db, const QString& name, QSqlDriver::IdentifierType type);

} // namespace kestrin
