/*
 * Runs the whole main program against a small language database to check the Language menu: which
 * entry is checked, what LanguageColumn holds and which message each switch shows. It also checks
 * that a switched program shows the same texts as one started in that language. Program creates
 * the settings and the language database, opens the language from the stored column, and only then
 * builds the engine and window and loads them. It then collects the shown texts, the message boxes
 * and the tray's record. Further tests cover exporting texts to a file picked in a file dialog,
 * which needs the native language and a confirmation, and the placeholder translation that plugins
 * reach through the host interface.
 */
#include "main/windows/LanguageMenu.h"
#include "main/windows/MainWindow.h"
#include "main/windows/MainWindowTray.h"
#include "main/windows/tests/RecordingTrayBackend.h"

#include "common/LanguageStartup.h"
#include "common/LocVesk.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/tests/fixtures/LanguageFixture.h"
#include "main/engine/MainForm.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace kestrin;
using testing::createLanguageTable;
using testing::queryColumn;

namespace {

// Phrases of the menus and the engine's option lists; Dutch has no column.
const QList<QVariantList> phrases{
    {"&File", "&Datei", "&Fichier", "&Fil"},
    {"&Options", "&Optionen", "O&ptions", "&Valg"},
    {"&Language", "&Sprache", "&Langue", "&Språk"},
    {"&german", "&deutsch", "&allemand", "&tysk"},
    {"Export texts", "Texte exportieren", "Exporter les textes", "Eksporter tekster"},
    {"Open settings", "Einstellungen öffnen", "Ouvrir les réglages", "Åpne innstillinger"},
    {"no local data", "keine lokalen Daten", "pas de données locales", "ingen lokale data"},
    {"Language changed", "Sprache geändert", "Langue changée", "Språk endret"},
    {"Please switch to native language first", "Bitte zuerst die Originalsprache wählen",
     "Choisissez d'abord la langue d'origine", "Bytt til originalspråket først"},
    {"a %s b %s c", "A %s B %s C", "a %s b %s c", "a %s b %s c"},
    {"not listening", "bereit nicht", "n'écoute pas", "lytter ikke"},
    {"&Start", "&Starten", "&Démarrer", "&Start"},
    {"Start connected", "Verbunden starten", "Démarrer connecté", "Start tilkoblet"},
    {"&Clear", "&Leeren", "&Effacer", "&Tøm"},
    {"About Kestrin", "Über Kestrin", "À propos de Kestrin", "Om Kestrin"},
    {"Kestrin - idle", "Kestrin - untätig", "Kestrin - inactif", "Kestrin - ledig"},
    {"&Latest calls", "&Letzte Anrufe", "&Derniers appels", "&Siste samtaler"},
    {"Latest calls", "Letzte Anrufe", "Derniers appels", "Siste samtaler"},
    {"Enter search text...", "Suchtext eingeben...", "Texte à chercher...", "Skriv søketekst..."},
    {"Caller", "Anrufer", "Appelant", "Innringer"},
};

// The main program as it runs: its language opened with the stored LanguageColumn before the
// engine and its window exist, then loaded.
struct Program {
    explicit Program(const QString& storedColumn = {})
    {
        SaveMachineSetting(QString(), "InstallDir", env.path(""));
        // Each phrases row is written in this column order: Native, German, French, Norwegian.
        createLanguageTable(env.path(LanguageDatabaseFile), "resstrings",
                            {"Native TEXT", "German TEXT", "French TEXT", "Norwegian TEXT"}, phrases);
        if (!storedColumn.isEmpty())
            SaveUserSetting(QString(), "LanguageColumn", storedColumn);
        SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
        loc.sLanguageTableName = "resstrings";
        installTranslation(loc);
        // Native is used when no LanguageColumn is stored; a language that fails to open ends the
        // whole test run.
        if (!SetupLanguage(InstallDir() + LanguageDatabaseFile, userText(QString(), "LanguageColumn", "Native"), loc))
            qFatal("language fixture does not open");
        form = std::make_unique<MainForm>(tapi, QStringList());
        window = std::make_unique<MainWindow>(*form);
        // Every Program's tray backend records into the one shared static TrayRecord, so
        // hostToolTip holds what a tray last set, whichever Program it belongs to.
        window->tray().setBackendFactory([] { return std::make_unique<testing::RecordingTrayBackend>(tray); });
        // The view is set before Form_Load so the load reaches the window.
        form->setView(window.get());
        form->Form_Load();
        // Boxes from starting up are dropped, so boxTexts() holds only those a test causes.
        env.boxes().requests.clear();
    }
    // Detaches the window before the members go; the window, declared last, is destroyed first.
    ~Program() { form->setView(nullptr); }

