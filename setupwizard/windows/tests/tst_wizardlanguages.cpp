#include "WizardLanguages.h"

#include "common/LocVesk.h"
#include "common/gui/QtTextTranslator.h"
#include "common/testsupport/TestEnvironment.h"

#include <QtTest>

using namespace kestrin;

// Each language of the language menu shows every page of the setup wizard in that language.
class WizardLanguagesTest : public QObject {
    Q_OBJECT
private slots:
    void pagesSpeakTheLanguage_data() { testing::addLanguageRows(); }

    void pagesSpeakTheLanguage()
    {
        QFETCH(QString, language);
        testing::TestEnvironment env;
        LocVesk loc;
        // The wizard translates the texts of its line edits too, as its start sets.
        loc.setProperties(QStringLiteral("Caption,ToolTipText,Text"));
        QVERIFY2(testing::openShippedLanguage(loc, language), qPrintable(loc.sErrDescription()));
        installTranslation(loc);
        installQtTextTranslation();
        testing::LanguageInspection inspection(language);
        wizard::testing::inspectWizard(inspection);
        QVERIFY2(inspection.faults().isEmpty(), qPrintable(inspection.report()));
    }
};

QTEST_MAIN(WizardLanguagesTest)
#include "tst_wizardlanguages.moc"
