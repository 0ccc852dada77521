/*
 * Tests how MainOptions writes the options pages to the registry through storeSettings. Values are
 * read back straight from the current-user hive with stored and storedText. storeSettings takes
 * four parts: two flags, a placement callback and an optional ColDevices. The callback runs before
 * the device sections are written, and an exception from it leaves them unwritten. With the first
 * flag false, the call returns false, runs no callback and writes nothing. Each test gets a fresh
 * TestEnvironment from init, and cleanup drops it.
 */
#include "main/engine/MainOptions.h"

#include "main/engine/devices/ColDevices.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QtTest>

using namespace kestrin;

namespace {

QVariant stored(const QString& section, const QString& name)
{
    // Reads the raw value, bypassing the settings layer, so a scrambled value is seen as stored;
    // GetUserSetting is the counterpart that returns it readable.
    return registry::RegGetValue(registry::Root::CurrentUser, sectionKeyPath(section), name);
}

QString storedText(const QString& section, const QString& name)
{
    // A missing value also gives an empty string, so presence has to be checked with
    // stored(...).isValid().
    return stored(section, name).toString();
}

// Options as a user leaves them on the settings pages.
void fill(MainOptions& options)
{
    // Combo entries carry a text, a number and optionally a key; the expected values show which
    // part is stored, e.g. ReverseCountry stores the text "Austria" of index 1, while
    // ReversePlugin stores the key.
    options.cbConnectOnStart.setValue(true);
    options.cmbTrayAction.setCurrentIndex(MainOptions::TrayOpenCallHistory);
    options.txtCountryCode.setValue("49");
    options.cmbDataConnection.addItem("no local data");
    options.cmbDataConnection.addItem("Database");
    // Index 0 of the data connection combo is expected to be stored as DataSource "0".
    options.cmbDataConnection.setCurrentIndex(0);
    options.cbTapiLog.setValue(true);
    options.txtAcceptedNumber.setValue("123;456");
    options.cbAddToCallHist.setValue(true);
    options.cmbReverseCountry.addItem("Germany", 0);
    options.cmbReverseCountry.addItem("Austria", 2);
    options.cmbReverseCountry.setCurrentIndex(1);
    options.cmbReversePlugin.addItem("Second", 0, "Reverse.Second");
    options.cmbReversePlugin.setCurrentIndex(0);
    options.cbPopup.setValue(true);
    options.txtAutoHideSeconds.setValue("15");
    options.slTransparency.setValue(35);
    options.txtPort.setValue("5773");
    options.txtPassword.setValue("s3cret ");
    options.cbKestServer.setValue(true);
    // Only Sms is ticked, so Mail is expected with Enabled "0"; each listed plug-in gets its own
    // section under its key.
    options.lstNotificationPlugins.addItem("Mail", 0, "Notify.Mail");
    options.lstNotificationPlugins.addItem("Sms", 0, "Notify.Sms");
    options.lstNotificationPlugins.setChecked(1, true);
    options.lstConnectionPlugins.addItem("Server", 1001, "Conn.Server");
    options.lstConnectionPlugins.setChecked(0, true);
}

} // namespace

class MainOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_env = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void nothingIsWrittenBeforeTheLoadHasFinished()
    {
        MainOptions options;
        fill(options);
        bool placed = false;
        // With the first flag false, the call fails and neither the per-user options key nor the
        // machine Log value may exist.
        QVERIFY(!options.storeSettings({false, true, [&] { placed = true; }, nullptr}));
        QVERIFY(!placed);
        QVERIFY(!registry::RegKeyExists(registry::Root::CurrentUser, sectionKeyPath("Options")));
        QVERIFY(!registry::RegGetValue(registry::Root::LocalMachine, sectionKeyPath(""), "Log").isValid());
    }

    void everyOptionIsStored()
    {
        MainOptions options;
        fill(options);
        ColDevices devices;
        // Only Line A is expected to get a section under Options\Devices, with Monitor "1" from
        // bMonitor.
        devices.AddPseudoDevice();
        devices.Add(0, "Line A")->bMonitor = true;
        QStringList order;
        // The placement callback runs exactly once during a successful store.
        QVERIFY(options.storeSettings({true, true, [&] { order << "placement"; }, &devices}));
        QCOMPARE(order, QStringList{"placement"});

        // OutgoingDevice is empty because fill adds no entries to cmbOutgoingDevice.
        // Options\Enabled is "1" here with the second flag true, while the calls with it false
        // expect "0". The server section follows cbKestServer and txtPort.
        const QList<std::tuple<QString, QString, QString>> expected{
            {"Options", "ConnectOnStart", "1"},
            {"Options", "HideOnStart", "0"},
            {"Options", "TrayIconAction", "1"},
            {"Options", "CountryCode", "49"},
            {"Options", "DataSource", "0"},
            {"Options", "AcceptedNumber", "123;456"},
            {"Options", "AddToCallHist", "1"},
            {"Options", "OutgoingDevice", ""},
            {"Options", "ReverseLookup", "0"},
            {"Options", "ReversePlugin", "Reverse.Second"},
            {"Options", "ReverseCountry", "Austria"},
            {"Options", "Enabled", "1"},
            {"Options\\Server", "Port", "5773"},
            {"Options\\Server", "Enabled", "1"},
            {"Options", "ShowPopup", "1"},
            {"Options", "AutoHide", "0"},
            {"Options", "AutoHideSeconds", "15"},
            {"Options", "Transparency", "35"},
            {"Options", "HideNotificationOnEndOfCall", "0"},
            {"NotificationPlugins\\Notify.Mail", "Enabled", "0"},
            {"NotificationPlugins\\Notify.Sms", "Enabled", "1"},
            {"ConnectionPlugins\\Conn.Server", "Enabled", "1"},
            {"Options\\Devices\\Line A", "Monitor", "1"},
        };
        // Presence is checked first, so a missing value fails with its section and name instead of
        // comparing equal to an empty expectation.
        for (const auto& [section, name, value] : expected) {
            QVERIFY2(stored(section, name).isValid(), qPrintable(section + "\\" + name));
            QCOMPARE(storedText(section, name), value);
        }
        // cbTapiLog is expected in the machine-wide Log value, not in the user hive.
        QCOMPARE(registry::RegGetValue(registry::Root::LocalMachine, sectionKeyPath(""), "Log").toString(),
                 QString("1"));
        QVERIFY(!registry::RegKeyExists(registry::Root::CurrentUser, sectionKeyPath("Options\\Devices\\foo plugin")));

        // The password is stored scrambled, every character kept.
        QVERIFY(storedText("Options\\Server", "Pass") != "s3cret ");
        // The trailing argument true makes GetUserSetting return the readable text, including the
        // trailing blank.
        QCOMPARE(GetUserSetting("Options\\Server", "Pass", QString(), true).toString(), QString("s3cret "));
    }

    void outgoingDevice_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("value");
        // -1 selects nothing and stores an empty string; a line entry stores its text, a plug-in
        // entry its key.
        QTest::newRow("none") << -1 << "";
        QTest::newRow("line") << 1 << "Line B";
        QTest::newRow("second connection plug-in") << 3 << "Conn.Second";
    }
    void outgoingDevice()
    {
        QFETCH(int, selected);
        QFETCH(QString, value);
        MainOptions options;
        options.cmbOutgoingDevice.addItem("Line A", 0);
        options.cmbOutgoingDevice.addItem("Line B", 2);
        options.cmbOutgoingDevice.addItem("First server", 1001, "Conn.First");
        options.cmbOutgoingDevice.addItem("Second server", 1002, "Conn.Second");
        options.cmbOutgoingDevice.setCurrentIndex(selected);
        // An earlier value is stored first, so each row shows that it is overwritten, even by an
        // empty string.
        SaveUserSetting("Options", "OutgoingDevice", "old");
        QVERIFY(options.storeSettings({true, false, {}, nullptr}));
        QCOMPARE(storedText("Options", "OutgoingDevice"), value);
        QCOMPARE(storedText("Options", "Enabled"), QString("0"));
    }

    void port_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("value");
        // portSetting keeps the leading digits after any blanks and drops what follows; text
        // without leading digits gives "0".
        QTest::newRow("number and a letter") << "5773a" << "5773";
        QTest::newRow("empty") << "" << "0";
        QTest::newRow("no number") << "abc" << "0";
        QTest::newRow("leading blanks") << "  80" << "80";
    }
    void port()
    {
        QFETCH(QString, typed);
        QFETCH(QString, value);
        QCOMPARE(MainOptions::portSetting(typed), value);
    }

    void emptyPasswordIsStoredScrambledEmpty()
    {
        MainOptions options;
        options.cbKestServer.setValue(true);
        // Pass is written even when no password was typed: present, and reading back as empty.
        QVERIFY(options.storeSettings({true, false, {}, nullptr}));
        QVERIFY(stored("Options\\Server", "Pass").isValid());
        QCOMPARE(storedText("Options\\Server", "Pass"), QString());
    }

    void machineLogWithoutRightsStaysUnchanged()
    {
        SaveMachineSetting("", "Log", "0");
        // The registry layer is reopened with this variable set so that the machine hive cannot be
        // written in this test.
        qputenv("KESTRIN_MACHINE_HIVE_READONLY", "1");
        registry::reopenHives();
        MainOptions options;
        options.cbTapiLog.setValue(true);
        // storeSettings still succeeds: the user values are written, the machine Log keeps "0" and
        // no message box appears.
        QVERIFY(options.storeSettings({true, false, {}, nullptr}));
        QCOMPARE(registry::RegGetValue(registry::Root::LocalMachine, sectionKeyPath(""), "Log").toString(),
                 QString("0"));
        QCOMPARE(storedText("Options", "ConnectOnStart"), QString("0"));
        QCOMPARE(m_env->boxes().requests.size(), 0);
    }

    void failureBeforeTheDevicesGoesToTheCaller()
    {
        MainOptions options;
        ColDevices devices;
        devices.Add(0, "Line A");
        // An Error thrown by the placement callback passes out of storeSettings before any device
        // section is written.
        const auto failingPlacement = [] { throw Error(-1, "placement"); };
        QVERIFY_THROWS_EXCEPTION(Error, options.storeSettings({true, false, failingPlacement, &devices}));
        QVERIFY(!registry::RegKeyExists(registry::Root::CurrentUser, sectionKeyPath("Options\\Devices\\Line A")));
        // The store is usable afterwards.
        QVERIFY(options.storeSettings({true, false, {}, &devices}));
        QCOMPARE(storedText("Options\\Devices\\Line A", "Monitor"), QString("0"));
    }

private:
    std::unique_ptr<testing::TestEnvironment> m_env;
};

QTEST_GUILESS_MAIN(MainOptionsTest)
#include "tst_mainoptions.moc"
