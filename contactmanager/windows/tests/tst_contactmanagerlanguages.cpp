/*
 * Runs one data-driven test for each language row. Each row builds a fresh test environment and
 * contacts file, then opens that shipped language into a LocVesk. It installs that language and
 * the Qt text translation, then hands a LanguageInspection to inspectContactManager, which checks
 * the list and the editor.
 */
#include "ContactManagerLanguages.h"

#include "common/LocVesk.h"
#include "common/gui/QtTextTranslator.h"
#include "common/testsupport/TestEnvironment.h"

#include <QtTest>

using namespace kestrin;

// Each language of the language menu shows the contact list and the editor in that language.
class ContactManagerLanguagesTest : public QObject {
    Q_OBJECT
private slots:
    void windowsSpeakTheLanguage_data() { testing::addLanguageRows(); }

    void windowsSpeakTheLanguage()
    {
        QFETCH(QString, language);
        testing::TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        LocVesk loc;
        QVERIFY2(testing::openShippedLanguage(loc, language), qPrintable(loc.sErrDescription()));
        // Both translations are installed before the inspection builds any window.
        installTranslation(loc);
        installQtTextTranslation();
        testing::LanguageInspection inspection(language);
        contacts::testing::inspectContactManager(inspection);
        QVERIFY2(inspection.faults().isEmpty(), qPrintable(inspection.report()));
        // A row also fails if any message box was requested, and the failure prints the texts of
        // those boxes.
        QVERIFY2(env.boxes().requests.isEmpty(), qPrintable(env.boxes().texts().join(u'\n')));
    }
};

QTEST_MAIN(ContactManagerLanguagesTest)
#include "tst_contactmanagerlanguages.moc"
