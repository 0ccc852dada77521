#include "MainProgramLanguages.h"

#include "common/LanguageStartup.h"
#include "common/LocVesk.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/gui/QtTextTranslator.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QtTest>

using namespace kestrin;

// Each language of the language menu shows the main program's windows in that language.
class WindowLanguagesTest : public QObject {
    Q_OBJECT
private slots:
    void windowsSpeakTheLanguage_data();
    void windowsSpeakTheLanguage();
    void listeningProgramSpeaksTheLanguage_data();
    void listeningProgramSpeaksTheLanguage();
};

void WindowLanguagesTest::windowsSpeakTheLanguage_data()
{
    testing::addLanguageRows();
}

void WindowLanguagesTest::windowsSpeakTheLanguage()
{
    QFETCH(QString, language);
    testing::TestEnvironment env;
    LocVesk loc;
    QVERIFY2(testing::openShippedLanguage(loc, language), qPrintable(loc.sErrDescription()));
    installTranslation(loc);
    installQtTextTranslation();

    telephony::VirtualTapiProvider tapi;
    MainForm form(tapi, QStringList());
    testing::LanguageInspection inspection(language);
    {
        MainWindow window(form);
        // As its load translates it: a page built later is translated when it is built.
        window.applyFontAndTranslate();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        testing::inspectMainWindow(window, inspection);
    }
    testing::inspectProgramWindows(form, inspection);
    QVERIFY2(inspection.faults().isEmpty(), qPrintable(inspection.report()));
}

void WindowLanguagesTest::listeningProgramSpeaksTheLanguage_data()
{
    testing::addLanguageRows();
}

// The loaded program watching a virtual line: the main window with its Stop button, and Qt's own
// texts on its real boxes, its file dialog and its input box.
void WindowLanguagesTest::listeningProgramSpeaksTheLanguage()
{
    QFETCH(QString, language);
    testing::TestEnvironment env;
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
    LocVesk loc;
    loc.sLanguageTableName = QStringLiteral("resstrings");
    installTranslation(loc);
    installQtTextTranslation();
    QVERIFY(SetupLanguage(InstallDir() + QLatin1String(LanguageDatabaseFile), language, loc));

    telephony::VirtualTapiProvider tapi;
    MainForm form(tapi, QStringList());
    MainWindow window(form);
    form.setView(&window);
    form.Form_Load();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    testing::startMonitoring(form);
    testing::LanguageInspection inspection(language);
    inspection.allow(testing::lineNames(tapi));
    testing::inspectMainWindow(window, inspection, QStringLiteral("ListeningMainWindow"));
    testing::switchAndInspectQtDialogs(form, window, language, inspection);
    form.setView(nullptr);
    QVERIFY2(inspection.faults().isEmpty(), qPrintable(inspection.report()));
}

QTEST_MAIN(WindowLanguagesTest)
#include "tst_windowlanguages.moc"