    QAction* action(const QString& name) const
    {
        // A missing action ends the test run instead of returning null.
        auto* found = window->findChild<QAction*>(name);
        if (!found)
            qFatal("no action %s", qPrintable(name));
        return found;
    }

    QStringList checkedEntries() const
    {
        QStringList checked;
        // An entry counts when its menu action is checked, so two marks would yield two names.
        for (const LanguageMenu::Language& language : LanguageMenu::languages) {
            if (action(language.item)->isChecked())
                checked << language.item;
        }
        return checked;
    }

    // The texts of the window's menus, labels, buttons, dialogs, edit boxes and grid headers
    // (every settings page, one built now in the language of the moment), of the tray icon and
    // its menu, and of the option lists the engine filled.
    QStringList shownTexts() const
    {
        // Pages are built now so that their texts come out in the language in use; texts are
        // appended in a fixed sequence of kinds, so two lists compare equal only if both programs
        // opened the same windows.
        window->buildAllPages();
        QStringList texts;
        for (const QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->isWindow())
                texts << widget->windowTitle();
        }
        for (const QLabel* label : window->findChildren<QLabel*>())
            texts << label->text();
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
            texts << button->text();
        for (const QLineEdit* edit : window->findChildren<QLineEdit*>())
            texts << edit->text();
        for (const QHeaderView* header : window->findChildren<QHeaderView*>()) {
            // Only horizontal headers with a model are read, one text per column.
            for (int section = 0; header->orientation() == Qt::Horizontal && header->model()
                 && section < header->model()->columnCount(); ++section)
                texts << header->model()->headerData(section, Qt::Horizontal).toString();
        }
        // Read from the shared tray record, not from the window.
        texts << tray->hostToolTip;
        for (const QAction* entry : window->tray().mnuTray()->actions())
            texts << entry->text();
        for (const QMenu* menu : window->menuBar()->findChildren<QMenu*>()) {
            if (!menu->objectName().startsWith("mnu"))
                continue; // Qt's own, e.g. the menu bar's overflow
            texts << menu->title();
            for (const QAction* entry : menu->actions())
                texts << entry->text();
        }
        // The engine's two option lists are read row by row.
        for (const OptionList* list : {&form->options().cmbTrayAction, &form->options().cmbDataConnection}) {
            for (int row = 0; row < list->count(); ++row)
                texts << list->text(row);
        }
        return texts;
    }

    QStringList boxTexts()
    {
        QStringList texts;
        for (const MessageBoxRequest& request : env.boxes().requests)
            texts << request.text;
        return texts;
    }

    inline static std::shared_ptr<testing::TrayRecord> tray = std::make_shared<testing::TrayRecord>();
    testing::TestEnvironment env;
    LocVesk loc;
    telephony::VirtualTapiProvider tapi;
    std::unique_ptr<MainForm> form;
    std::unique_ptr<MainWindow> window;
};

// Answers the export's file dialog once it runs modally: picks file, or cancels with an empty
// one. Sets opened when a dialog came up.
void answerFileDialog(const QString& file, bool* opened = nullptr)
{
    // If no modal QFileDialog is up when the timer fires, nothing happens and opened stays false.
    QTimer::singleShot(0, [file, opened] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (opened)
            *opened = true;
        if (file.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(file);
        // QFileDialog keeps accept protected; called through QDialog's public accept, the virtual
        // call still reaches the file dialog's own.
        static_cast<QDialog*>(dialog)->accept();
    });
}

} // namespace

class LanguageMenuTest : public QObject {
    Q_OBJECT
private slots:
    void checkMarkFollowsTheLanguageInUse_data();
    void checkMarkFollowsTheLanguageInUse();
    void storedLanguageIsCheckedAtStart_data();
    void storedLanguageIsCheckedAtStart();
    void switchedProgramLooksLikeAFreshStart_data();
    void switchedProgramLooksLikeAFreshStart();
    void exportNeedsTheNativeLanguage();
    void exportRunsThroughTheWindowsOnlyWhenConfirmed_data();
    void exportRunsThroughTheWindowsOnlyWhenConfirmed();
    void pluginTranslationFillsFourPlaceholders_data();
    void pluginTranslationFillsFourPlaceholders();
};

