/*
 * Builds each window of the main program against a virtual telephony provider, exports its
 * translatable texts into a scratch SQLite table, and checks that every exported text is among the
 * native phrases of data/langdata.txt. everyWindow puts the main window first, with all its pages
 * built, followed by programWindows(). The data function makes one row per position in that list,
 * and the test rebuilds the list to fetch its entry. exportedTexts reads back only rows marked
 * used, sorted, with carriage returns and line feeds written as the literal {\r} and {\n}. The
 * program's title is exempt, and no message box may be requested along the way.
 */
#include "main/windows/MainWindow.h"
#include "main/windows/ProgramWindows.h"

#include "main/engine/MainForm.h"

#include "common/Component.h"
#include "common/LanguageTextForm.h"
#include "common/LocVesk.h"
#include "common/gui/TranslateForm.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace kestrin;

namespace {

// Every window of the main program: the main window, then those the text export builds.
QList<ProgramWindow> everyWindow()
{
    QList<ProgramWindow> windows{
        {"MainWindow", false, [](MainForm& form) {
             auto window = std::make_unique<MainWindow>(form);
             // Builds every page at once, so the texts of pages otherwise built later are exported
             // too.
             window->buildAllPages();
             return window;
         }}};
    windows.append(programWindows());
    return windows;
}

// The native phrases of the shipped language text.
QStringList shippedPhrases()
{
    // Resolved from the test-data variable, two directories up into data/langdata.txt.
    LanguageTextForm form(qEnvironmentVariable("KESTRIN_TEST_DATA") + "/../../data/langdata.txt");
    QString native = "Native";
    QStringList phrases;
    // On failure this only warns and returns an empty list, which the test then fails on.
    if (!form.readSection(native, native, phrases))
        qWarning("%s", qPrintable(form.errorDescription()));
    return phrases;
}

// The texts a window exports, as the text form writes them.
QStringList exportedTexts(QWidget& window, const QString& database)
{
    // The table has to exist before the language database is opened in table form, because the
    // export writes its rows into it.
    testing::executeSql(database, "CREATE TABLE resstrings (Native TEXT, bSkip INTEGER, bIsUsed INTEGER)");
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    // A failed open aborts the whole test run, not just this row.
    if (!loc.OpenLanguageDatabase(database, false, LocVesk::TableForm))
        qFatal("%s", qPrintable(loc.sErrDescription()));
    ExportFormStrings(window, loc);
    // Closed before the file is read again over a second connection.
    loc.CloseLanguageDatabase();

    QStringList texts;
    {
        // The database and query live in this inner scope so both are gone before removeDatabase
        // below; removing a connection still in use would leave it dangling.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "exported-texts");
        db.setDatabaseName(database);
        QSqlQuery query(db);
        // Only rows the export marked used count; sorting makes warnings come in a stable order.
        if (db.open() && query.exec("SELECT Native FROM resstrings WHERE bIsUsed = 1 ORDER BY Native")) {
            while (query.next())
                texts << query.value(0).toString().replace('\r', "{\\r}").replace('\n', "{\\n}");
        }
    }
    QSqlDatabase::removeDatabase("exported-texts");
    return texts;
}

} // namespace

// Each window's texts can be translated: every one has its row in data/langdata.txt.
class WindowTextsTest : public QObject {
    Q_OBJECT
private slots:
    void everyTextIsShipped_data();
    void everyTextIsShipped();
};

void WindowTextsTest::everyTextIsShipped_data()
{
    QTest::addColumn<int>("window");
    const QList<ProgramWindow> windows = everyWindow();
    // Rows carry only the position, since an entry holds a builder; the test rebuilds the list and
    // picks by it.
    for (int i = 0; i < windows.size(); ++i)
        QTest::newRow(qPrintable(windows[i].name)) << i;
}

void WindowTextsTest::everyTextIsShipped()
{
    QFETCH(int, window);
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    MainForm form(tapi, QStringList());
    const ProgramWindow entry = everyWindow()[window];
    const QString& name = entry.name;
    std::unique_ptr<QWidget> built = entry.build(form);
    const QStringList texts = exportedTexts(*built, env.path("export.db"));
    // The built window is destroyed before the shipped phrases are read.
    built.reset();
    QVERIFY(!texts.isEmpty());

    const QStringList shipped = shippedPhrases();
    QVERIFY(!shipped.isEmpty());
    QStringList missing;
    for (const QString& text : texts) {
        // The program's title is its name, the same in every language.
        if (!shipped.contains(text) && text != component().title) {
            missing << text;
            qWarning("%s: not in data/langdata.txt: %s", qPrintable(name), qPrintable(text));
        }
    }
    QVERIFY2(missing.isEmpty(),
             qPrintable(QString("%1 texts of %2 missing, see the warnings").arg(missing.size()).arg(name)));
    // Building and exporting a window must not have asked for any message box.
    QVERIFY(env.boxes().requests.isEmpty());
}

QTEST_MAIN(WindowTextsTest)
#include "tst_windowtexts.moc"
