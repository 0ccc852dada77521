/*
 * Runs Qt tests on the wizard's core logic. They cover the page path for each mode, generated
 * passwords, the mode and contact source preset from stored settings, and the server-connection
 * switch. They also cover the registry rows that SaveSettings writes over an earlier setup, and
 * which log lines reach the log file. Every test runs inside a TestEnvironment that init creates
 * and cleanup destroys. Tests that touch settings therefore start from the hive that environment
 * provides.
 */
#include "setupwizard/core/GeneratePassword.h"
#include "setupwizard/core/PagePath.h"
#include "setupwizard/core/WizardSettings.h"
#include "UserHiveSnapshot.h"

#include "common/Component.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/devices/CDevice.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

// Registering WizardChoices as a metatype lets saveSettings_data use it as a QTest column and lets
// QFETCH read it back.
Q_DECLARE_METATYPE(kestrin::wizard::WizardChoices)

using namespace kestrin;
using namespace kestrin::wizard;
using kestrin::wizard::testing::changedRows;
using kestrin::wizard::testing::userHiveSnapshot;

namespace {

// This is the registry section of the server connection plug-in. The presets, the switch test, the
// earlier setup and the client rows all read or write it.
const QString ServerConnection = QStringLiteral("ConnectionPlugins\\KestConnectionTapiServer.Connection");

// A hive after an earlier setup: a server password, a country code, a client link.
void writeEarlierSetup()
{
    // Each value here is a baseline. A mode that writes the same text again adds no row. For
    // example, the client choice gives country code 1, which equals this "1", so no CountryCode
    // row is expected.
    SaveUserSetting("Options", "CountryCode", "1");
    SaveUserSetting("Options\\Server", "Pass", "keepme", true);
    SaveUserSetting("Options\\Server", "Enabled", "1");
    SaveUserSetting(ServerConnection, "Server", "oldhost");
    SaveUserSetting(ServerConnection, "Enabled", "0");
    // The fake plug-in starts unticked. Ticking it in the single-machine row shows as "Enabled=1",
    // while leaving it unticked in the plug-in-only row shows nothing.
    SaveUserSetting("ConnectionPlugins\\KestFake.Connection", "Enabled", "0");
}

// Returns a device numbered -1 and a real line. saveSettings checks that the -1 device never gets
// a registry key, and the line's flag shows up as its Monitor row.
QList<std::shared_ptr<CDevice>> searchedDevices(bool line1Monitored)
{
    auto pseudo = std::make_shared<CDevice>(-1, "foo plugin");
    auto line1 = std::make_shared<CDevice>(0, "Line 1");
    line1->bMonitor = line1Monitored;
    return {pseudo, line1};
}

// Returns an empty list when the file cannot be opened, such as when nothing was logged. Lines are
// split on CRLF and empty ones are dropped.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace

class TestWizardCore : public QObject {
    Q_OBJECT
private:
    // Replaced by init before each test function call and dropped by cleanup after it. No settings
    // or log written by one call are seen by the next.
    std::unique_ptr<kestrin::testing::TestEnvironment> m_env;

private slots:
    void init() { m_env = std::make_unique<kestrin::testing::TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void pagePath_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("linesFound");
        QTest::addColumn<QList<int>>("pages");
        // Only the single-machine and server modes list the line page, and only when lines were
        // found. Server adds one page of its own, client swaps the line page for another, and
        // plug-in only skips both.
        QTest::newRow("single, lines") << int(ModeSingleMachine) << true << QList<int>{0, 1, 2, 5, 6, 7, 8};
        QTest::newRow("single, no lines") << int(ModeSingleMachine) << false << QList<int>{0, 1, 5, 6, 7, 8};
        QTest::newRow("server, lines") << int(ModeServer) << true << QList<int>{0, 1, 2, 3, 5, 6, 7, 8};
        QTest::newRow("server, no lines") << int(ModeServer) << false << QList<int>{0, 1, 3, 5, 6, 7, 8};
        QTest::newRow("client") << int(ModeClient) << true << QList<int>{0, 1, 4, 5, 6, 7, 8};
        QTest::newRow("plug-in only") << int(ModePluginOnly) << true << QList<int>{0, 1, 5, 6, 7, 8};
    }
    // Each position names its page and its step; outside the path stands the Welcome page.
    void pagePath()
    {
        QFETCH(int, mode);
        QFETCH(bool, linesFound);
        QFETCH(QList<int>, pages);
        PagePath path;
        // Before a mode is chosen, positions already reports 7 while the path ends at the mode
        // page, so position 2 already reads as Welcome.
        QCOMPARE(path.positions(), 7);
        QCOMPARE(path.pageAt(1), int(PageChooseMode));
        QCOMPARE(path.pageAt(2), int(PageWelcome));

        path.choose(WizardMode(mode), linesFound);
        QCOMPARE(path.pages(), pages);
        QCOMPARE(path.positions(), int(pages.size()));
        for (int position = 0; position < pages.size(); ++position) {
            path.setPosition(position);
            QCOMPARE(path.CurrentPage(), pages.at(position));
            // With the seven pages of "single, lines", position 0 gives "Step 1 of 7" and position
            // 6 gives "Step 7 of 7".
            QCOMPARE(path.stepText(), QString("Step %1 of %2").arg(position + 1).arg(pages.size()));
            QCOMPARE(path.atLastPosition(), pages.at(position) == PageDone);
        }
        // One position past the end falls outside the path.
        path.setPosition(int(pages.size()));
        QCOMPARE(path.CurrentPage(), int(PageWelcome));
    }

