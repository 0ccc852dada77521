/*
 * Tests how the main form hosts plug-ins: listed connection plug-ins become numbered devices,
 * notification plug-ins set the feature tags and feed the incoming-call path, the host interface
 * answers plug-in queries, and teardown releases plug-ins while the host still lives. Most tests
 * list plug-ins as current-user settings with listPlugin, then build an Engine whose factories
 * create stub plug-ins that write into one journal, and call load, which runs Form_Load. init
 * wipes the program's current-user settings before each test, so every listing starts empty. One
 * TestEnvironment serves the whole run. The last test uses no factories and loads a real module
 * registered in the local-machine hive.
 */
#include "main/engine/MainForm.h"
#include "main/engine/MainFormView.h"
#include "main/engine/testsupport/FakeMainFormView.h"

#include "common/Settings.h"
#include "common/testsupport/StubPlugins.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"
#include "sdk/host/ComponentRegistration.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

using namespace kestrin;
using registry::Root;

namespace {

// Plug-ins that write what happens to them into one journal. Each logs through the host it was
// given while being released, as real plug-ins may.
class JournalConnection : public testing::StubConnectionPlugin {
public:
    // Holds the journal by reference, so the journal must outlive the plug-in; Engine declares
    // journal before form, so the journal is destroyed after the form.
    JournalConnection(QString progId, QStringList& journal)
        : m_progId(std::move(progId))
        , m_journal(journal)
    {
        connected = false;
    }
    ~JournalConnection() override
    {
        // The host is reached through the events object, so that object must still exist when the
        // plug-in is released; with no events set, the journal notes "no host" and nothing goes to
        // the main log.
        sdk::IKestrinHost* host = events ? events->HostForm() : nullptr;
        m_journal << m_progId + (host ? " released, host set" : " released, no host");
        if (host)
            (void)host->DoLogStr(m_progId + " released");
    }

private:
    QString m_progId;
    QStringList& m_journal;
};

class JournalNotification : public testing::StubNotificationPlugin {
public:
    JournalNotification(QString progId, QStringList& journal)
        : m_progId(std::move(progId))
        , m_journal(journal)
    {
    }
    ~JournalNotification() override
    {
        m_journal << m_progId + " released";
        if (m_host)
            (void)m_host->DoLogStr(m_progId + " released");
    }
    // Keeps the host given at Init so the destructor can log through it; a plug-in never
    // initialised only writes to the journal.
    sdk::PluginResult<bool> Init(sdk::IKestrinHost* Host) noexcept override
    {
        m_host = Host;
        return true;
    }
    // The features named in the plug-in's user value Features ("|"-separated).
    sdk::PluginResult<bool> HandlesFeature(const QString& Feature) noexcept override
    {
        // Reads the setting on every call, so a test must save Features before the Engine loads;
        // an empty value splits into one empty entry, which matches only an empty feature name.
        return userText("NotificationPlugins\\" + m_progId, "Features").split('|').contains(Feature);
    }

private:
    QString m_progId;
    QStringList& m_journal;
    sdk::IKestrinHost* m_host = nullptr;
};

class JournalReverse : public testing::StubReversePlugin {
public:
    JournalReverse(QString progId, QStringList& journal)
        : m_progId(std::move(progId))
        , m_journal(journal)
    {
    }
    // Logs nothing through a host, which is why teardownOrder finds no main-log line for R.One.
    ~JournalReverse() override { m_journal << m_progId + " released"; }

private:
    QString m_progId;
    QStringList& m_journal;
};

// A window that records the hooks the plug-in hosting runs.
class RecordingView : public testing::FakeMainFormView {
public:
    void cbReverseLookup_Click() override { hooks << "cbReverseLookup_Click"; }
    void enableConnectionPluginButtons(bool enabled) override
    {
        hooks << QString("enableConnectionPluginButtons %1").arg(enabled);
    }
    void lstNotificationPlugins_Click() override { hooks << "lstNotificationPlugins_Click"; }
    // Returns null even with a view set, so OwnerWindow through the host yields no window either
    // way; the hook entry only shows that the view was asked.
    QWidget* ownerWindow() override
    {
        hooks << "ownerWindow";
        return nullptr;
    }

