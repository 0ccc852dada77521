/*
 * Tests LocVesk, the translation engine, against table databases built with createLanguageTable
 * and text files written by writeLanguageTextForm. The cases cover lookups, zero-length
 * translations, %s placeholders and {\r}{\n} marks, width-test padding, GetToken, debug-mode
 * inserts, export, failed opens, the installed object behind translated(), and access by index.
 * init gives each test a fresh environment and temporary directory. germanDatabase creates
 * langdata.db only once per test, so later calls in that test reopen and inspect the same rows.
 */
#include "common/Component.h"
#include "common/Error.h"
#include "common/LanguageTextForm.h"
#include "common/LocVesk.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/tests/fixtures/LanguageFixture.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kestrin;
using kestrin::testing::createLanguageTable;
using kestrin::testing::queryColumn;

namespace {

// Both texts contain %s, so placeholder filling can be checked through a real translation.
const QString unableToOpen = QStringLiteral("Unable to open database %s. Using previous set or default database.");
const QString unableToOpenGerman = QStringLiteral("Datenbank %s nicht zu öffnen. Vorherige oder Standarddatenbank wird benutzt.");

// A phrase of random UTF-16 text: ASCII, other BMP letters, the private-use block up to U+FFFF
// and surrogate pairs; never a line break.
QString randomPhrase(QRandomGenerator& random)
{
    QString phrase;
    // The upper bound is exclusive, so a phrase has 1 to 11 code points, which is up to 22 UTF-16
    // units when every one is a surrogate pair.
    const int length = random.bounded(1, 12);
    for (int i = 0; i < length; ++i) {
        switch (random.bounded(4)) {
        case 0:
            phrase += QChar(char16_t(random.bounded(0x20, 0x7F)));
            break;
        case 1:
            // This range stops at 0xD800 and the next starts at 0xE000, so no lone surrogate is
            // ever produced.
            phrase += QChar(char16_t(random.bounded(0xA0, 0xD800)));
            break;
        case 2:
            phrase += QChar(char16_t(random.bounded(0xE000, 0x10000)));
            break;
        default:
            // A code point of 0x10000 or above becomes a surrogate pair.
            phrase += QString::fromUcs4(std::u32string(1, char32_t(random.bounded(0x10000, 0x110000))).c_str(), 1);
        }
    }
    return phrase;
}

} // namespace

class LocVeskTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lookups_data();
    void lookups();
    void zeroLengthTranslation();
    void placeholdersAndMarks_data();
    void placeholdersAndMarks();
    void widthTest_data();
    void widthTest();
    void getToken_data();
    void getToken();
    void debugModeLooksUpAndAddsToTheTable();
    void writableDatabaseTranslatesNothing();
    void emptyTableOpens();
    void failedOpeningLeavesObjectClosed_data();
    void failedOpeningLeavesObjectClosed();
    void bothFormsFindEveryRandomPhrase_data();
    void bothFormsFindEveryRandomPhrase();
    void exportAddsOrMarksExactPhrases();
    void exportRefusesOverlongPhrase();
    void exportIntoTextFormRaises();
    void installedObjectTranslatesComponentTexts();
    void objectsKeepTheirOwnDatabases();
    void numberedStringsAndIndexes();

private:
    QString germanDatabase();

    std::unique_ptr<testing::TestEnvironment> m_env;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void LocVeskTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_dir = std::make_unique<QTemporaryDir>();
}

void LocVeskTest::cleanup()
{
    // The temporary directory is removed before the environment.
    m_dir.reset();
    m_env.reset();
}

QString LocVeskTest::germanDatabase()
{
    // Six rows: one found, one skipped, an empty and a null translation, the placeholder message
    // and a row with marks.
    const QString path = m_dir->filePath("langdata.db");
    if (!QFile::exists(path)) {
        createLanguageTable(path, "resstrings",
                            {"Native TEXT", "German TEXT", "bSkip INTEGER NOT NULL DEFAULT 0",
                             "bIsUsed INTEGER NOT NULL DEFAULT 0"},
                            {
                                {"Hello", "Hallo", 0, 0},
                                {"Skipped", "Übersprungen", 1, 0},
                                {"Empty", "", 0, 0},
                                {"Null", QVariant(), 0, 0},
                                {unableToOpen, unableToOpenGerman, 0, 0},
                                {"Two{\\r}{\\n}lines", "Zwei{\\r}{\\n}Zeilen", 0, 0},
                            });
    }
    return path;
}

