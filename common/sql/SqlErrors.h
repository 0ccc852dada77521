#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace kestrin {

// A driver's error as the program numbers and words it: the native code when the driver gives
// a non-zero number, else the generic database error; the text trimmed, never empty.
qint32 sqlErrorNumber(const QSqlError& error);
QString sqlErrorText(const QSqlError& error);

// What an opened SQLite file must answer before anything is read from or written to it: a file
// that is no database throws Error.
void checkIsSqliteDatabase(const QSqlDatabase& db);

} // namespace kestrin