    QStringList hooks;
};

// Marks the plug-in as enabled under section\progId in the current user's settings; Form_Load
// reads these listings, so call this before the Engine is built.
void listPlugin(const QString& section, const QString& progId, const QString& name)
{
    SaveUserSetting(section + '\\' + progId, "Name", name);
    SaveUserSetting(section + '\\' + progId, "Enabled", "1");
}

// The engine on the virtual lines with plug-ins made by the test; a connection plug-in's
// ProgID without ".Conn" cannot be created.
struct Engine {
    // Members are built in declaration order and destroyed in reverse: control needs tapi first,
    // and form, declared last, goes first, so journal and view are still alive while its plug-ins
    // are released.
    telephony::VirtualTapiProvider tapi;
    telephony::VirtualPhoneControl control{tapi};
    QStringList journal;
    RecordingView view;
    std::unique_ptr<MainForm> form = std::make_unique<MainForm>(tapi, QStringList());

    Engine()
    {
        SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
        PluginFactories factories;
        // Only ProgIDs ending in .Conn succeed; any other fails with ErrCannotCreateObject, which
        // Form_Load logs as "Unable to load plugin" and skips, as connectionPluginsBecomeDevices
        // checks with Gone.
        factories.createConnectionPlugin =
            [this](const QString& progId) -> sdk::PluginResult<std::unique_ptr<sdk::IKestrinConnectionPlugin>> {
            if (!progId.endsWith(".Conn"))
                return sdk::PluginError{sdk::ErrCannotCreateObject, "ActiveX component can't create object", progId};
            return std::unique_ptr<sdk::IKestrinConnectionPlugin>(std::make_unique<JournalConnection>(progId, journal));
        };
        // The notification and reverse factories succeed for every ProgID.
        factories.createNotificationPlugin = [this](const QString& progId) {
            return sdk::PluginResult<std::unique_ptr<sdk::IKestrinNotificationPlugin>>(
                std::make_unique<JournalNotification>(progId, journal));
        };
        factories.createReversePlugin = [this](const QString& progId) {
            return sdk::PluginResult<std::unique_ptr<sdk::IKestrinReversePlugin>>(
                std::make_unique<JournalReverse>(progId, journal));
        };
        // Must happen before load calls Form_Load, which creates each listed plug-in through these
        // factories.
        form->setPluginFactories(std::move(factories));
    }

    MainForm& load(bool withView = true)
    {
        // Without a view, members that need the window answer without one; hostMembers loads this
        // way, so OwnerWindow gives null there.
        if (withView)
            form->setView(&view);
        form->Form_Load();
        return *form;
    }
};

} // namespace

class PluginHostingTest : public QObject {
    Q_OBJECT
private:
    // One world for the whole run: a module opens its own hive connections once.
    std::unique_ptr<testing::TestEnvironment> m_env;

private slots:
    void initTestCase() { m_env = std::make_unique<testing::TestEnvironment>(); }
    void init()
    {
        // Deleting the program key under the current user drops every plug-in listing and setting
        // an earlier test wrote; the recorded message boxes are cleared for the same reason.
        registry::hive(Root::CurrentUser).deleteTree(ProgramKey);
        m_env->boxes().requests.clear();
    }
    void cleanupTestCase() { m_env.reset(); }

