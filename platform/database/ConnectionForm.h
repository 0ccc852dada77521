#pragma once

#include <QString>

namespace kestrin {

// A connection text split into the fields of one of the forms connectionFromString reads, so
// that a dialog can edit it field by field.
struct ConnectionForm {
    enum Kind { SqliteFile, PostgreSql, Odbc, RawText };

    Kind kind = RawText;
    QString file;                                   // SqliteFile
    QString host, port, database, user, password;   // PostgreSql; Odbc uses user and password too
    QString odbc;                                   // Odbc: a DSN name, or a driver text with "="
    QString raw;                                    // RawText
};

// The form a text is written in: "" gives an empty SQLite form; a text with keys no form holds
// (or a key twice) stays raw text, so nothing of it is lost.
ConnectionForm parseConnectionForm(const QString& connectionText);

// The connection text of a form; values that need it are quoted.
QString connectionText(const ConnectionForm& form);

} // namespace kestrin
