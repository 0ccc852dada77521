// kestrin-langdb: builds the language database "langdata.db" from its text form and writes the
// text form back from a database, sorted and with its offsets computed.

#include "common/Error.h"
#include "common/LanguageTextForm.h"
#include "common/sql/CheckedTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

using namespace kestrin;

namespace {

const QString table = QStringLiteral("resstrings");
const QString nativeColumn = QStringLiteral("Native");

struct Failure {
    QString message;
};

// One connection for the life of the tool.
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
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QSqlDatabase database() const { return QSqlDatabase::database(connection, false); }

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

void build(const QString& textFile, const QString& dbFile)
{
    LanguageTextForm form(textFile);
    // What export could not write back is refused here, not found out at the next export.
    form.setStrictPhrases(true);
    QString native = nativeColumn;
    QStringList phrases;
    if (!form.readSection(native, nativeColumn, phrases))
        throw Failure{QStringLiteral("%1: %2").arg(textFile, form.errorDescription())};
    QSet<QString> seen;
    for (const QString& phrase : std::as_const(phrases)) {
        if (seen.contains(phrase))
            throw Failure{QStringLiteral("%1: the phrase \"%2\" stands twice").arg(textFile, phrase)};
        seen.insert(phrase);
    }
    QList<QStringList> translations;
    const QStringList languages = form.languageNames();
    for (QString language : languages) {
        QStringList texts;
        if (!form.readSection(language, nativeColumn, texts))
            throw Failure{QStringLiteral("%1: %2: %3").arg(textFile, language, form.errorDescription())};
        translations.append(texts);
    }

    // Built beside the target and moved over it, so a failed build leaves the old file.
    const QString partial = dbFile + QStringLiteral(".partial");
    QFile::remove(partial);
    {
        const Database db(partial);
        const auto quoted = [&db](const QString& column) {
            return quotedIdentifier(db.database(), column, QSqlDriver::FieldName);
        };
        const QString quotedTable = quotedIdentifier(db.database(), table, QSqlDriver::TableName);
        QStringList names{quoted(nativeColumn)};
        for (const QString& language : languages)
            names.append(quoted(language));
        QStringList columns;
        for (const QString& name : std::as_const(names))
            columns.append(name + QStringLiteral(" TEXT"));
        columns.append(quoted(QStringLiteral("bSkip")) + QStringLiteral(" INTEGER NOT NULL DEFAULT 0"));
        columns.append(quoted(QStringLiteral("bIsUsed")) + QStringLiteral(" INTEGER NOT NULL DEFAULT 0"));
        db.run(QStringLiteral("CREATE TABLE %1 (%2)").arg(quotedTable, columns.join(QStringLiteral(", "))));

        const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(quotedTable, names.join(QStringLiteral(", ")),
                                        QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
        db.transaction();
        for (qsizetype i = 0; i < phrases.size(); ++i) {
            QVariantList values{phrases.at(i)};
            for (const QStringList& texts : std::as_const(translations))
                values.append(texts.at(i));
            db.run(insert, values);
        }
        if (!db.commit())
            throw Failure{QStringLiteral("cannot write %1").arg(partial)};
    }
    // rename(2) replaces the old file in one step; QFile::rename would not overwrite it.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(dbFile).constData()) != 0)
        throw Failure{QStringLiteral("cannot write %1").arg(dbFile)};
}

// Skipped rows keep their phrase, without translations: the text form has no skip mark, and
// a phrase without translation stays native just the same.
void writeBack(const QString& dbFile, const QString& textFile)
{
    if (!QFile::exists(dbFile))
        throw Failure{QStringLiteral("no such file: %1").arg(dbFile)};
    const Database db(dbFile);
    const CheckedTable phraseTable(db.database(), table);
    QStringList languages;
    bool hasNative = false;
    bool hasSkip = false;
    for (const QString& name : phraseTable.columns()) {
        if (name.compare(nativeColumn, Qt::CaseInsensitive) == 0)
            hasNative = true;
        else if (name.compare(QLatin1String("bSkip"), Qt::CaseInsensitive) == 0)
            hasSkip = true;
        else if (name.compare(QLatin1String("bIsUsed"), Qt::CaseInsensitive) != 0)
            languages.append(name);
    }
    if (!hasNative)
        throw Failure{QStringLiteral("%1: no table %2 with a column %3").arg(dbFile, table, nativeColumn)};

    QStringList selected{phraseTable.quotedColumn(nativeColumn)};
    for (const QString& language : std::as_const(languages))
        selected.append(phraseTable.quotedColumn(language));
    selected.append(hasSkip ? phraseTable.quotedColumn(QStringLiteral("bSkip")) : QStringLiteral("0"));
    QSqlQuery rows = db.run(QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QStringLiteral(", ")), phraseTable.quotedName()));
    QList<LanguageRow> phrases;
    while (rows.next()) {
        LanguageRow row{rows.value(0).toString(), {}};
        if (row.native.isEmpty())
            continue;
        const bool skipped = rows.value(int(languages.size()) + 1).toInt() != 0;
        for (qsizetype k = 0; k < languages.size(); ++k)
            row.translations.append(skipped ? QString() : rows.value(int(k) + 1).toString());
        phrases.append(row);
    }
    QString error;
    if (!writeLanguageTextForm(textFile, languages, phrases, &error))
        throw Failure{QStringLiteral("%1: %2").arg(textFile, error)};
}

int usage()
{
    std::fputs("usage: kestrin-langdb build TEXTFILE DBFILE    (the text form to langdata.db)\n"
               "       kestrin-langdb export DBFILE TEXTFILE   (langdata.db to the text form)\n",
               stderr);
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 3)
        return usage();
    try {
        if (args.at(0) == QLatin1String("build"))
            build(args.at(1), args.at(2));
        else if (args.at(0) == QLatin1String("export"))
            writeBack(args.at(1), args.at(2));
        else
            return usage();
    } catch (const Failure& failure) {
        std::fprintf(stderr, "kestrin-langdb: %s\n", qPrintable(failure.message));
        return 1;
    } catch (const Error& error) {
        std::fprintf(stderr, "kestrin-langdb: %s\n", qPrintable(error.info().description));
        return 1;
    }
    return 0;
}
