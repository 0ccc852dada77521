/*
 * Tests how the language is chosen at startup. SetupDefaultLanguage reads the LangOptions user
 * settings to pick a database and a column, and SetupLanguage opens a given path with a given
 * column. Before each test, init builds a fresh test environment and points the machine InstallDir
 * setting at its install folder. It then fills that folder with three one-row table databases and
 * two copies of the text-form fixture. Message boxes are captured in the environment's
 * boxes().requests, which each test checks is either empty or holds exactly the expected request.
 */
#include "common/Component.h"
#include "common/LanguageStartup.h"
#include "common/LocVesk.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/tests/fixtures/LanguageFixture.h"

#include <QtTest>

#include <memory>

using namespace kestrin;
using kestrin::testing::createLanguageTable;
using kestrin::testing::fixture;

using Setting = std::pair<QString, QString>; // value name of LangOptions, text

class LanguageStartupTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultLanguage_data();
    void defaultLanguage();
    void withoutSettingsNativeOpensTwice();
    void overflowingDefaultLanguageIsReported();
    void setupLanguage_data();
    void setupLanguage();
    void failedOpeningShowsItsReason();

private:
    // path("install/") ends in a separator, so a bare file name appends directly to form a path
    // inside the install folder.
    QString install(const QString& file) const { return m_env->path("install/") + file; }

    std::unique_ptr<testing::TestEnvironment> m_env;
};

void LanguageStartupTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    QDir().mkpath(m_env->path("install"));
    // The trailing separator lets InstallDir() plus a file name form a full path, as
    // withoutSettingsNativeOpensTwice relies on.
    SaveMachineSetting(QString(), "InstallDir", m_env->path("install/"));
    const QStringList columns{"Native TEXT", "German TEXT", "bSkip INTEGER", "bIsUsed INTEGER"};
    // The same one-row table goes into three files: langdata.db is the default file, while
    // copy.mdb and COPY.MDB check that the .mdb extension is recognised in either case.
    for (const char* name : {"langdata.db", "copy.mdb", "COPY.MDB"})
        createLanguageTable(install(name), "resstrings", columns, {{"Hello", "Hallo", 0, 0}});
    // text.txt is a valid text-form file; text.MDB holds the same text under a table-form
    // extension, so opening it as a table fails in failedOpeningShowsItsReason.
    QFile::copy(fixture("textform.txt"), install("text.txt"));
    QFile::copy(fixture("textform.txt"), install("text.MDB"));
}

void LanguageStartupTest::cleanup()
{
    // Destroying the environment here means the next test's init starts from a new one.
    m_env.reset();
}

void LanguageStartupTest::defaultLanguage_data()
{
    QTest::addColumn<QList<Setting>>("settings");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("database"); // in the install folder; empty: none open
    QTest::addColumn<QString>("column");
    // With no settings, the expected choice is langdata.db with the Native column.
    QTest::newRow("nothing set") << QList<Setting>{} << true << "langdata.db" << "Native";
    QTest::newRow("language 2 is German")
        << QList<Setting>{{"DefaultLanguage", "2"}, {"Language2/LanguageColumn", "German"}} << true << "langdata.db"
        << "German";
    // " 2.5 " is trimmed, then rounded half to even to 2, so Language2's LanguageColumn (German)
    // is the one used.
    QTest::newRow("number rounded half to even")
        << QList<Setting>{{"DefaultLanguage", " 2.5 "}, {"Language2/LanguageColumn", "German"}} << true << "langdata.db"
        << "German";
    // A language's own LanguageDB wins over the default file, and the column name is kept in the
    // case it was given.
    QTest::newRow("own database of the language")
        << QList<Setting>{{"DefaultLanguage", "1"}, {"Language1/LanguageDB", "text.txt"}, {"Language1/LanguageColumn", "german"}}
        << true << "text.txt" << "german";
    // Without DefaultLanguage, language 0's keys are read, and the common LanguageDB key selects
    // copy.mdb.
    QTest::newRow("common database")
        << QList<Setting>{{"LanguageDB", "copy.mdb"}, {"Language0/LanguageColumn", "German"}} << true << "copy.mdb" << "German";
    QTest::newRow("not a number") << QList<Setting>{{"DefaultLanguage", "x"}} << false << "" << "Foreign";
    QTest::newRow("empty") << QList<Setting>{{"DefaultLanguage", ""}} << false << "" << "Foreign";
}

void LanguageStartupTest::defaultLanguage()
{
    QFETCH(QList<Setting>, settings);
    QFETCH(bool, result);
    QFETCH(QString, database);
    QFETCH(QString, column);
    // The binding is by value so that text can be rewritten: rows name LanguageDB files by bare
    // name, and they are stored as full install paths.
    for (auto [name, text] : settings) {
        if (name.endsWith("LanguageDB"))
            text = install(text);
        SaveUserSetting("LangOptions", name, text);
    }
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    QCOMPARE(SetupDefaultLanguage(loc), result);
    QCOMPARE(loc.sLanguageDB(), database.isEmpty() ? QString() : install(database));
    QCOMPARE(loc.sForeignColumnName, column);
    QVERIFY(m_env->boxes().requests.isEmpty());
}