    void generatedPasswords()
    {
        const QRegularExpression form("^[0-9A-Za-z]{8}$");
        const QString first = GeneratePassword(8);
        const QString second = GeneratePassword(8);
        QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
        QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
        // Two calls must not give the same text, and a length of 0 gives an empty string and not
        // an error.
        QVERIFY(first != second);
        QCOMPARE(GeneratePassword(0), QString());
    }

    void presets_data()
    {
        QTest::addColumn<QString>("serverEnabled");
        QTest::addColumn<QString>("clientEnabled");
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("contactSource");
        // A null string means the value is not written at all. A stored server switch of "1" beats
        // the client link, and a data source of 7 or -1 falls back to 0.
        QTest::newRow("first run") << QString() << QString() << QString() << int(ModeSingleMachine) << 1;
        QTest::newRow("server wins over the client link") << "1" << "1" << "2" << int(ModeServer) << 2;
        QTest::newRow("client link") << "0" << "1" << "0" << int(ModeClient) << 0;
        QTest::newRow("stored source out of range") << QString() << "0" << "7" << int(ModeSingleMachine) << 0;
        QTest::newRow("negative source") << QString() << QString() << "-1" << int(ModeSingleMachine) << 0;
    }
    void presets()
    {
        QFETCH(QString, serverEnabled);
        QFETCH(QString, clientEnabled);
        QFETCH(QString, dataSource);
        if (!serverEnabled.isNull())
            SaveUserSetting("Options\\Server", "Enabled", serverEnabled);
        if (!clientEnabled.isNull())
            SaveUserSetting(ServerConnection, "Enabled", clientEnabled);
        if (!dataSource.isNull())
            SaveUserSetting("Options", "DataSource", dataSource);
        // QTEST compares with the data column named "mode".
        QTEST(int(presetMode()), "mode");
        QTEST(presetContactSource(), "contactSource");
    }

    void serverPasswordShown()
    {
        // With no stored password a fresh 8-character one is offered. Once one is stored, its
        // unscrambled text is shown instead.
        QVERIFY(QRegularExpression("^[0-9A-Za-z]{8}$").match(serverPasswordToShow()).hasMatch());
        SaveUserSetting("Options\\Server", "Pass", "s3cret", true);
        QCOMPARE(serverPasswordToShow(), QString("s3cret"));
    }

    void serverConnectionSwitch()
    {
        // Client mode turns the server connection plug-in on, and server mode turns it off.
        writeServerConnectionSwitch(ModeClient);
        QCOMPARE(userText(ServerConnection, "Enabled"), QString("1"));
        writeServerConnectionSwitch(ModeServer);
        QCOMPARE(userText(ServerConnection, "Enabled"), QString("0"));
    }

