#pragma once

#include <QString>

namespace kestrin {

class DatabaseConnection;

// The standard call database, "data.db" in the per-user data folder, and its connection text
// (Jet form, as the messages and settings show it).
QString standardCallDatabaseFile();
QString standardCallsConnection();

// The connection text of the system database ("kssystem.db" beside it), for mobjSystemDb.
QString systemDatabaseConnection();

// The sixteen columns every call database must have.
QString callsColumnCheckQuery();

// Opens the call database: an empty text is first replaced (in the caller's variable too) by
// the user value CallsConnection of Options, default the standard one. Only the standard
// database is created when missing, with its Calls table. The database is refused unless
// Calls has all sixteen columns. Failures are reported (empty context, password masked),
// leave the connection closed and return false.
bool OpenCallDatabase(DatabaseConnection& connection, QString& connectionText);

} // namespace kestrin