// The default setup opens langdata.db with Native, then SetupLanguage opens the same file and
// column again; the second open must still succeed, and the Native column translates every text to
// itself.
void LanguageStartupTest::withoutSettingsNativeOpensTwice()
{
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    QVERIFY(SetupDefaultLanguage(loc));
    // userText with an empty section falls back to "Native" here because the test saves no
    // LanguageColumn.
    QVERIFY(SetupLanguage(InstallDir() + LanguageDatabaseFile, userText(QString(), "LanguageColumn", "Native"), loc));
    QCOMPARE(loc.sLanguageDB(), install("langdata.db"));
    QCOMPARE(loc.sForeignColumnName, QString("Native"));
    QCOMPARE(loc.getTranslation("Hello"), QString("Hello"));
}

// "1e99" is read as a number but is too large, so exactly one box reports the overflow and the
// setup fails.
void LanguageStartupTest::overflowingDefaultLanguageIsReported()
{
    SaveUserSetting("LangOptions", "DefaultLanguage", "1e99");
    LocVesk loc;
    QVERIFY(!SetupDefaultLanguage(loc));
    QCOMPARE(m_env->boxes().requests.size(), 1);
    QCOMPARE(m_env->boxes().requests.first().text, QString("SetupDefaultLanguage() Error: Overflow"));
}

void LanguageStartupTest::setupLanguage_data()
{
    QTest::addColumn<QString>("path"); // a name in the install folder, or a literal when it starts with "<" or " "
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("widthTest");
    QTest::addColumn<QString>("hello");
    // "<TESTWIDTH>" switches on the width test instead of opening a file, and the database opened
    // earlier stays open; "Hello" comes back padded with four W to nine characters.
    QTest::newRow("width test") << "<TESTWIDTH>" << "German" << true << true << "HelloWWWW";
    // Leading and trailing blanks are trimmed and case is ignored, and the empty column does not
    // matter for this literal.
    QTest::newRow("width test, blanks and lower case") << "  <testwidth> " << "" << true << true << "HelloWWWW";
    // A blank column or a blank path closes the open database and clears the width test, so
    // "Hello" comes back unchanged.
    QTest::newRow("empty column closes") << "langdata.db" << " " << false << false << "Hello";
    QTest::newRow("empty path closes") << " " << "German" << false << false << "Hello";
    // The extension alone picks the form: .db and .mdb in either case mean a table, .txt means
    // text; the text fixture has no "Hello" phrase, so that row returns it unchanged.
    QTest::newRow(".db is the table form") << "langdata.db" << "German" << true << false << "Hallo";
    QTest::newRow(".mdb is the table form") << "copy.mdb" << "German" << true << false << "Hallo";
    QTest::newRow(".MDB is the table form") << "COPY.MDB" << "German" << true << false << "Hallo";
    QTest::newRow(".txt is the text form") << "text.txt" << "German" << true << false << "Hello";
}

void LanguageStartupTest::setupLanguage()
{
    QFETCH(QString, path);
    QFETCH(QString, column);
    QFETCH(bool, open);
    QFETCH(bool, widthTest);
    QFETCH(QString, hello);
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    loc.sForeignColumnName = "German";
    // Each row starts with langdata.db open and the width test on, so the row shows whether
    // SetupLanguage keeps, replaces or closes the database and whether it clears the flag.
    QVERIFY(loc.OpenLanguageDatabase(install("langdata.db"), true, LocVesk::TableForm));
    loc.bTestStrWidth = true;

    // Paths starting with "<" or a blank are passed through as they are; every other path is a
    // file name in the install folder.
    const bool literal = path.startsWith(u'<') || path.startsWith(u' ');
    // SetupLanguage returns true in every row, including the ones that close the database.
    QVERIFY(SetupLanguage(literal ? path : install(path), column, loc));
    QCOMPARE(loc.bDbIsOpen(), open);
    QCOMPARE(loc.bTestStrWidth, widthTest);
    QCOMPARE(loc.getTranslation("Hello"), hello);
    QVERIFY(m_env->boxes().requests.isEmpty());
}

// Two kinds of failed open are checked: a real database without the requested column, and a text
// file named .MDB. Each must show one OK-only exclamation box, titled with the component title,
// whose text joins the path and the error description with two CRs.
void LanguageStartupTest::failedOpeningShowsItsReason()
{
    const QStringList cases{install("langdata.db"), install("text.MDB")};
    for (const QString& path : cases) {
        // Requests accumulate in the environment, so they are cleared before each path to count
        // only that path's box.
        m_env->boxes().requests.clear();
        LocVesk loc;
        loc.sLanguageTableName = "resstrings";
        QVERIFY(!SetupLanguage(path, "Klingon", loc));
        QVERIFY(!loc.bDbIsOpen());
        QCOMPARE(m_env->boxes().requests.size(), 1);
        const MessageBoxRequest box = m_env->boxes().requests.first();
        QVERIFY(!loc.sErrDescription().isEmpty());
        QCOMPARE(box.text, "While opening Language Database (" + path + ") the following error occurred:\r\r" + loc.sErrDescription());
        QCOMPARE(box.style, vbOKOnly | vbExclamation);
        QCOMPARE(box.title, component().title);
    }
}

QTEST_GUILESS_MAIN(LanguageStartupTest)
#include "tst_languagestartup.moc"