void LocVeskTest::lookups_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exact hit") << "Hello" << "Hallo";
    QTest::newRow("case differs: miss") << "hello" << "hello";
    QTest::newRow("skipped row") << "Skipped" << "Skipped";
    // Empty and null translations count as untranslated, so the native text comes back.
    QTest::newRow("empty translation") << "Empty" << "Empty";
    QTest::newRow("null translation") << "Null" << "Null";
    QTest::newRow("missing") << "Missing" << "Missing";
    QTest::newRow("empty text") << "" << "";
    // Marks in the stored translation are turned into real CR and LF.
    QTest::newRow("marks in the translation") << "Two{\\r}{\\n}lines" << "Zwei\r\nZeilen";
}

void LocVeskTest::lookups()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    LocVesk loc;
    loc.sLanguageTableName = "RESSTRINGS"; // names in the file match in any case
    loc.sForeignColumnName = "german";
    QVERIFY2(loc.OpenLanguageDatabase(germanDatabase(), true, LocVesk::TableForm), qPrintable(loc.sErrDescription()));
    // Six rows minus the skipped one gives 5 phrases.
    QCOMPARE(loc.lNumTextPhrases(), 5);
    QCOMPARE(loc.getTranslation(text), expected);
}

void LocVeskTest::zeroLengthTranslation()
{
    LocVesk loc;
    loc.sForeignColumnName = "German";
    loc.sLanguageTableName = "resstrings";
    // With this flag, empty and null translations come back empty, while a skipped row still
    // returns its native text.
    loc.bAllowZeroLengthTranslation = true;
    QVERIFY(loc.OpenLanguageDatabase(germanDatabase(), true, LocVesk::TableForm));
    QCOMPARE(loc.getTranslation("Empty"), QString());
    QCOMPARE(loc.getTranslation("Null"), QString());
    QCOMPARE(loc.getTranslation("Skipped"), QString("Skipped"));
}

void LocVeskTest::placeholdersAndMarks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    const QString translated = unableToOpenGerman;
    // The translated text's %s is filled with x.db.
    QTest::newRow("one value") << unableToOpen << QStringList{"x.db"} << QString(translated).replace("%s", "x.db");
    QTest::newRow("surplus value dropped") << unableToOpen << QStringList{"x.db", "y"}
                                           << QString(translated).replace("%s", "x.db");
    QTest::newRow("no value: %s stays") << unableToOpen << QStringList{} << translated;
    // Values fill placeholders from left to right, and a value's own %s is not filled again:
    // {"%s", "b"} turns "%s and %s" into "%s and b".
    QTest::newRow("value holding %s is not filled again") << "%s and %s" << QStringList{"%s", "b"} << "%s and b";
    QTest::newRow("surplus placeholder stays") << "%s, %s" << QStringList{"a"} << "a, %s";
    QTest::newRow("CR and LF marks") << "a{\\r}{\\n}b" << QStringList{} << "a\r\nb";
    // Only the lower-case marks are converted.
    QTest::newRow("capital mark stays") << "a{\\R}b{\\N}" << QStringList{} << "a{\\R}b{\\N}";
    // Marks are converted after filling, so marks that arrive inside a value turn into real
    // characters as well.
    QTest::newRow("marks inside a value are converted too") << "%s" << QStringList{"x{\\r}y"} << "x\ry";
    QTest::newRow("empty text") << "" << QStringList{"v"} << "";
}

void LocVeskTest::placeholdersAndMarks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    LocVesk loc;
    loc.sForeignColumnName = "German";
    loc.sLanguageTableName = "resstrings";
    QVERIFY(loc.OpenLanguageDatabase(germanDatabase(), true, LocVesk::TableForm));
    QCOMPARE(loc.getTranslation(text, values), expected);
}