    void connectionPluginsBecomeDevices()
    {
        listPlugin("ConnectionPlugins", "A.Conn", "Alpha");
        listPlugin("ConnectionPlugins", "Gone", "Not there");
        listPlugin("ConnectionPlugins", "B.Conn", "Beta");
        // The listing order A.Conn, Gone, B.Conn is the order in which Form_Load tries to create
        // the plug-ins.
        Engine engine;
        MainForm& form = engine.load();

        // The plug-in that could not be created takes no position: ids and entries stay aligned.
        QCOMPARE(form.colConnectionPlugins().Count(), 2);
        // With no connection plug-ins the outgoing list holds 2 entries; the two created plug-ins
        // follow at positions 2 and 3 with ids 1001 and 1002 in listing order.
        const OptionList& outgoing = form.options().cmbOutgoingDevice;
        QCOMPARE(outgoing.count(), 4);
        QCOMPARE(outgoing.itemData(2), 1001);
        QCOMPARE(outgoing.itemData(3), 1002);

        CallRecordContext& services = form.callRecords();
        QCOMPARE(services.deviceName(1001), QString("Alpha"));
        QCOMPARE(services.deviceName(1002), QString("Beta"));
        // Ids 1000 and 1003 lie just outside the plug-in range and have no name, while id 1 still
        // names a virtual line.
        QCOMPARE(services.deviceName(1000), QString());
        QCOMPARE(services.deviceName(1003), QString());
        QCOMPARE(services.deviceName(1), QString("Virtual Line 2"));
        QCOMPARE(form.connectionPluginOf(1002).ComKey, QString("B.Conn"));
        // An id with no plug-in gives an entry with no connection object instead of failing.
        QVERIFY(!form.connectionPluginOf(1003).objConnection);

        // A call reported by the second plug-in is stored under its name.
        const auto call = form.colCalls().Add(7);
        // The call is stored with the name of the device in lDeviceID, so its CalledDevice column
        // reads Beta; the newest row is read by sorting CallID downward.
        call->lDeviceID = 1002;
        call->setCallerID("0301234");
        call->setIsConnected(true);
        call->SaveCall();
        QSqlQuery row(form.gCallsConnection().database());
        QVERIFY(row.exec("SELECT CalledDevice FROM Calls ORDER BY CallID DESC") && row.next());
        QCOMPARE(row.value(0).toString(), QString("Beta"));

        QVERIFY(engine.view.hooks.contains("enableConnectionPluginButtons 1"));
        // The failed creation is logged exactly once, with the ProgID right after the opening
        // quote.
        QCOMPARE(form.mainLog().model()->lines().filter("Unable to load plugin \"Gone: ").size(), 1);
    }

    void noConnectionPluginLeavesTheButtonsDisabled()
    {
        Engine engine;
        engine.load();
        QVERIFY(engine.view.hooks.contains("enableConnectionPluginButtons 0"));
        // Only the 2 entries remain that plug-in devices would be appended to.
        QCOMPARE(engine.form->options().cmbOutgoingDevice.count(), 2);
    }

    void notificationPluginsServeThePipelines_data()
    {
        QTest::addColumn<QString>("features");
        QTest::addColumn<QString>("dataConnectionTag");
        QTest::addColumn<QString>("editContactsTag");
        // Each row names the features N.One claims; a tag reads "1" when a listed plug-in handles
        // that feature and stays empty otherwise.
        QTest::newRow("none") << "" << "" << "";
        QTest::newRow("edit contacts") << "EditContacts" << "" << "1";
        QTest::newRow("both") << "DataConnection|EditContacts" << "1" << "1";
    }

    void notificationPluginsServeThePipelines()
    {
        QFETCH(QString, features);
        listPlugin("NotificationPlugins", "N.One", "Notes");
        // Saved after listPlugin and before the Engine, since HandlesFeature reads it at load.
        SaveUserSetting("NotificationPlugins\\N.One", "Features", features);
        Engine engine;
        MainForm& form = engine.load();

        QTEST(form.options().btnDataConnectionTag.value(), "dataConnectionTag");
        QTEST(form.options().btnEditContactsTag.value(), "editContactsTag");
        // Form_Load runs the list click exactly once after filling the list.
        QCOMPARE(engine.view.hooks.filter("lstNotificationPlugins_Click").size(), 1);
        // The cast reaches the list the incoming-call path uses; it must hold the very object the
        // form lists under the ProgID N.One.
        const ColNotificationPlugins& served = static_cast<IncomingCallHost&>(form).colNotificationPlugins();
        QCOMPARE(served.Count(), 1);
        QCOMPARE(served.Item(1), form.colNotificationPlugins().Item("N.One"));
    }

    void hostMembers_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("currentCall");
        QTest::addColumn<QString>("answer");

