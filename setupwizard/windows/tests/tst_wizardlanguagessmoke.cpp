#include "WizardLanguages.h"

#include "common/LocVesk.h"
#include "common/gui/QtTextTranslator.h"
#include "common/testsupport/LanguageSmoke.h"
#include "common/testsupport/TestEnvironment.h"

#include <QtTest>

using namespace kestrin;

// On the display, in one process: every page of the setup wizard in each language the
// program's start opens, checked and photographed.
class WizardLanguageTour : public QObject {
    Q_OBJECT
private slots:
    void pagesInEveryLanguage()
    {
        testing::TestEnvironment env;
        LocVesk loc;
        loc.sLanguageTableName = QStringLiteral("resstrings");
        loc.setProperties(QStringLiteral("Caption,ToolTipText,Text"));
        installTranslation(loc);
        installQtTextTranslation();
        const QStringList faults = testing::inspectEachStartLanguage(loc, wizard::testing::inspectWizard);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

KESTRIN_LANGUAGE_SMOKE_MAIN(WizardLanguageTour)
#include "tst_wizardlanguagessmoke.moc"