void LocVeskTest::widthTest_data()
{
    // "padded" is the total length after the W padding. The rows show the factor shrinking as text
    // grows: 6 × 1.8 = 10.8 rounds to 11, and 9999 + 10% = 10998.9 rounds to 10999. From 10000
    // characters on, text is left as it is.
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("padded");
    QTest::newRow("2 +100%") << 2 << 4;
    QTest::newRow("4 +100%") << 4 << 8;
    QTest::newRow("6 x 1.8 = 10.8") << 6 << 11;
    QTest::newRow("11 x 1.6 = 17.6") << 11 << 18;
    // 1.1f is slightly larger than 1.1, so 55 × 1.1f lies just above 60.5 and rounds to 61.
    QTest::newRow("55 x 1.1f lies above 60.5") << 55 << 61;
    QTest::newRow("9999 +10%") << 9999 << 10999;
    QTest::newRow("10000 unchanged") << 10000 << 10000;
    QTest::newRow("empty") << 0 << 0;
}

void LocVeskTest::widthTest()
{
    QFETCH(int, length);
    QFETCH(int, padded);
    LocVesk loc; // no database needed
    loc.bTestStrWidth = true;
    const QString text(length, u'a');
    const QString result = loc.getTranslation(text);
    QCOMPARE(result.size(), padded);
    QVERIFY(result.startsWith(text));
    QCOMPARE(result.mid(length), QString(padded - length, u'W'));

    // Only the first character of "xyz" is used: "ab" is doubled to 4 characters with x. An empty
    // pad character falls back to W.
    loc.setPadChar("xyz");
    QCOMPARE(loc.getTranslation("ab"), QString("abxx"));
    loc.setPadChar("");
    QCOMPARE(loc.sPadChar(), QString("W"));
}

void LocVeskTest::getToken_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("rest");
    // GetToken skips leading blanks and strips double or single quotes, which protect separators
    // inside them. It returns the token and removes it and its separator from the line; after a
    // closing quote the rest starts directly after the quote, as the "'x'y" row shows.
    QTest::newRow("quoted token holding the separator") << "  \"a, b\",c,d" << "," << "a, b" << "c,d";
    QTest::newRow("width entry") << "4:100" << ":" << "4" << "100";
    QTest::newRow("single quotes") << "'x'y" << "," << "x" << "y";
    // A quote that never closes takes the rest of the line, and a line without a separator is
    // returned whole, trailing blank included.
    QTest::newRow("quote never closed") << "\"open, end" << "," << "open, end" << "";
    QTest::newRow("no separator") << "abc " << "," << "abc " << "";
    QTest::newRow("empty") << "" << "," << "" << "";
}

void LocVeskTest::getToken()
{
    QFETCH(QString, line);
    QFETCH(QString, separator);
    QFETCH(QString, token);
    QFETCH(QString, rest);
    QCOMPARE(GetToken(line, separator), token);
    QCOMPARE(line, rest);
}

void LocVeskTest::debugModeLooksUpAndAddsToTheTable()
{
    // In debug mode, lookups go to the table itself: they ignore case, return skipped rows
    // unchanged, and add unknown texts with bIsUsed = 1.
    component().debugMode = true;
    const QString path = germanDatabase();
    const QString countNew = "SELECT count(*) FROM resstrings WHERE Native = 'Brand new' AND bIsUsed = 1";
    LocVesk loc;
    loc.sForeignColumnName = "German";
    loc.sLanguageTableName = "resstrings";
    QVERIFY(loc.OpenLanguageDatabase(path, true, LocVesk::TableForm));

    QCOMPARE(loc.getTranslation("hello"), QString("Hallo")); // the table matches in any case
    QCOMPARE(loc.getTranslation("SKIPPED"), QString("SKIPPED"));
    QCOMPARE(loc.getTranslation("Brand new"), QString("Brand new"));
    // The second lookup of "Brand new" finds the inserted row, so the count stays at 1.
    QCOMPARE(queryColumn(path, countNew), QVariantList{1});
    QCOMPARE(loc.getTranslation("Brand new"), QString("Brand new"));
    QCOMPARE(queryColumn(path, countNew), QVariantList{1});
    // A text that is already a translation stays out.
    QCOMPARE(loc.getTranslation("Hallo"), QString("Hallo"));
    // Only "Brand new" was added: 6 + 1 = 7.
    QCOMPARE(queryColumn(path, "SELECT count(*) FROM resstrings"), QVariantList{7});

    // A column named after opening that the table lacks: the table lookup's error text goes
    // through the same object's translation, which must not start another table lookup.
    installTranslation(loc);
    loc.sForeignColumnName = "Klingon";
    QCOMPARE(loc.getTranslation("Not there"), QString("Not there"));
    // The description must name the missing column, showing the lookup's error was recorded and
    // not lost in the nested translation.
    QVERIFY2(loc.sErrDescription().contains("Klingon"), qPrintable(loc.sErrDescription()));
}

