#include "MainProgramLanguages.h"

#include "common/LanguageStartup.h"
#include "common/LocVesk.h"
#include "common/Paths.h"
#include "common/testsupport/LanguageSmoke.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QtTest>

using namespace kestrin;

// On the display, in one process: the main window switched by the language menu's call into
// each language, its pages, menus and the other windows shown, checked and photographed.
class MainProgramLanguageTour : public QObject {
    Q_OBJECT
private slots:
    void switchesThroughEveryLanguage();
};

void MainProgramLanguageTour::switchesThroughEveryLanguage()
{
    testing::TestEnvironment env;
    LocVesk loc;
    loc.sLanguageTableName = QStringLiteral("resstrings");
    QVERIFY(SetupLanguage(InstallDir() + QLatin1String(LanguageDatabaseFile), QStringLiteral("Native"), loc));
    installTranslation(loc);

    telephony::VirtualTapiProvider tapi;
    MainForm form(tapi, QStringList());
    MainWindow window(form);
    form.setView(&window);
    TranslateForm(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList faults;
    for (const QString& language : testing::menuLanguages()) {
        QVERIFY(form.ChangeLanguage(language));
        testing::LanguageInspection inspection(language);
        testing::inspectMainWindow(window, inspection);
        testing::inspectProgramWindows(form, inspection);
        faults += inspection.faults();
    }
    form.setView(nullptr);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

KESTRIN_LANGUAGE_SMOKE_MAIN(MainProgramLanguageTour)
#include "tst_windowlanguagessmoke.moc"
