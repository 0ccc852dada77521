/*
 * For each shipped language, the test loads that language and installs both translations before
 * building the dialog. It then shows the dialog and checks its texts, their fit and its picture.
 * It also opens the real message box of a refused entry, OK with no server stored, and the sound
 * file dialog, checking each, and fails with a report when any fault was found.
 */
#include "plugins/serverconnection/frmConnect.h"

#include "common/LocVesk.h"
#include "common/gui/QtTextTranslator.h"
#include "common/testsupport/LanguageChecks.h"
#include "common/testsupport/TestEnvironment.h"

#include <QAbstractButton>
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
        // Both translations are installed before the dialog is built, so its texts appear in the
        // chosen language.
        installTranslation(loc);
        installQtTextTranslation();
        testing::LanguageInspection inspection(language);
        serverconnection::frmConnect dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        inspection.checkTexts(dialog, QStringLiteral("frmConnect"));
        inspection.checkFit(dialog, QStringLiteral("frmConnect"));
        QVERIFY(inspection.keepPicture(dialog, QStringLiteral("frmConnect")));
        // Qt's own texts on the real box of a refused entry and on the sound's file dialog.
        const testing::RealMessageBoxes realBoxes;
        const auto click = [&dialog](const char* button) {
            // Returns a callable rather than clicking at once, so lookAtModalDialog can press the
            // button while it waits for the modal dialog.
            return [&dialog, button] { dialog.findChild<QAbstractButton*>(QLatin1String(button))->click(); };
        };
        // The fresh environment stores no server, so OK brings up the no-server notice.
        QVERIFY(testing::lookAtModalDialog(click("btnOk"), [&](QDialog& box) {
            inspection.checkDialog(box, QStringLiteral("NoServerNotice"));
        }));
        QVERIFY(testing::lookAtModalDialog(click("btnChooseSound"), [&](QDialog& fileDialog) {
            inspection.checkDialog(fileDialog, QStringLiteral("SoundFileDialog"));
        }));
        QVERIFY2(inspection.faults().isEmpty(), qPrintable(inspection.report()));
    }
};

QTEST_MAIN(FrmConnectLanguagesTest)
#include "tst_frmconnectlanguages.moc"