void LocVeskTest::writableDatabaseTranslatesNothing()
{
    LocVesk loc;
    loc.sForeignColumnName = "German";
    loc.sLanguageTableName = "resstrings";
    // Opened with false as the second argument, the database is open but translates nothing and
    // does not translate windows.
    QVERIFY(loc.OpenLanguageDatabase(germanDatabase(), false, LocVesk::TableForm));
    QVERIFY(loc.bDbIsOpen());
    QCOMPARE(loc.getTranslation("Hello"), QString("Hello"));
    QVERIFY(!loc.translatesWindows());
}

void LocVeskTest::emptyTableOpens()
{
    const QString path = m_dir->filePath("empty.db");
    // A table named LocVesk with a Foreign column matches what a fresh object opens when no names
    // are set, and an empty table still opens.
    createLanguageTable(path, "LocVesk", {"Native TEXT", "\"Foreign\" TEXT", "bSkip INTEGER", "bIsUsed INTEGER"}, {});
    LocVesk loc;
    QVERIFY2(loc.OpenLanguageDatabase(path, true, LocVesk::TableForm), qPrintable(loc.sErrDescription()));
    QCOMPARE(loc.lNumTextPhrases(), 0);
    QCOMPARE(loc.getTranslation("Hello"), QString("Hello"));
    QCOMPARE(loc.sLanguageDB(), path);
}

void LocVeskTest::failedOpeningLeavesObjectClosed_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("reason");
    // "reason" is a substring expected in the error description.
    QTest::newRow("missing file") << "absent.db" << "resstrings" << "German" << "absent.db";
    QTest::newRow("missing column") << "langdata.db" << "resstrings" << "Klingon" << "Klingon";
    QTest::newRow("missing table") << "langdata.db" << "LocVesk" << "German" << "LocVesk";
    QTest::newRow("column name with SQL") << "langdata.db" << "resstrings" << "German\" FROM resstrings; --"
                                          << "has no column";
    // text.db holds 4096 x bytes, which SQLite does not recognise as a database.
    QTest::newRow("not a database") << "text.db" << "resstrings" << "German" << "not a database";
}

void LocVeskTest::failedOpeningLeavesObjectClosed()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, reason);
    // Called first so that langdata.db exists before text.db is written next to it.
    germanDatabase();
    QFile text(m_dir->filePath("text.db"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();

    LocVesk loc;
    loc.sForeignColumnName = "German";
    loc.sLanguageTableName = "resstrings";
    // A good open first, so that the failed one must also close it.
    QVERIFY(loc.OpenLanguageDatabase(germanDatabase(), true, LocVesk::TableForm));
    loc.sLanguageTableName = table;
    loc.sForeignColumnName = column;
    QVERIFY(!loc.OpenLanguageDatabase(m_dir->filePath(file), true, LocVesk::TableForm));
    QVERIFY2(loc.sErrDescription().contains(reason), qPrintable(loc.sErrDescription()));
    QVERIFY(!loc.bDbIsOpen());
    QCOMPARE(loc.lNumTextPhrases(), 0);
    QCOMPARE(loc.getTranslation("Hello"), QString("Hello"));
    // A failed open of a missing file must not create it.
    QVERIFY(!QFile::exists(m_dir->filePath("absent.db")));
    QCOMPARE(queryColumn(germanDatabase(), "SELECT count(*) FROM resstrings"), QVariantList{6});
}

void LocVeskTest::bothFormsFindEveryRandomPhrase_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("table form") << int(LocVesk::TableForm);
    QTest::newRow("text form") << int(LocVesk::TextForm);
}

