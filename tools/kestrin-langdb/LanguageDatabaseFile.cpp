/*
 * Converts the language table between its text form and an SQLite database. readTextForm parses
 * the Native section and then each language section into a LanguageTable. writeDatabase turns that
 * table into one table with a TEXT column per language and two integer flag columns. readDatabase
 * reads such a table back and finds the languages from the table's own column list. build and
 * exportText chain these steps, and every Database object uses the same fixed connection name.
 */
#include "LanguageDatabaseFile.h"

#include "common/sql/CheckedTable.h"

#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace kestrin::langdb {

namespace {

// The one table both directions use; readDatabase looks it up by this name.
const QString table = QStringLiteral("resstrings");
// The column holding the phrase that serves as the lookup key; it is also the key section passed
// to readSection.
const QString nativeColumn = QStringLiteral("Native");

// One connection for the life of a build or an export.
class Database {
public:
    explicit Database(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open())
            throw Failure{QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text())};
    }
    ~Database()
    {
        // The handle is fetched with open set to false so it is not reopened, and it is closed
        // before removeDatabase so the connection is no longer in use when it is removed.
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QSqlDatabase database() const { return QSqlDatabase::database(connection, false); }

    // Binds values in order to the positional ? placeholders; since every error throws, callers
    // never check the result, and the returned query stands before its first row.
    QSqlQuery run(const QString& sql, const QVariantList& values = {}) const
    {
        QSqlQuery query(database());
        if (!query.prepare(sql))
            throw Failure{query.lastError().text()};
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            throw Failure{query.lastError().text()};
        return query;
    }
    bool transaction() const { return database().transaction(); }
    bool commit() const { return database().commit(); }

private:
    const QString connection = QStringLiteral("kestrin-langdb");
};

} // namespace

// Reads Native first to fix the row order, then each language section with Native as key,
// appending its i-th text to the i-th row; with phrases [A, B] and languages [German, French] the
// rows become A:[deA, frA] and B:[deB, frB].
LanguageTable readTextForm(const QString& textFile)
{
    LanguageTextForm form(textFile);
    // Strict mode refuses what the text form could not write back; the tests show a raw carriage
    // return, invalid UTF-8 and an empty native phrase.
    form.setStrictPhrases(true);
    QString native = nativeColumn;
    QStringList phrases;
    if (!form.readSection(native, nativeColumn, phrases))
        throw Failure{QStringLiteral("%1: %2").arg(textFile, form.errorDescription())};
    // The phrase is the row's key, so a duplicate throws here, before any database file is
    // touched.
    QSet<QString> seen;
    for (const QString& phrase : std::as_const(phrases)) {
        if (seen.contains(phrase))
            throw Failure{QStringLiteral("%1: the phrase \"%2\" stands twice").arg(textFile, phrase)};
        seen.insert(phrase);
    }
    LanguageTable read{form.languageNames(), {}};
    for (const QString& phrase : std::as_const(phrases))
        read.rows.append({phrase, {}});
    for (QString language : read.languages) {
        QStringList texts;
        if (!form.readSection(language, nativeColumn, texts))
            throw Failure{QStringLiteral("%1: %2: %3").arg(textFile, language, form.errorDescription())};
        for (qsizetype i = 0; i < read.rows.size(); ++i)
            read.rows[i].translations.append(texts.at(i));
    }
    return read;
}

