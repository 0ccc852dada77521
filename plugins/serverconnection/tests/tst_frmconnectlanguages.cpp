#include "plugins/serverconnection/frmConnect.h"

#include "common/LocVesk.h"
#include "common/testsupport/LanguageChecks.h"
#include "common/testsupport/TestEnvironment.h"

#include <QtTest>

using namespace kestrin;

// Each language of the language menu shows the plug-in's connection dialog in that language.
class FrmConnectLanguagesTest : public QObject {
    Q_OBJECT
private slots:
    void dialogSpeaksTheLanguage_data() { testing::addLanguageRows(); }

    void dialogSpeaksTheLanguage()
    {
        QFETCH(QString, language);
        testing::TestEnvironment env;
        LocVesk loc;
        QVERIFY2(testing::openShippedLanguage(loc, language), qPrintable(loc.sErrDescription()));
        installTranslation(loc);
        testing::LanguageInspection inspection(language);
        serverconnection::frmConnect dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        inspection.checkTexts(dialog, QStringLiteral("frmConnect"));
        inspection.checkFit(dialog, QStringLiteral("frmConnect"));
        QVERIFY(inspection.keepPicture(dialog, QStringLiteral("frmConnect")));
        QVERIFY2(inspection.faults().isEmpty(), qPrintable(inspection.report()));
    }
};

QTEST_MAIN(FrmConnectLanguagesTest)
#include "tst_frmconnectlanguages.moc"
