/*
 * Checks the MSN list, which decides which client hears of a call to which number. The tests also
 * cover how entry names compare, what lookup gives for an unknown number, and loading from and
 * saving to the registry. Every test builds its own ColMSNs. Tests that load, save or read
 * settings first create a testing::TestEnvironment, which lives for the whole test. Item indexes
 * start at 1.
 */
#include "main/engine/ColMSNs.h"

#include "common/LocVesk.h"
#include "common/Settings.h"
#include "common/testsupport/LanguageChecks.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QtTest>

using namespace kestrin;

class ColMSNsTest : public QObject {
    Q_OBJECT

private slots:
    void clientGetsNotification_data();
    void clientGetsNotification();
    void emptyListLetsNobodyThrough();
    void namesIgnoreCase();
    void findMSN();
    void emptyStoreLoadsTheDefaultEntry();
    void saveReplacesTheStoredList();
    void defaultEntryStaysTheDefaultInEveryLanguage_data() { testing::addLanguageRows(); }
    void defaultEntryStaysTheDefaultInEveryLanguage();
};

// Each row gives an entry's MSN list and client list, then the called number, the client's host
// name and peer address, and whether that client is notified. Blanks around semicolon-separated
// elements do not count.
void ColMSNsTest::clientGetsNotification_data()
{
    QTest::addColumn<QString>("msn");
    QTest::addColumn<QString>("clients");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("gets");

    QTest::newRow("everything to everyone") << "*" << "*" << "0301" << "pc" << "10.0.0.1" << true;
    QTest::newRow("blanks around the list") << " 0301;0302 " << "*" << "0302" << "pc" << "10.0.0.1" << true;
    QTest::newRow("blank after the separator") << "0301; 0302" << "*" << "0302" << "pc" << "10.0.0.1" << true;
    // 030 is only a prefix of 0301, so it does not match: elements are compared whole.
    QTest::newRow("whole elements only") << "0301;0302" << "*" << "030" << "pc" << "10.0.0.1" << false;
    // An asterisk matches everything only as the whole list. Inside a list it is no wildcard, so
    // 0302 is refused while 0301 in the next row passes.
    QTest::newRow("asterisk inside a list") << "0301;*" << "*" << "0302" << "pc" << "10.0.0.1" << false;
    QTest::newRow("asterisk inside a list, its number") << "0301;*" << "*" << "0301" << "pc" << "10.0.0.1" << true;
    QTest::newRow("host in any case") << "*" << "PC-Office;192.168.0.20" << "1" << "pc-office" << "10.0.0.1" << true;
    QTest::newRow("address") << "*" << "PC-Office; 192.168.0.20" << "1" << "other" << "192.168.0.20" << true;
    QTest::newRow("neither") << "*" << "PC-Office;192.168.0.20" << "1" << "other" << "10.0.0.1" << false;
    QTest::newRow("empty clients") << "*" << "" << "1" << "pc" << "10.0.0.1" << false;
    QTest::newRow("claimed host that reads as the address") << "*" << "10.0.0.9" << "1" << "10.0.0.9" << "127.0.0.1" << false;
    QTest::newRow("peer address") << "*" << "other;10.0.0.9" << "1" << "pc" << "10.0.0.9" << true;
    // A peer address in IPv4-mapped IPv6 form matches the plain IPv4 entry.
    QTest::newRow("peer address, v4-mapped") << "*" << "10.0.0.9" << "1" << "pc" << "::ffff:10.0.0.9" << true;
    // An empty or blank host name matches no empty or blank element of the client list.
    QTest::newRow("empty host, empty element") << "*" << "a;" << "1" << "" << "10.0.0.1" << false;
    QTest::newRow("empty host, blank element") << "*" << "a; ;b" << "1" << " " << "10.0.0.1" << false;
    // Unlike host names, an empty called number does match the empty element after the trailing
    // semicolon.
    QTest::newRow("empty number, empty element") << "0301;" << "*" << "" << "pc" << "10.0.0.1" << true;
}

void ColMSNsTest::clientGetsNotification()
{
    QFETCH(QString, msn);
    QFETCH(QString, clients);
    QFETCH(QString, number);
    QFETCH(QString, host);
    QFETCH(QString, address);
    QFETCH(bool, gets);
    testing::TestEnvironment env;
    ColMSNs list;
    // The first entry covers only 9999, which no row calls, so each outcome rests on the Office
    // entry alone.
    list.AddItem({"Other", "9999", "*"});
    list.AddItem({"Office", msn, clients});
    QCOMPARE(list.ClientGetsNotification(number, host, address), gets);
}

