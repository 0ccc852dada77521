#include "MainProgramLanguages.h"

#include "common/LanguageStartup.h"
#include "common/LocVesk.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/gui/QtTextTranslator.h"
#include "common/testsupport/LanguageSmoke.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QtTest>

using namespace kestrin;

// On the display, in one process: the program watching a line, switched by the language menu's
// call into each language; its real boxes and Qt's dialogs, its pages, menus and the other
// windows shown, checked and photographed. The locale is German throughout: the menu decides.
class MainProgramLanguageTour : public QObject {
    Q_OBJECT
private slots:
    void switchesThroughEveryLanguage();
};

void MainProgramLanguageTour::switchesThroughEveryLanguage()
{
    testing::TestEnvironment env;
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
    LocVesk loc;
    loc.sLanguageTableName = QStringLiteral("resstrings");
    QVERIFY(SetupLanguage(InstallDir() + QLatin1String(LanguageDatabaseFile), QStringLiteral("Native"), loc));
    installTranslation(loc);
    installQtTextTranslation();

    telephony::VirtualTapiProvider tapi;
    MainForm form(tapi, QStringList());
    MainWindow window(form);
    form.setView(&window);
    form.Form_Load();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    testing::startMonitoring(form);
    QStringList faults;
    for (const QString& language : testing::menuLanguages()) {
        testing::LanguageInspection inspection(language);
        inspection.allow(testing::lineNames(tapi));
        testing::switchAndInspectQtDialogs(form, window, language, inspection);
        testing::inspectMainWindow(window, inspection);
        testing::inspectProgramWindows(form, inspection);
        faults += inspection.faults();
    }
    QVERIFY(form.ChangeLanguage(QStringLiteral("French")));
    const QStringList french = testing::quitQuestionButtons(form);
    QVERIFY(form.ChangeLanguage(QStringLiteral("Native")));
    const QStringList native = testing::quitQuestionButtons(form);
    form.setView(nullptr);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    QCOMPARE(french, QStringList({QStringLiteral("&Non"), QStringLiteral("&Oui")}));
    QCOMPARE(native, QStringList({QStringLiteral("&No"), QStringLiteral("&Yes")}));
}

KESTRIN_LANGUAGE_SMOKE_MAIN(MainProgramLanguageTour)
#include "tst_windowlanguagessmoke.moc"
