#include "MainProgramLanguages.h"

#include "common/LocVesk.h"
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

    telephony::VirtualTapiProvider tapi;
    MainForm form(tapi, QStringList());
    testing::LanguageInspection inspection(language);
    {
        MainWindow window(form);
        TranslateForm(window, loc);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        testing::inspectMainWindow(window, inspection);
    }
    testing::inspectProgramWindows(form, inspection);
    QVERIFY2(inspection.faults().isEmpty(), qPrintable(inspection.report()));
}

QTEST_MAIN(WindowLanguagesTest)
#include "tst_windowlanguages.moc"