void ColMSNsTest::emptyListLetsNobodyThrough()
{
    ColMSNs list;
    QVERIFY(!list.ClientGetsNotification("0301", "pc", "10.0.0.1"));
}

// Names compare without regard to case. Adding OFFICE beside Office throws Error, and removing an
// unknown name or an index past the end changes nothing. Item returns a reference, so setting MSN
// through Item("office") changes the entry that Item(1) reads.
void ColMSNsTest::namesIgnoreCase()
{
    ColMSNs list;
    list.Add("Office");
    QVERIFY_THROWS_EXCEPTION(Error, list.Add("OFFICE"));
    list.Remove("nothing");
    list.Remove(7);
    QCOMPARE(list.Count(), 1);
    list.Item("office").MSN = "0301";
    QCOMPARE(list.Item(1).MSN, "0301");
}

// For an unlisted number FindMSN returns a new entry named after the number, with that number as
// its MSN and the address as its clients. It does not add this entry to the list.
void ColMSNsTest::findMSN()
{
    ColMSNs list;
    list.AddItem({"Office", "0301", "*"});
    QCOMPARE(list.FindMSN("0301", "10.0.0.1").Name, "Office");
    const CMSN unknown = list.FindMSN("0302", "10.0.0.1");
    QCOMPARE(unknown.Name, "0302");
    QCOMPARE(unknown.MSN, "0302");
    QCOMPARE(unknown.Clients, "10.0.0.1");
    QCOMPARE(list.Count(), 1);
}

// Loading an empty store gives one entry named (default), which lets any client hear of any
// number.
void ColMSNsTest::emptyStoreLoadsTheDefaultEntry()
{
    testing::TestEnvironment env;
    ColMSNs list;
    list.Load();
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.Item(1).Name, "(default)");
    QVERIFY(list.ClientGetsNotification("0301", "any", "10.9.8.7"));
    // Held in memory only.
    QCOMPARE(registry::RegEnumKeys(registry::Root::CurrentUser, sectionKeyPath("Options\\MSNs")).size(), 1);
}

void ColMSNsTest::saveReplacesTheStoredList()
{
    testing::TestEnvironment env;
    ColMSNs list;
    list.AddItem({"Office", "0301", "pc1"});
    list.AddItem({"Home", "0302", "*"});
    list.AddItem({"", "0303", "*"});
    list.Save();

    // Between two saves, Office is renamed and Home removed. The second save must replace the
    // stored list, so only Work comes back; the nameless entry does not come back either.
    list.Item("Office").Name = "Work";
    list.Remove("Home");
    list.Save();

    ColMSNs loaded;
    loaded.Load();
    QCOMPARE(loaded.Count(), 1);
    QCOMPARE(loaded.Item(1).Name, "Work");
    QCOMPARE(loaded.Item(1).MSN, "0301");
    QCOMPARE(loaded.Item(1).Clients, "pc1");
}

// A list saved in a language, its default entry under that language's name, still has its
// default entry when the program runs in another language.
void ColMSNsTest::defaultEntryStaysTheDefaultInEveryLanguage()
{
    QFETCH(QString, language);
    testing::TestEnvironment env;
    LocVesk loc;
    installTranslation(loc);
    QVERIFY2(testing::openShippedLanguage(loc, language), qPrintable(loc.sErrDescription()));
    ColMSNs list;
    // Loading the empty store in the chosen language creates the default entry as entry 1. Office
    // is added after it, and both are saved.
    list.Load();
    list.AddItem({"Office", "5551", "*"});
    list.Save();

    // Switching to Native and loading again, the default entry must still be recognised although
    // its name was written in the other language.
    QVERIFY2(testing::openShippedLanguage(loc, "Native"), qPrintable(loc.sErrDescription()));
    ColMSNs loaded;
    loaded.Load();
    QStringList defaults;
    for (const CMSN& entry : loaded.entries()) {
        if (isDefaultEntryName(entry.Name))
            defaults << entry.Name;
    }
    // The one saved under the language's name: Office is no default.
    QCOMPARE(defaults, QStringList{list.Item(1).Name});
}

QTEST_GUILESS_MAIN(ColMSNsTest)
#include "tst_colmsns.moc"
