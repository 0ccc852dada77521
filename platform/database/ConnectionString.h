#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>

namespace kestrin {

// The Qt driver a connection text leads to.
inline constexpr auto SqliteDriver = "QSQLITE";
inline constexpr auto OdbcDriver = "QODBC";
inline constexpr auto PostgresDriver = "QPSQL";

// A connection text with every password replaced by "****": Password=, PWD= (and any key
// ending in "password") and the password of a URI. Everything else stays as written.
QString maskConnectionPassword(const QString& connectionText);

// Removes a known secret from a driver's error text as well as any password in connection form.
QString maskSecrets(const QString& text, const QString& secret);

// An unopened QSqlDatabase for a connection text, under a fresh connection name:
// - "Provider=Microsoft.Jet.OLEDB.*": SQLite on the Data Source file, which must exist and
//   never is created here;
// - "Provider=MSDASQL", or a "DSN=" or "Driver=" text: ODBC, its driver named only by a DSN or
//   by a name the ODBC driver manager has registered (never a library file, nor a file DSN);
// - "Provider=PostgreSQL..." (Data Source/Host, Port, Initial Catalog/Location, User ID,
//   Password) or a "postgresql://" URI: PostgreSQL.
// Keys are trimmed and ignore case; values may be quoted. Anything else raises an Error whose
// text carries no password.
QSqlDatabase connectionFromString(const QString& connectionText);

// The "key=value" parts of a connection text in order, as connectionFromString reads them: keys
// trimmed and in lower case, values unquoted (a braced value keeps its braces). Empty for a URI.
QList<QPair<QString, QString>> connectionParts(const QString& connectionText);

// A "postgresql://" (or "postgres://") address.
bool isPostgresAddress(const QString& connectionText);

// The file a Jet connection text names, or "" for other providers.
QString jetDataSource(const QString& connectionText);

} // namespace kestrin