        // Without a current call these three members fail with error number 91 instead of
        // returning a default.
        QTest::newRow("CurrentCallDBID, no call") << "CurrentCallDBID" << false << "error 91";
        QTest::newRow("OriginalCallerID, no call") << "OriginalCallerID" << false << "error 91";
        QTest::newRow("OriginalCalledID, no call") << "OriginalCalledID" << false << "error 91";
        QTest::newRow("CurrentCallDBID") << "CurrentCallDBID" << true << "12";
        QTest::newRow("OriginalCallerID") << "OriginalCallerID" << true << "0301234";
        QTest::newRow("OriginalCalledID") << "OriginalCalledID" << true << "5551";
        // The text is CallID|DBCallID|lDeviceID|CallerID|CalledID|CallerName and then the call
        // count; the count stays 2 for unknown ids too, so a lookup adds no call.
        QTest::newRow("GetCallByID of a live call") << "GetCallByID 7" << true << "7|12|1001|0301234|5551|Ann, calls 2";
        QTest::newRow("GetCallByID of no call") << "GetCallByID 8" << true << "|0|0|||, calls 2";
        // Id 0 is a key of its own, not the first call.
        QTest::newRow("GetCallByID 0") << "GetCallByID 0" << true << "|0|0|||, calls 2";
        // Both %s placeholders come back empty.
        QTest::newRow("getTranslation fills four") << "getTranslation" << false << "Call from  to ";
        QTest::newRow("txtAcceptedNumber") << "txtAcceptedNumber" << false << "5551;5552";
        QTest::newRow("objLocVesk, none installed") << "objLocVesk" << false << "LocVesk";
        QTest::newRow("cbReverseLookup") << "cbReverseLookup" << false << "1";
        QTest::newRow("Active") << "Active" << false << "0";
        QTest::newRow("OwnerWindow, no window") << "OwnerWindow" << false << "null";
        // These two members are not served by the host and report error number 438.
        QTest::newRow("RefreshGrid") << "RefreshGrid" << false << "error 438";
        QTest::newRow("mnuImportWAB_Click") << "mnuImportWAB_Click" << false << "error 438";
    }

    void hostMembers()
    {
        QFETCH(QString, member);
        QFETCH(bool, currentCall);
        Engine engine;
        MainForm& form = engine.load(false);
        form.options().txtAcceptedNumber.setValue("5551;5552");
        form.options().cbReverseLookup.setValue(true);
        // A second call that is never made current, so counts read 2 when the current call is
        // added.
        form.colCalls().Add(65537);
        if (currentCall) {
            const auto call = form.colCalls().Add(7);
            call->DBCallID = 12;
            call->lDeviceID = 1001;
            call->OriginalCallerID = "0301234";
            call->OriginalCalledID = "5551";
            call->setCallerID("0301234");
            call->setCalledID("5551");
            call->CallerName = "Ann";
            // Only the call set here is what the Current and Original members answer for.
            form.setCurrentCall(call);
        }

        // Members are called through the plug-in interface, as a plug-in would call them; each
        // result becomes its formatted value, or "error N" taken from its PluginError.
        sdk::IKestrinHost& host = form;
        const auto error = [](const sdk::PluginError& failure) { return QString("error %1").arg(failure.number); };
        const auto text = [&error](const auto& result, auto&& format) {
            return result ? format(result.value()) : error(result.error());
        };
        const auto status = [&error](const sdk::PluginResult<void>& result) {
            return result ? QString("ok") : error(result.error());
        };
        // Converting through QVariant lets numbers, bools and strings all compare as text, so true
        // reads "1".
        const auto plain = [](const auto& value) { return QVariant::fromValue(value).toString(); };
        const auto call = [&form](const sdk::PluginCall& copy) {
            return QString("%1|%2|%3|%4|%5|%6, calls %7")
                .arg(copy.CallID)
                .arg(copy.DBCallID)
                .arg(copy.lDeviceID)
                .arg(copy.CallerID, copy.CalledID, copy.CallerName)
                .arg(form.colCalls().Count());
        };
        QString answer;
        if (member == "CurrentCallDBID")
            answer = text(host.CurrentCallDBID(), plain);
        else if (member == "OriginalCallerID")
            answer = text(host.OriginalCallerID(), plain);
        else if (member == "OriginalCalledID")
            answer = text(host.OriginalCalledID(), plain);
        else if (member.startsWith("GetCallByID "))
            answer = text(host.GetCallByID(member.section(' ', 1).toInt()), call);
        else if (member == "getTranslation")
            answer = text(host.getTranslation("Call from %s to %s"), plain);
        else if (member == "objLocVesk")
            answer = text(host.objLocVesk(), [](const sdk::HostLocalization& loc) { return loc.sLanguageTableName; });
        else if (member == "txtAcceptedNumber")
            answer = text(host.txtAcceptedNumber(), plain);
        else if (member == "cbReverseLookup")
            answer = text(host.cbReverseLookup(), plain);
        else if (member == "Active")
            answer = text(host.Active(), [](bool active) { return QString::number(active); });
        else if (member == "OwnerWindow")
            answer = text(host.OwnerWindow(), [](QWidget* window) { return QString(window ? "window" : "null"); });
        else if (member == "RefreshGrid")
            answer = status(host.RefreshGrid());
        else if (member == "mnuImportWAB_Click")
            answer = status(host.mnuImportWAB_Click());
        QTEST(answer, "answer");
    }

    void settingReverseLookupRunsTheClick()
    {
        Engine engine;
        MainForm& form = engine.load();
        // Drops the hooks Form_Load ran, leaving only those of the calls below.
        engine.view.hooks.clear();
        sdk::IKestrinHost& host = form;

        // Every set runs the view's click hook, whether the value goes on or off; the value reads
        // back as 1 through the host and as false through the options.
        QVERIFY(host.setCbReverseLookup(1).ok());
        QCOMPARE(host.cbReverseLookup().value(), 1);
        QVERIFY(host.setCbReverseLookup(0).ok());
        QCOMPARE(form.options().cbReverseLookup.value(), false);
        QVERIFY(host.OwnerWindow().ok());
        // Exactly two clicks and one window request, in call order.
        QCOMPARE(engine.view.hooks, (QStringList{"cbReverseLookup_Click", "cbReverseLookup_Click", "ownerWindow"}));
    }

    // Plug-ins go before the event object they report through, and that before the host: a
    // plug-in logging while being released reaches a live host.
    void teardownOrder()
    {
        listPlugin("ConnectionPlugins", "A.Conn", "Alpha");
        listPlugin("NotificationPlugins", "N.One", "Notes");
        SaveUserSetting("ReversePlugins\\Germany", "R.One", "Eins");
        Engine engine;
        engine.load();
        // The reverse plug-in is listed as a value under the ReversePlugins\Germany key, not as a
        // key of its own.
        QCOMPARE(engine.form->reversePlugins()->Count(), 1);
        QStringList logged;
        QObject::connect(&engine.form->mainLog(), &MainLog::lineLogged,
                         [&logged](const QString& line) { logged << line.section(": ", 1); });
        // Cleared so only the releases during teardown remain.
        engine.journal.clear();

        // Resets only the form, so journal, logged and the view outlive it while plug-ins are
        // released.
        engine.form.reset();
        // The connection plug-in still finds its host through the events object, and the three
        // kinds are released in this order.
        QCOMPARE(engine.journal, (QStringList{"A.Conn released, host set", "N.One released", "R.One released"}));
        QCOMPARE(logged, (QStringList{"A.Conn released", "N.One released"}));
    }

    void moduleLoggingFromItsDestructorMeetsALiveHost()
    {
        // Registers the fake module's library file under its ProgID in the local-machine hive;
        // canonicalFilePath gives an absolute path, or an empty one if the file is absent.
        registry::RegSetText(Root::LocalMachine, sdk::registrationKey("KestFake.Connection"), sdk::LibraryValueName,
                             QFileInfo(KESTFAKE_MODULE).canonicalFilePath());
        listPlugin("ConnectionPlugins", "KestFake.Connection", "Fake");
        telephony::VirtualTapiProvider tapi;
        // No factories and no view are set, so Form_Load loads the module itself.
        auto form = std::make_unique<MainForm>(tapi, QStringList());
        form->Form_Load();
        QCOMPARE(form->colConnectionPlugins().Count(), 1);
        QStringList logged;
        QObject::connect(&form->mainLog(), &MainLog::lineLogged,
                         [&logged](const QString& line) { logged << line.section(": ", 1); });

        form.reset();
        // The module's destructor logged through the host during the form's destruction, and the
        // line reached the main log.
        QCOMPARE(logged, QStringList{"KestFake.Connection released"});
    }
};

QTEST_GUILESS_MAIN(PluginHostingTest)
#include "tst_pluginhosting.moc"