void LocVeskTest::bothFormsFindEveryRandomPhrase()
{
    QFETCH(int, kind);
    // The fixed seed makes the same 3000 phrases every run; phrases that are only whitespace and
    // repeated phrases are skipped so that each native text is unique and non-blank.
    QRandomGenerator random(20240601);
    QSet<QString> seen;
    QList<LanguageRow> rows;
    while (rows.size() < 3000) {
        const QString phrase = randomPhrase(random);
        if (phrase.trimmed().isEmpty() || seen.contains(phrase))
            continue;
        seen.insert(phrase);
        // The translation T<n> carries the row's own number, so a lookup that lands on the wrong
        // row would give a different value.
        rows.append({phrase, {QStringLiteral("T%1").arg(rows.size())}});
    }

    QString path;
    if (kind == LocVesk::TableForm) {
        path = m_dir->filePath("random.db");
        QList<QVariantList> values;
        for (const LanguageRow& row : rows)
            values.append({row.native, row.translations.first()});
        // The table gets only Native and Foreign columns, with no bSkip or bIsUsed.
        createLanguageTable(path, "LocVesk", {"Native TEXT", "\"Foreign\" TEXT"}, values);
    } else {
        path = m_dir->filePath("random.txt");
        QString error;
        QVERIFY2(writeLanguageTextForm(path, {"Foreign"}, rows, &error), qPrintable(error));
    }
    LocVesk loc;
    QVERIFY2(loc.OpenLanguageDatabase(path, true, kind), qPrintable(loc.sErrDescription()));
    QCOMPARE(loc.lNumTextPhrases(), 3000);
    for (const LanguageRow& row : rows)
        QCOMPARE(loc.getTranslation(row.native), row.translations.first());
}

void LocVeskTest::exportAddsOrMarksExactPhrases()
{
    const QString path = germanDatabase();
    LocVesk loc;
    loc.sForeignColumnName = "German";
    loc.sLanguageTableName = "resstrings";
    QVERIFY(loc.OpenLanguageDatabase(path, false, LocVesk::TableForm));
    // maximumPhraseLength is 0 for a TEXT column, meaning no limit applies.
    QCOMPARE(loc.maximumPhraseLength(), 0); // TEXT without a size

    // Export matches case exactly: "Hello" marks the existing row as used, "hello" is added as a
    // new used row, and the empty text is ignored.
    loc.ExportOneString("Hello");
    loc.ExportOneString("hello");
    loc.ExportOneString("");
    QCOMPARE(queryColumn(path, "SELECT Native FROM resstrings WHERE bIsUsed = 1 ORDER BY Native"),
             (QVariantList{"Hello", "hello"}));

    // ExportStrings(true) leaves the two marks in place, while ExportStrings() clears them to 0.
    loc.ExportStrings(true);
    QCOMPARE(queryColumn(path, "SELECT count(*) FROM resstrings WHERE bIsUsed = 1"), QVariantList{2});
    loc.ExportStrings();
    QCOMPARE(queryColumn(path, "SELECT count(*) FROM resstrings WHERE bIsUsed = 1"), QVariantList{0});
    // Numbered strings are all unknown, so none is exported.
    QCOMPARE(queryColumn(path, "SELECT count(*) FROM resstrings"), QVariantList{7});
}

void LocVeskTest::exportRefusesOverlongPhrase()
{
    const QString path = m_dir->filePath("short.db");
    // VARCHAR(10) limits phrases to 10 characters: the 10-character phrase is stored, and the
    // 11-character one is refused with one box naming it.
    createLanguageTable(path, "resstrings", {"Native VARCHAR(10)", "\"Foreign\" TEXT", "bSkip INTEGER", "bIsUsed INTEGER"}, {});
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    QVERIFY(loc.OpenLanguageDatabase(path, false, LocVesk::TableForm));
    QCOMPARE(loc.maximumPhraseLength(), 10);

    loc.ExportOneString("0123456789");
    loc.ExportOneString("0123456789A");
    QCOMPARE(queryColumn(path, "SELECT Native FROM resstrings"), QVariantList{"0123456789"});
    QCOMPARE(m_env->boxes().requests.size(), 1);
    QCOMPARE(m_env->boxes().requests.first().text,
             QString("A phrase of 11 characters was encountered which is longer than the maximum of 10 characters "
                     "that can be stored in this Localization Vesk Lite language database.  A Localization Vesk Pro "
                     "language database can handle phrases of unlimited length.\r\rThe following phrase was not "
                     "exported into the language database:\r\r0123456789A"));
}

