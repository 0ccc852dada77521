/*
 * Checks importSourceAvailable for the three import sources, one data row at a time. Each row may
 * store a client path in the registry, a user setting that switches the first source off, and an
 * address-book file path. The test then compares each source's availability with the row's
 * expected flags. A TestEnvironment is created for each row before anything is stored.
 */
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
        QTest::addColumn<QString>("bookFile"); // "": no value
        QTest::addColumn<bool>("outlook");
        QTest::addColumn<bool>("skype");
        QTest::addColumn<bool>("book");
        // With nothing stored, only the first source counts as available.
        QTest::newRow("nothing stored") << QVariant() << "" << "" << true << false << false;
        // A stored path that is empty still leaves the second source unavailable, and "1" switches
        // the first source off.
        QTest::newRow("empty path, Outlook off") << QVariant("") << "1" << "" << false << false << false;
        // The book is offered unread: its import window says why it cannot be opened.
        QTest::newRow("path set, Outlook on, missing book")
            << QVariant("/opt/skype") << "0" << "/nowhere/book.vcf" << true << true << true;
        QTest::newRow("path set, Outlook off") << QVariant("/opt/skype") << "1" << "" << false << true << false;
    }
    void availability()
    {
        QFETCH(QVariant, skypePath);
        QFETCH(QString, disableOutlook);
        QFETCH(QString, bookFile);
        QFETCH(bool, outlook);
        QFETCH(bool, skype);
        QFETCH(bool, book);
        testing::TestEnvironment env;
        // A QVariant holding "" is not null, so row two really stores an empty path; only a null
        // variant skips the write.
        if (!skypePath.isNull())
            registry::RegSetText(registry::Root::CurrentUser, "SOFTWARE\\skype\\phone", "SkypePath", skypePath.toString());
        // An empty string means the setting is left unset, so a row stores "0" when it needs the
        // setting present but not switching anything off.
        if (!disableOutlook.isEmpty())
            SaveUserSetting("Options", "DisableOutlook", disableOutlook);
        if (!bookFile.isEmpty())
            registry::RegSetText(registry::Root::CurrentUser, "Software\\AddressBook", "File", bookFile);
        QCOMPARE(importSourceAvailable(ImportSource::Outlook), outlook);
        QCOMPARE(importSourceAvailable(ImportSource::Skype), skype);
        QCOMPARE(importSourceAvailable(ImportSource::AddressBook), book);
    }
};

QTEST_GUILESS_MAIN(ImportSourcesTest)
#include "tst_importsources.moc"