void LanguageMenuTest::checkMarkFollowsTheLanguageInUse_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("storedColumn");
    QTest::addColumn<QString>("lastBox");
    QTest::addColumn<QString>("fileTitle");

    QTest::newRow("German") << QStringList{"mnuSetLangGerman"} << "mnuSetLangGerman" << "German"
                            << "Sprache geändert" << "&Datei";
    // Only the last switch counts: German is checked and stored.
    QTest::newRow("Norwegian, then German") << QStringList{"mnuSetLangNorwegian", "mnuSetLangGerman"}
                                            << "mnuSetLangGerman" << "German" << "Sprache geändert" << "&Datei";
    // Switching back to English stores the column name Native.
    QTest::newRow("German, then English") << QStringList{"mnuSetLangGerman", "mnuSetLangEnglish"}
                                          << "mnuSetLangEnglish" << "Native" << "Language changed" << "&File";
    // The language in use once more: opened again, nothing moves.
    QTest::newRow("French twice") << QStringList{"mnuSetLangFrench", "mnuSetLangFrench"} << "mnuSetLangFrench"
                                  << "French" << "Langue changée" << "&Fichier";
    // A column the database lacks: its message; the mark, LanguageColumn and the shown texts stay.
    QTest::newRow("Dutch, no column") << QStringList{"mnuSetLangDutch"} << "mnuSetLangEnglish" << QString()
                                      << "While opening Language Database (" << "&File";
    // After German, a failed Dutch switch leaves German checked, stored and shown.
    QTest::newRow("German, then Dutch") << QStringList{"mnuSetLangGerman", "mnuSetLangDutch"} << "mnuSetLangGerman"
                                        << "German" << "While opening Language Database (" << "&Datei";
}

void LanguageMenuTest::checkMarkFollowsTheLanguageInUse()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, checked);
    QFETCH(QString, lastBox);
    Program program;
    for (const QString& entry : clicks)
        program.action(entry)->trigger();

    // Exactly one entry is checked.
    QCOMPARE(program.checkedEntries(), QStringList{checked});
    QTEST(userText(QString(), "LanguageColumn"), "storedColumn");
    const QStringList boxes = program.boxTexts();
    // One box for each click, also for a repeat and for a failed switch.
    QCOMPARE(boxes.size(), clicks.size());
    // The failure message is compared by its start only; the whole text is printed if it differs.
    QVERIFY2(boxes.last().startsWith(lastBox), qPrintable(boxes.last()));
    QTEST(program.window->findChild<QMenu*>("mnuFile")->title(), "fileTitle");
}

void LanguageMenuTest::storedLanguageIsCheckedAtStart_data()
{
    QTest::addColumn<QString>("storedColumn");
    QTest::addColumn<QStringList>("checked");
    // Nothing stored opens the Native column, which is the English entry.
    QTest::newRow("none stored") << QString() << QStringList{"mnuSetLangEnglish"};
    QTest::newRow("French") << "French" << QStringList{"mnuSetLangFrench"};
    QTest::newRow("Norwegian") << "Norwegian" << QStringList{"mnuSetLangNorwegian"};
    // The column opens, but no entry names it in this case.
    QTest::newRow("german") << "german" << QStringList();
}

void LanguageMenuTest::storedLanguageIsCheckedAtStart()
{
    QFETCH(QString, storedColumn);
    Program program(storedColumn);
    QTEST(program.checkedEntries(), "checked");
}

void LanguageMenuTest::switchedProgramLooksLikeAFreshStart_data()
{
    QTest::addColumn<QString>("startColumn");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("freshColumn");
    QTest::newRow("native, German, French") << QString() << QStringList{"mnuSetLangGerman", "mnuSetLangFrench"}
                                            << "French";
    QTest::newRow("started in German, French") << "German" << QStringList{"mnuSetLangFrench"} << "French";
    QTest::newRow("started in Norwegian, English") << "Norwegian" << QStringList{"mnuSetLangEnglish"} << "Native";
}

// Every text of the window and the engine's lists follows a switch from any language to any.
void LanguageMenuTest::switchedProgramLooksLikeAFreshStart()
{
    QFETCH(QString, startColumn);
    QFETCH(QStringList, clicks);
    QFETCH(QString, freshColumn);
    QStringList switched;
    {
        // Scoped so this program is gone before the fresh one is built.
        Program program(startColumn);
        // Windows open while the language changes.
        program.action("mnuAbout")->trigger();
        program.action("mnuCallHist")->trigger();
        for (const QString& entry : clicks)
            program.action(entry)->trigger();
        switched = program.shownTexts();
    }
    // A program started in the target language, with the same windows open.
    Program fresh(freshColumn);
    fresh.action("mnuAbout")->trigger();
    fresh.action("mnuCallHist")->trigger();
    // Equal lists mean that no text stayed in an earlier language and none is missing.
    QCOMPARE(switched, fresh.shownTexts());
    const bool french = freshColumn == "French";
    // Beyond equality, a text of the about box, the idle state, the search box and a grid header
    // must be in the target language; the idle phrase appears inside a paragraph.
    for (const char* text : {french ? "À propos de Kestrin" : "About Kestrin", french ? "<p>Kestrin - inactif</p>" : "<p>Kestrin - idle</p>",
                             french ? "Texte à chercher..." : "Enter search text...", french ? "Appelant" : "Caller"})
        QVERIFY2(switched.contains(text), text);
}