    void saveSettings_data()
    {
        QTest::addColumn<WizardChoices>("choices");
        QTest::addColumn<QStringList>("rows");

        WizardChoices single;
        single.mode = ModeSingleMachine;
        single.contactSource = 1;
        single.devices = searchedDevices(true);
        single.connectionPlugins = {{"KestFake.Connection", true}};
        // CountryCode is missing because this choice leaves the earlier "1" in place.
        // "Options\Server|Enabled" goes from the earlier 1 to 0.
        QTest::newRow("single machine, no reverse plug-in")
            << single
            << QStringList{"ConnectionPlugins\\KestFake.Connection|Enabled=1", "Options\\Devices\\Line 1|Monitor=1",
                           "Options\\Server|Enabled=0", "Options|DataSource=1", "Options|ReverseCountry=",
                           "Options|ReverseLookup=0", "Options|ReversePlugin="};

        WizardChoices server;
        server.mode = ModeServer;
        server.serverPageShown = true;
        server.serverPassword = "Ab3dE6gH";
        server.contactSource = 0;
        server.reverse = {false, "Germany", "KestDasOertliche.CLookUp", 49};
        server.devices = searchedDevices(false);
        // The lookup is off, yet country and plug-in are still written, and code 49 replaces the
        // earlier 1. Server Enabled stays at its earlier 1, so it gives no row, and Pass is
        // written because serverPageShown is set.
        QTest::newRow("server, reverse switch off keeps country and plug-in")
            << server
            << QStringList{"Options\\Devices\\Line 1|Monitor=0", "Options\\Server|Pass=Ab3dE6gH",
                           "Options|CountryCode=49", "Options|DataSource=0", "Options|ReverseCountry=Germany",
                           "Options|ReverseLookup=0", "Options|ReversePlugin=KestDasOertliche.CLookUp"};

        WizardChoices client;
        client.mode = ModeClient;
        client.clientServer = "callhost";
        client.clientPassword = "pw 1";
        client.contactSource = 2;
        client.reverse = {true, "USA", "KestVerizonWeb.CLookUp", 1};
        // Enabled goes from 0 to 1 and the server goes from oldhost to callhost. Country code 1
        // equals the earlier value, and no devices means no device rows.
        QTest::newRow("client")
            << client
            << QStringList{ServerConnection + "|Enabled=1", ServerConnection + "|Password=pw 1",
                           ServerConnection + "|Server=callhost", "Options\\Server|Enabled=0",
                           "Options|DataSource=2", "Options|ReverseCountry=USA", "Options|ReverseLookup=1",
                           "Options|ReversePlugin=KestVerizonWeb.CLookUp"};

        WizardChoices pluginOnly;
        pluginOnly.mode = ModePluginOnly;
        pluginOnly.contactSource = 1;
        pluginOnly.connectionPlugins = {{"KestFake.Connection", false}, {"Kest.Other", true}};
        const QStringList pluginOnlyRows{"ConnectionPlugins\\Kest.Other|Enabled=1", "Options\\Server|Enabled=0",
                                         "Options|DataSource=1", "Options|ReverseCountry=",
                                         "Options|ReverseLookup=0", "Options|ReversePlugin="};
        // The fake plug-in stays unticked as before, so only the new Kest.Other row appears.
        QTest::newRow("plug-in only") << pluginOnly << pluginOnlyRows;

        pluginOnly.devices = searchedDevices(true);
        // The same choices plus a line search also write the line's Monitor row, even in
        // plug-in-only mode.
        QTest::newRow("plug-in only after a line search")
            << pluginOnly << QStringList(pluginOnlyRows) + QStringList{"Options\\Devices\\Line 1|Monitor=1"};
    }
    // The rows each mode writes over an earlier setup, and nothing else: a password and a
    // country code of that setup survive where this run has none to give.
    void saveSettings()
    {
        QFETCH(WizardChoices, choices);
        QFETCH(QStringList, rows);
        writeEarlierSetup();
        // The snapshot is taken after the earlier setup, so only what SaveSettings writes counts
        // as changed.
        const auto before = userHiveSnapshot();

        QVERIFY(SaveSettings(choices));

        QStringList changed = changedRows(before, userHiveSnapshot());
        // Of a device, Monitor speaks for the values the device record writes.
        changed.removeIf([](const QString& row) {
            return row.startsWith("Options\\Devices\\") && !row.contains("|Monitor=");
        });
        rows.sort();
        QCOMPARE(changed, rows);
        // The -1 device is never given a key.
        QVERIFY(!registry::RegKeyExists(registry::Root::CurrentUser, sectionKeyPath("Options\\Devices\\foo plugin")));
        const QString storedPass = userText("Options\\Server", "Pass");
        // The stored password must differ from its unscrambled text, which shows it is kept
        // scrambled whether it came from the earlier setup or from this run.
        QVERIFY(storedPass != UnscrambleSettingValue(storedPass));
    }

    void logLines_data()
    {
        QTest::addColumn<bool>("log");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QStringList>("written");
        // LogStr writes only in log mode, and it writes the CRLF in its text as " | ". DoLogStr
        // writes in either mode.
        QTest::newRow("both off") << false << false << QStringList{};
        QTest::newRow("Debug only") << false << true << QStringList{"DoLogStr"};
        QTest::newRow("Log only") << true << false << QStringList{"LogStr a | b", "DoLogStr"};
        QTest::newRow("both on") << true << true << QStringList{"LogStr a | b", "DoLogStr"};
    }
    void logLines()
    {
        QFETCH(bool, log);
        QFETCH(bool, debug);
        QFETCH(QStringList, written);
        component().logMode = log;
        component().debugMode = debug;
        LogStr("LogStr a\r\nb");
        DoLogStr("DoLogStr");
        // Both flags are switched off again before the file is read.
        component().logMode = component().debugMode = false;

        QStringList texts;
        for (const QString& line : fileLines(GetLogfilename()))
            texts << line.section(": ", 1);
        QCOMPARE(texts, written);
    }
};


QTEST_GUILESS_MAIN(TestWizardCore)
#include "tst_wizardcore.moc"
