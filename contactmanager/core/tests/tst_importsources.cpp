#include "contactmanager/core/ImportSources.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QTest>

using namespace kestrin;
using namespace kestrin::contacts;

class ImportSourcesTest : public QObject {
    Q_OBJECT

private slots:
    void availability_data()
    {
        QTest::addColumn<QVariant>("skypePath"); // null: no value
        QTest::addColumn<QString>("disableOutlook"); // "": no value
        QTest::addColumn<bool>("outlook");
        QTest::addColumn<bool>("skype");
        QTest::newRow("nothing stored") << QVariant() << "" << true << false;
        QTest::newRow("empty path, Outlook off") << QVariant("") << "1" << false << false;
        QTest::newRow("path set, Outlook on") << QVariant("/opt/skype") << "0" << true << true;
        QTest::newRow("path set, Outlook off") << QVariant("/opt/skype") << "1" << false << true;
    }
    void availability()
    {
        QFETCH(QVariant, skypePath);
        QFETCH(QString, disableOutlook);
        QFETCH(bool, outlook);
        QFETCH(bool, skype);
        testing::TestEnvironment env;
        if (!skypePath.isNull())
            registry::RegSetText(registry::Root::CurrentUser, "SOFTWARE\\skype\\phone", "SkypePath", skypePath.toString());
        if (!disableOutlook.isEmpty())
            SaveUserSetting("Options", "DisableOutlook", disableOutlook);
        QCOMPARE(importSourceAvailable(ImportSource::Outlook), outlook);
        QCOMPARE(importSourceAvailable(ImportSource::Skype), skype);
        // No address book file is named, so the address book does not open.
        QVERIFY(!importSourceAvailable(ImportSource::AddressBook));
    }
};

QTEST_GUILESS_MAIN(ImportSourcesTest)
#include "tst_importsources.moc"
