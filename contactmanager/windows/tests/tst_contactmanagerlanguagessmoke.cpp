#include "ContactManagerLanguages.h"

#include "common/LocVesk.h"
#include "common/gui/QtTextTranslator.h"
#include "common/testsupport/LanguageSmoke.h"
#include "common/testsupport/TestEnvironment.h"

#include <QtTest>

using namespace kestrin;

// On the display, in one process: the contact list and the editor loaded in each language the
// program's start opens, checked and photographed.
class ContactManagerLanguageTour : public QObject {
    Q_OBJECT
private slots:
    void loadsInEveryLanguage()
    {
        testing::TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        LocVesk loc;
        loc.sLanguageTableName = QStringLiteral("resstrings");
        installTranslation(loc);
        installQtTextTranslation();
        const QStringList faults = testing::inspectEachStartLanguage(loc, contacts::testing::inspectContactManager);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

KESTRIN_LANGUAGE_SMOKE_MAIN(ContactManagerLanguageTour)
#include "tst_contactmanagerlanguagessmoke.moc"