void LanguageMenuTest::exportNeedsTheNativeLanguage()
{
    // With German in use the export refuses before any file dialog, gives its message in German
    // and writes nothing to the export file.
    Program program("German");
    const QString file = program.env.path("export.db");
    // An export file with Native, bSkip and bIsUsed columns and no rows.
    createLanguageTable(file, "resstrings", {"Native TEXT", "bSkip INTEGER", "bIsUsed INTEGER"}, {});
    bool opened = false;
    answerFileDialog(file, &opened);
    program.action("mnuExportTexts")->trigger();
    // Lets the queued answer run now, while no file dialog is up, so it finds none and does not
    // fire during a later step.
    QTest::qWait(0);

    QVERIFY(!opened);
    QCOMPARE(program.boxTexts(), QStringList{"Bitte zuerst die Originalsprache wählen"});
    QCOMPARE(queryColumn(file, "SELECT count(*) FROM resstrings"), QVariantList{0});
}

void LanguageMenuTest::exportRunsThroughTheWindowsOnlyWhenConfirmed_data()
{
    QTest::addColumn<bool>("pick");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("exported");
    // The answer goes to the confirmation; when no file is picked, no question is asked.
    QTest::newRow("picked and confirmed") << true << int(vbYes) << true;
    QTest::newRow("picked, declined") << true << int(vbNo) << false;
    QTest::newRow("cancelled") << false << int(vbYes) << false;
}

// The main window's export is asked; the other windows follow into the same file, and every
// phrase of the run keeps its used mark.
void LanguageMenuTest::exportRunsThroughTheWindowsOnlyWhenConfirmed()
{
    QFETCH(bool, pick);
    QFETCH(int, answer);
    QFETCH(bool, exported);
    Program program;
    const QString file = program.env.path("export.db");
    createLanguageTable(file, "resstrings", {"Native TEXT", "bSkip INTEGER", "bIsUsed INTEGER"}, {});
    // The first message box is answered with answer.
    program.env.boxes().script = {{answer, false}};
    // An empty file name cancels the dialog.
    answerFileDialog(pick ? file : QString());
    program.action("mnuExportTexts")->trigger();

    // The phrases the export marked as used.
    const QVariantList used = queryColumn(file, "SELECT Native FROM resstrings WHERE bIsUsed = 1");
    // One of the main window's texts, of the first and of the last window after it.
    QCOMPARE(used.contains("&File"), exported);
    QCOMPARE(used.contains("About Kestrin"), exported);
    QCOMPARE(used.contains("Delete selected calls"), exported);
    // One box, the question, and only when a file was picked.
    QCOMPARE(program.boxTexts().size(), pick ? 1 : 0); // the question, no failure
    // The language is open again afterwards.
    QCOMPARE(program.loc.sLanguageDB(), InstallDir() + LanguageDatabaseFile);
}

void LanguageMenuTest::pluginTranslationFillsFourPlaceholders_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    // With no stored column the Native text is used; empty values remove each %s, leaving both
    // blanks: "a  b".
    QTest::newRow("empty values remove the placeholder") << QString() << "a %s b" << QStringList{"", "", "", ""}
                                                         << "a  b";
    // The German text "A %s B %s C" is looked up first, then values 1 and 2 fill its two
    // placeholders; 3 and 4 find none.
    QTest::newRow("translated, then filled") << "German" << "a %s b %s c" << QStringList{"1", "2", "3", "4"}
                                             << "A 1 B 2 C";
}

void LanguageMenuTest::pluginTranslationFillsFourPlaceholders()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    Program program(column);
    // The form serves as the host interface that plugins see.
    sdk::IKestrinHost& host = *program.form;
    QTEST(host.getTranslation(text, values[0], values[1], values[2], values[3]).value(), "expected");
}

QTEST_MAIN(LanguageMenuTest)
#include "tst_languagemenu.moc"