void writeDatabase(const LanguageTable& written, const QString& dbFile)
{
    // Builds into dbFile plus ".partial" and renames it over dbFile only after commit, so a throw
    // anywhere before that leaves the old database as it was; a leftover partial is removed first
    // so CREATE TABLE starts on an empty file.
    const QString partial = dbFile + QStringLiteral(".partial");
    QFile::remove(partial);
    {
        const Database db(partial);
        // Language names come from the text file, so every column name goes through the driver's
        // quoting before it enters SQL.
        const auto quoted = [&db](const QString& column) {
            return quotedIdentifier(db.database(), column, QSqlDriver::FieldName);
        };
        const QString quotedTable = quotedIdentifier(db.database(), table, QSqlDriver::TableName);
        QStringList names{quoted(nativeColumn)};
        for (const QString& language : written.languages)
            names.append(quoted(language));
        QStringList columns;
        for (const QString& name : std::as_const(names))
            columns.append(name + QStringLiteral(" TEXT"));
        // Built rows get 0 in both flags; readDatabase honours bSkip and ignores bIsUsed.
        columns.append(quoted(QStringLiteral("bSkip")) + QStringLiteral(" INTEGER NOT NULL DEFAULT 0"));
        columns.append(quoted(QStringLiteral("bIsUsed")) + QStringLiteral(" INTEGER NOT NULL DEFAULT 0"));
        db.run(QStringLiteral("CREATE TABLE %1 (%2)").arg(quotedTable, columns.join(QStringLiteral(", "))));

        // One ? per named column; with two languages this is INSERT INTO t (Native, A, B) VALUES
        // (?, ?, ?), and the flag columns take their defaults.
        const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(quotedTable, names.join(QStringLiteral(", ")),
                                        QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
        db.transaction();
        for (const LanguageRow& row : written.rows) {
            QVariantList values{row.native};
            for (const QString& text : row.translations)
                values.append(text);
            db.run(insert, values);
        }
        if (!db.commit())
            throw Failure{QStringLiteral("cannot write %1").arg(partial)};
    }
    // rename(2) replaces the old file in one step; QFile::rename would not overwrite it.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(dbFile).constData()) != 0)
        throw Failure{QStringLiteral("cannot write %1").arg(dbFile)};
}

// Native, bSkip and bIsUsed are matched case-insensitively and set aside; every other column
// counts as a language, in table order. The existence check comes first so that opening does not
// create an empty file.
LanguageTable readDatabase(const QString& dbFile, QList<LanguageRow>* leftOut)
{
    if (!QFile::exists(dbFile))
        throw Failure{QStringLiteral("no such file: %1").arg(dbFile)};
    const Database db(dbFile);
    const CheckedTable phraseTable(db.database(), table);
    LanguageTable read;
    bool hasNative = false;
    bool hasSkip = false;
    for (const QString& name : phraseTable.columns()) {
        if (name.compare(nativeColumn, Qt::CaseInsensitive) == 0)
            hasNative = true;
        else if (name.compare(QLatin1String("bSkip"), Qt::CaseInsensitive) == 0)
            hasSkip = true;
        else if (name.compare(QLatin1String("bIsUsed"), Qt::CaseInsensitive) != 0)
            read.languages.append(name);
    }
    if (!hasNative)
        throw Failure{QStringLiteral("%1: no table %2 with a column %3").arg(dbFile, table, nativeColumn)};

    QStringList selected{phraseTable.quotedColumn(nativeColumn)};
    for (const QString& language : std::as_const(read.languages))
        selected.append(phraseTable.quotedColumn(language));
    // Without a bSkip column a constant 0 is selected, so the skip value always sits at index
    // languages.size() + 1; with two languages, column 0 is Native, 1 and 2 are the languages and
    // 3 is the skip flag.
    selected.append(hasSkip ? phraseTable.quotedColumn(QStringLiteral("bSkip")) : QStringLiteral("0"));
    QSqlQuery rows = db.run(QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QStringLiteral(", ")), phraseTable.quotedName()));
    while (rows.next()) {
        LanguageRow row{rows.value(0).toString(), {}};
        const bool skipped = rows.value(int(read.languages.size()) + 1).toInt() != 0;
        for (qsizetype k = 0; k < read.languages.size(); ++k)
            row.translations.append(skipped ? QString() : rows.value(int(k) + 1).toString());
        // Rows with an empty native phrase go to leftOut, or are dropped when leftOut is null.
        if (!row.native.isEmpty())
            read.rows.append(row);
        else if (leftOut)
            leftOut->append(row);
    }
    return read;
}

void build(const QString& textFile, const QString& dbFile)
{
    writeDatabase(readTextForm(textFile), dbFile);
}

// Rows left out are reported on stderr with their translations but are not written to the text
// file.
void exportText(const QString& dbFile, const QString& textFile)
{
    QList<LanguageRow> leftOut;
    const LanguageTable read = readDatabase(dbFile, &leftOut);
    for (const LanguageRow& row : std::as_const(leftOut))
        std::fprintf(stderr, "kestrin-langdb: %s: a row without a native phrase is left out (translations: \"%s\")\n",
                     qPrintable(dbFile), qPrintable(row.translations.join(QStringLiteral("\", \""))));
    QString error;
    if (!writeLanguageTextForm(textFile, read.languages, read.rows, &error))
        throw Failure{QStringLiteral("%1: %2").arg(textFile, error)};
}

} // namespace kestrin::langdb