void LocVeskTest::exportIntoTextFormRaises()
{
    LocVesk loc;
    loc.sForeignColumnName = "German";
    QVERIFY(loc.OpenLanguageDatabase(testing::fixture("textform.txt"), true, LocVesk::TextForm));
    // Exporting into a text-form database throws an Error with this number and description, and
    // the same description stays in sErrDescription.
    try {
        loc.ExportOneString("Hello");
        QFAIL("no error raised");
    } catch (const Error& e) {
        QCOMPARE(e.info().number, qint32(0x80040000));
        QCOMPARE(e.info().description, QString("Text can only be exported to an Access Language Database"));
    }
    QCOMPARE(loc.sErrDescription(), QString("Text can only be exported to an Access Language Database"));
}

void LocVeskTest::installedObjectTranslatesComponentTexts()
{
    {
        LocVesk loc;
        loc.sForeignColumnName = "German";
        loc.sLanguageTableName = "resstrings";
        QVERIFY(loc.OpenLanguageDatabase(germanDatabase(), true, LocVesk::TableForm));
        // Installing makes installedLocVesk() return this object and routes translated() through
        // it; destroying the object clears the pointer, after which translated() still converts
        // marks but does not translate.
        installTranslation(loc);
        QCOMPARE(installedLocVesk(), &loc);
        QCOMPARE(translated(unableToOpen, {"f"}), QString(unableToOpenGerman).replace("%s", "f"));
    }
    QCOMPARE(installedLocVesk(), nullptr);
    QCOMPARE(translated("Hello{\\r}"), QString("Hello\r"));
}

void LocVeskTest::objectsKeepTheirOwnDatabases()
{
    const QString other = m_dir->filePath("other.db");
    // Each object keeps its own database: destroying the one opened on other.db leaves the host
    // translating from langdata.db, and the host's debug-mode lookup matches "hello" in any case
    // in its own table.
    createLanguageTable(other, "LocVesk", {"Native TEXT", "\"Foreign\" TEXT"}, {{"Hello", "Bonjour"}});
    LocVesk host;
    host.sForeignColumnName = "German";
    host.sLanguageTableName = "resstrings";
    QVERIFY(host.OpenLanguageDatabase(germanDatabase(), true, LocVesk::TableForm));
    {
        LocVesk plugin;
        QVERIFY(plugin.OpenLanguageDatabase(other, true, LocVesk::TableForm));
        QCOMPARE(plugin.getTranslation("Hello"), QString("Bonjour"));
    }
    component().debugMode = true; // the host's misses go to its own table
    QCOMPARE(host.getTranslation("hello"), QString("Hallo"));
}

void LocVeskTest::numberedStringsAndIndexes()
{
    LocVesk loc;
    // An unknown numbered string returns a message naming its number.
    QCOMPARE(loc.GetS(5), QString("GetS: Unknown String ID 5"));
    loc.sForeignColumnName = "German";
    loc.sLanguageTableName = "resstrings";
    QVERIFY(loc.OpenLanguageDatabase(germanDatabase(), true, LocVesk::TableForm));
    // Indexes are 1-based over phrases sorted in ordinal order: "Empty" comes first, and the last
    // is the "Unable to open…" message with its German text. Index 0 and count + 1 throw Error.
    QCOMPARE(loc.sNativeText(1), QString("Empty"));
    QCOMPARE(loc.sForeignText(loc.lNumTextPhrases()), unableToOpenGerman);
    QVERIFY_THROWS_EXCEPTION(Error, loc.sNativeText(0));
    QVERIFY_THROWS_EXCEPTION(Error, loc.sForeignText(loc.lNumTextPhrases() + 1));

    QString text = "%s{\\r}%s";
    // The text is passed by reference and rewritten: with these arguments only "a" is filled, the
    // second %s stays and the mark becomes a real CR.
    QCOMPARE(loc.TranslateString(text, 1, {"a", "b"}), QString("a\r%s"));
    QCOMPARE(text, QString("a\r%s"));
    // GetFilePathOnly keeps everything up to and including the last slash, and returns an empty
    // string when there is no slash.
    QCOMPARE(GetFilePathOnly("/opt/kestrin/langdata.db"), QString("/opt/kestrin/"));
    QCOMPARE(GetFilePathOnly("langdata.db"), QString());
}

QTEST_GUILESS_MAIN(LocVeskTest)
#include "tst_locvesk.moc"
