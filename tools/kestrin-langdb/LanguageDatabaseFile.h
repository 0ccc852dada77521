#pragma once

#include "common/LanguageTextForm.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin::langdb {

// Why a build or an export stops; the message names the file.
struct Failure {
    QString message;
};

// A language database as the tool carries it: the languages, and each phrase with its
// translations in that order.
struct LanguageTable {
    QStringList languages;
    QList<LanguageRow> rows;
};

// The text form read strictly: what export could not write back is refused here, naming its
// line. Throws Failure.
LanguageTable readTextForm(const QString& textFile);
// Writes the table as the database "langdata.db" is made: built beside dbFile and moved over it,
// so a failed build leaves the old file. Throws Failure.
void writeDatabase(const LanguageTable& table, const QString& dbFile);
// The rows of a database that the text form can carry: skipped rows keep their phrase without
// translations (a phrase without translation stays native just the same); a row without a native
// phrase cannot be looked up and goes to leftOut instead. Throws Failure (or Error of a table
// that is not there).
LanguageTable readDatabase(const QString& dbFile, QList<LanguageRow>* leftOut = nullptr);

// kestrin-langdb build and export; export names each row it leaves out on stderr.
void build(const QString& textFile, const QString& dbFile);
void exportText(const QString& dbFile, const QString& textFile);

} // namespace kestrin::langdb
