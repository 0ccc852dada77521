/*
 * Tests the connection and notification plug-in loaders and their collections against real modules
 * registered in a private registry hive. One TestEnvironment lasts the whole run. init wipes the
 * user's program key, the machine InterfaceVersion, the recorded message boxes and the fake
 * module's answers, so each test lists its own plug-ins through user settings. fakeControl reaches
 * the fake module's state in the loaded copy, so a test can script Init answers and failures
 * before loading and count live instances afterwards. ConnectionLists bundles everything
 * LoadConnectionPluginList fills and checks that the option lists stay aligned with the
 * collection.
 */
#include "main/engine/plugins/PluginLoaders.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/LocVesk.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/devices/OptionFields.h"
#include "platform/registry/Registry.h"
#include "sdk/host/ComponentRegistration.h"
#include "sdk/tests/fakeplugin/FakePluginControl.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <dlfcn.h>
#include <sys/stat.h>

using namespace kestrin;
using kestrin::registry::Root;

namespace {

// canonicalFilePath resolves symlinks and returns an empty string for a path that does not exist,
// so the registered library and the dlopen path name the same file.
QString canonical(const char* path)
{
    return QFileInfo(QString::fromUtf8(path)).canonicalFilePath();
}

// Writes the library path under the ProgID's registration key in the machine hive, which is the
// registration the loaders create components from.
void registerClass(const QString& progId, const QString& library)
{
    registry::RegSetText(Root::LocalMachine, sdk::registrationKey(progId), sdk::LibraryValueName, library);
}

// The control of the very module the host loads: dlopen of the same path gives the same copy.
sdk::fake::FakePluginControl& fakeControl()
{
    // dlopen of an already loaded path returns that module, so the control seen here is the one
    // the plug-ins use. RTLD_NODELETE keeps the module mapped, and its counters and answers with
    // it, even after the host releases every instance.
    void* module = ::dlopen(QFile::encodeName(canonical(KESTFAKE_MODULE)).constData(), RTLD_NOW | RTLD_NODELETE);
    Q_ASSERT(module);
    auto control = reinterpret_cast<sdk::fake::ControlFunction>(::dlsym(module, sdk::fake::ControlEntry));
    Q_ASSERT(control);
    return *control();
}

// A plug-in's key: its values, "" for those not written.
void listPlugin(const QString& section, const QString& progId, const QString& name, const QString& enabled = "1",
                const QString& interfaceVersion = {})
{
    const QString key = section + '\\' + progId;
    SaveUserSetting(key, "Name", name);
    SaveUserSetting(key, "Enabled", enabled);
    // A null version writes no value at all, which the "both missing" row needs. The default {} is
    // null.
    if (!interfaceVersion.isNull())
        SaveUserSetting(key, "InterfaceVersion", interfaceVersion);
}

// Keeps every line a plug-in logs through the host so tests can look for them.
class RecordingHost : public sdk::KestrinHostBase {
public:
    sdk::PluginResult<void> DoLogStr(const QString& sLogText) noexcept override
    {
        lines << sLogText;
        return {};
    }
    QStringList lines;
};

// Turns each connection event into one line of text, so a whole sequence can be compared with a
// single QStringList.
class RecordingSink : public sdk::ConnectionEventSink {
public:
    void evtCallAnswered(const QString& key, qint32 id) noexcept override
    {
        events << QString("answered %1 %2").arg(key).arg(id);
    }
    void evtCallDisconnected(const QString& key, qint32 id) noexcept override
    {
        events << QString("disconnected %1 %2").arg(key).arg(id);
    }
    void evtConnected(const QString& key) noexcept override { events << "connected " + key; }
    void evtDisconnected(const QString& key) noexcept override
    {
        events << "lost " + key;
        // onLost runs inside the raise, so a test can stop the plug-in from within its own event
        // delivery.
        if (onLost)
            onLost();
    }
    void evtIncomingCall(const QString& key, qint32 id, const QString& callerId, const QString& callerName,
                         const QString&, const QString&, const QString& calledId, const QString&) noexcept override
    {
        // The %3, %4 and %5 slots take callerId, calledId and callerName in that order. For
        // example, key K, id 7, caller 0301234, called 5551 and name Anna Example give "incoming K
        // 7 0301234 5551 [Anna Example]".
        events << QString("incoming %1 %2 %3 %4 [%5]").arg(key).arg(id).arg(callerId, calledId, callerName);
    }
    void evtOutgoingCall(const QString& key, qint32 id, const QString& callerId, const QString&, const QString&,
                         const QString& calledId, const QString&, const QString&, const QString&) noexcept override
    {
        events << QString("outgoing %1 %2 %3 %4").arg(key).arg(id).arg(callerId, calledId);
    }
    QStringList events;
    std::function<void()> onLost;
};

// What the connection loader fills, with one telephone line already in the outgoing list.
// Plug-ins go first, before the event object and the host they may log through.
struct ConnectionLists {
    RecordingHost host;
    sdk::KestConnEventObject events;
    QStringList log;
    OptionList lst{true};
    OptionList outgoing;
    ColConnectionPlugins plugins;

    ConnectionLists()
    {
        // Row 0 of the outgoing list is this line, so each plug-in sits one row lower there than
        // in lst.
        outgoing.addItem("Line 1", 0);
        // Lets plug-ins log through the event object and into host.lines.
        events.setHostForm(&host);
    }
    ConnectionPluginLoad load()
    {
        // The logger captures this, so the returned load must not outlive these lists.
        return {plugins, lst, &outgoing, &events, [this](const QString& line) { log << line; }};
    }
    // Entry k-1 of both lists is holder k, with its device id as item data.
    void verifyAligned() const
    {
        // For example, with two holders lst has 2 rows and outgoing has 3. Holder 2 is at lst row
        // 1 and outgoing row 2, with device id 1002, since the first holder gets 1001.
        QCOMPARE(lst.count(), int(plugins.Count()));
        QCOMPARE(outgoing.count(), int(plugins.Count()) + 1);
        for (qsizetype position = 1; position <= plugins.Count(); ++position) {
            const auto holder = plugins.Item(position);
            const int row = int(position) - 1;
            QCOMPARE(holder->lDeviceID, FirstPluginDeviceId + position);
            QCOMPARE(lst.progId(row), holder->ComKey);
            QCOMPARE(lst.text(row), holder->Name);
            QCOMPARE(lst.itemData(row), holder->lDeviceID);
            QCOMPARE(outgoing.progId(row + 1), holder->ComKey);
            QCOMPARE(outgoing.itemData(row + 1), holder->lDeviceID);
        }
    }
};

} // namespace

class TestPluginLoaders : public QObject {
    Q_OBJECT
private:
    // One world for the whole run: a module opens its own hive connections once.
    std::unique_ptr<testing::TestEnvironment> m_env;

private slots:
    // KestGone points at a file that does not exist, to test a module that cannot be loaded. The
    // other ProgIDs resolve to the fake or test module.
    void initTestCase()
    {
        m_env = std::make_unique<testing::TestEnvironment>();
        registerClass("KestFake.Connection", canonical(KESTFAKE_MODULE));
        registerClass("KestFake.Notification", canonical(KESTFAKE_MODULE));
        registerClass("KestFake.CLookUp", canonical(KESTFAKE_MODULE));
        registerClass("KestTest.Connection", canonical(KESTTEST_MODULE));
        registerClass("KestTest.Notification", canonical(KESTTEST_MODULE));
        registerClass("KestGone.Connection", "/nonexistent/KestGone.so");
    }
    void init()
    {
        registry::hive(Root::CurrentUser).deleteTree(ProgramKey);
        registry::hive(Root::LocalMachine).deleteValue(ProgramKey, "InterfaceVersion");
        m_env->boxes().requests.clear();
        fakeControl().reset();
    }
    // Tears the environment down only after every test has run.
    void cleanupTestCase() { m_env.reset(); }

    // ProgID lookups ignore letter case, and positions count from 1. For connections, a missing
    // position or key gives null, a duplicate Add gives null plus one message box, and Remove of
    // an unknown key or position does nothing. Notifications throw Error for a duplicate Add or a
    // missing item, but removing an unknown key is still silent.
    void collections()
    {
        ColConnectionPlugins connections;
        // A null plug-in is accepted, and device ids follow add order from 1001.
        QCOMPARE(connections.Add("Kest.A", nullptr)->lDeviceID, 1001);
        QCOMPARE(connections.Add("Kest.B", nullptr)->lDeviceID, 1002);
        QCOMPARE(connections.Item("KEST.b")->ComKey, QString("Kest.B"));
        QCOMPARE(connections.Item(1)->ComKey, QString("Kest.A"));
        QVERIFY(!connections.Item(3) && !connections.Item(0) && !connections.Item("Kest.C"));

        // A ProgID held already: reported, nothing added, no holder to list.
        QVERIFY(!connections.Add("kest.a", nullptr));
        QCOMPARE(connections.Count(), 2);
        QCOMPARE(m_env->boxes().requests.size(), 1);

        connections.Remove("Kest.C");
        connections.Remove(7);
        connections.Remove("kest.A");
        QCOMPARE(connections.Count(), 1);
        QCOMPARE(connections.Item(1)->ComKey, QString("Kest.B"));

        ColNotificationPlugins notifications;
        notifications.Add("Kest.N", nullptr);
        QVERIFY_THROWS_EXCEPTION(Error, notifications.Add("KEST.N", nullptr));
        QVERIFY_THROWS_EXCEPTION(Error, notifications.Item(2));
        QVERIFY_THROWS_EXCEPTION(Error, notifications.Item("Kest.M"));
        notifications.Remove("Kest.M");
        QCOMPARE(notifications.Item("kest.n")->ComKey, QString("Kest.N"));
    }

    // The rows show what counts as a match: "2.0" and "2abc" load against a machine version of
    // "2", but "3" does not. A ProgID starting with "_" is skipped before any "Loading" line.
    void versionTest_data()
    {
        QTest::addColumn<QString>("machineVersion");
        QTest::addColumn<QString>("pluginVersion");
        QTest::addColumn<QString>("progId");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("both missing") << QString() << QString() << "KestFake.Connection" << true;
        QTest::newRow("2 and 2.0") << "2" << "2.0" << "KestFake.Connection" << true;
        QTest::newRow("2 and 3") << "2" << "3" << "KestFake.Connection" << false;
        QTest::newRow("2 and 2abc") << "2" << "2abc" << "KestFake.Connection" << true;
        QTest::newRow("name with _") << QString() << QString() << "_KestFake.Connection" << false;
    }
    void versionTest()
    {
        QFETCH(QString, machineVersion);
        QFETCH(QString, pluginVersion);
        QFETCH(QString, progId);
        QFETCH(bool, loaded);
        // A null machine version leaves no value, because init deleted it.
        if (!machineVersion.isNull())
            SaveMachineSetting(QString(), "InterfaceVersion", machineVersion);
        listPlugin("ConnectionPlugins", progId, "Fake", "1", pluginVersion);

        ConnectionLists lists;
        LoadConnectionPluginList(lists.load());
        QCOMPARE(lists.plugins.Count(), loaded ? 1 : 0);
        // The loader always logs its own name first. "Loading <ProgID>" appears only for a plug-in
        // it goes on to create.
        const QStringList expected = loaded ? QStringList{"LoadConnectionPluginList", "Loading " + progId}
                                            : QStringList{"LoadConnectionPluginList"};
        QCOMPARE(lists.log, expected);
        lists.verifyAligned();
    }

    // Three listed plug-ins, the second refusing Init: the others are 1001 and 1002 everywhere.
    void devicesCountLoadedPlugins_data()
    {
        QTest::addColumn<QString>("outgoingDevice");
        QTest::addColumn<int>("selected");
        QTest::newRow("second loaded ProgID") << "Kest.C" << 2;
        QTest::newRow("other letter case") << "kest.c" << -1;
    }
    void devicesCountLoadedPlugins()
    {
        QFETCH(QString, outgoingDevice);
        QFETCH(int, selected);
        listPlugin("ConnectionPlugins", "Kest.A", "A", "1");
        listPlugin("ConnectionPlugins", "Kest.B", "B", "1");
        // Listed as disabled but still loaded; only its checkbox stays off, as checkedRows {0}
        // shows.
        listPlugin("ConnectionPlugins", "Kest.C", "C", "0");
        SaveUserSetting("Options", "OutgoingDevice", outgoingDevice);

        ConnectionLists lists;
        ConnectionPluginLoad load = lists.load();
        // Each ProgID is the fake module's connection class; only B's Init answers false.
        load.create = [](const QString& progId) {
            // The answer is set just before each instance is created, so every instance is
            // scripted for its own ProgID.
            fakeControl().setAnswer("Connection.Init", progId != "Kest.B");
            return sdk::createComponent<sdk::IKestrinConnectionPlugin>("KestFake.Connection");
        };
        LoadConnectionPluginList(load);

        QCOMPARE(lists.plugins.Count(), 2);
        QCOMPARE(lists.plugins.Item(1)->ComKey, QString("Kest.A"));
        QCOMPARE(lists.plugins.Item(2)->ComKey, QString("Kest.C"));
        lists.verifyAligned();
        QCOMPARE(lists.lst.checkedRows(), QList<int>{0});
        QCOMPARE(lists.outgoing.currentIndex(), selected);
        // B's instance was released when its Init refused.
        QCOMPARE(fakeControl().liveInstances(), 2); // B was released
        QCOMPARE(lists.log, (QStringList{"LoadConnectionPluginList", "Loading Kest.A", "Loading Kest.B",
                                         "Loading Kest.C"}));
    }

    void failingPluginCostsOneLine_data()
    {
        QTest::addColumn<QString>("progId");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing module") << "KestGone.Connection" << "missing";
        QTest::newRow("wrong interface") << "KestFake.CLookUp" << "not supported";
        QTest::newRow("Init throwing") << "KestFake.Connection" << "cannot start";
    }
    void failingPluginCostsOneLine()
    {
        QFETCH(QString, progId);
        QFETCH(QString, cause);
        // Set for every row, but only the "Init throwing" row creates the fake connection class
        // whose Init reads it.
        fakeControl().failWith("Connection.Init", {5, "cannot start", ""});
        listPlugin("ConnectionPlugins", progId, "Broken");
        listPlugin("ConnectionPlugins", "KestTest.Connection", "Test line");

        ConnectionLists lists;
        LoadConnectionPluginList(lists.load());

        const QStringList failures = lists.log.filter("Unable to load plugin");
        QCOMPARE(failures.size(), 1);
        // Each cause costs exactly one line, shaped as Unable to load plugin "<ProgID>: <reason>".
        // The next listed plug-in still loads, at position 1.
        QVERIFY2(failures[0].startsWith("Unable to load plugin \"" + progId + ": ") && failures[0].contains(cause),
                 qPrintable(failures[0]));
        QVERIFY(failures[0].endsWith("\"."));
        QCOMPARE(lists.plugins.Count(), 1);
        QCOMPARE(lists.plugins.Item(1)->ComKey, QString("KestTest.Connection"));
        lists.verifyAligned();
        // No fake instance survives a failure. The KestTest plug-in lives in the other module and
        // is not counted here.
        QCOMPARE(fakeControl().liveInstances(), 0);
    }

    void notificationPlugins()
    {
        fakeControl().setAnswer("Notification.Init", false);
        listPlugin("NotificationPlugins", "KestFake.Notification", "Fake notes");
        listPlugin("NotificationPlugins", "KestTest.Notification", "Test notes", "0");
        SaveUserSetting("NotificationPlugins\\KestTest.Notification", "Features", "Journal|EditContacts");
        RecordingHost host;
        QStringList log;
        OptionList lst(true);
        ColNotificationPlugins plugins;
        // Only the list text is translated; the holder keeps the untranslated Name.
        component().translate = [](const QString& text, const QStringList& values) {
            QString result = text == "Test notes" ? "Testnotizen" : text;
            return SubstituteParameters(result, int(values.size()), values);
        };
        // QCOMPARE returns from the test on failure, and the guard still clears the global
        // translator so later tests are unaffected.
        const auto restoreTranslation = qScopeGuard([] { component().translate = nullptr; });

        const HandledFeatures features = LoadNotificationPluginList(
            {plugins, lst, &host, [&](const QString& line) { log << line; }});

        // The Init that answers false is reported in one message box, and its plug-in is not kept.
        QCOMPARE(m_env->boxes().requests.size(), 1);
        QVERIFY(m_env->boxes().texts().at(0).startsWith("Unable to init plugin KestFake.Notification"));
        QCOMPARE(log, (QStringList{"LoadNotificationPluginList", "Initializing notification addon: KestFake.Notification",
                                   "Initializing notification addon: KestTest.Notification"}));
        QCOMPARE(plugins.Count(), 1);
        QCOMPARE(plugins.Item(1)->ComKey, QString("KestTest.Notification"));
        QCOMPARE(plugins.Item(1)->Name, QString("Test notes"));
        QCOMPARE(lst.count(), 1);
        QCOMPARE(lst.text(0), QString("Testnotizen"));
        QCOMPARE(lst.progId(0), QString("KestTest.Notification"));
        // Enabled "0" still loads the plug-in but leaves its row unchecked.
        QVERIFY(!lst.isChecked(0));
        // With Features set to Journal|EditContacts, the returned set has EditContacts and lacks
        // DataConnection.
        QVERIFY(features.EditContacts);
        QVERIFY(!features.DataConnection);
        QVERIFY(host.lines.contains("KestTest.Notification: Init()"));
    }

    // A failure after the plug-in was listed keeps its entry; the next plug-in still loads.
    void notificationFailureAfterListing()
    {
        fakeControl().failWith("Notification.HandlesFeature", {-1, "no features", ""});
        listPlugin("NotificationPlugins", "KestFake.Notification", "Fake notes");
        listPlugin("NotificationPlugins", "KestTest.Notification", "Test notes");
        RecordingHost host;
        QStringList log;
        OptionList lst(true);
        ColNotificationPlugins plugins;

        LoadNotificationPluginList({plugins, lst, &host, [&](const QString& line) { log << line; }});

        // This failure has its own log format, with the reason after the quoted ProgID, and no
        // message box is shown.
        QCOMPARE(log.filter("Unable to load plugin"),
                 QStringList{"Unable to load plugin \"KestFake.Notification\". no features"});
        QCOMPARE(plugins.Count(), 2);
        QCOMPARE(lst.count(), 2);
        QCOMPARE(lst.progId(0), QString("KestFake.Notification"));
        QCOMPARE(lst.checkedRows(), (QList<int>{0, 1}));
        QVERIFY(m_env->boxes().requests.isEmpty());
    }

    // The test module reports what is written to its FIFO through the event object.
    void testModuleRaisesFifoLines()
    {
        listPlugin("ConnectionPlugins", "KestTest.Connection", "Test line");
        ConnectionLists lists;
        LoadConnectionPluginList(lists.load());
        QCOMPARE(lists.plugins.Count(), 1);
        const auto plugin = lists.plugins.Item(1)->objConnection;
        RecordingSink sink;
        lists.events.setSink(&sink);
        // Stopping from inside the raise, as the host does when a connection is lost.
        sink.onLost = [&] { QVERIFY(plugin->Disconnect().value()); };

        // Connect creates the FIFO checked below, with owner-only read and write permission.
        QVERIFY(plugin->Connect().value());
        const QString fifo = m_env->path("runtime/kestrin-test-connection");
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QCOMPARE(info.st_mode & 0777, 0600u);

        QFile writer(fifo);
        // Opening a FIFO for writing blocks until it has a reader, so this returns only once the
        // plug-in is reading.
        QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // Eight lines go in. "hello there" is only logged. "lost" raises evtDisconnected, whose
        // handler disconnects, so "incoming 9 1 2" after it must never reach the sink.
        writer.write("incoming 7 0301234 5551 Anna Example\nhello there\noutgoing 8 5551 0301234\n"
                     "answered 7\ndisconnected 7\nconnected\nlost\nincoming 9 1 2\n");
        writer.close();

        // Waits through the event loop until the six events before the disconnect have arrived.
        QTRY_COMPARE(sink.events.size(), 6);
        QCOMPARE(sink.events, (QStringList{"incoming KestTest.Connection 7 0301234 5551 [Anna Example]",
                                           "outgoing KestTest.Connection 8 5551 0301234",
                                           "answered KestTest.Connection 7", "disconnected KestTest.Connection 7",
                                           "connected KestTest.Connection", "lost KestTest.Connection"}));
        QVERIFY(lists.host.lines.contains("KestTest.Connection: Connect()"));
        QVERIFY(lists.host.lines.contains("KestTest.Connection: line ignored: hello there"));
        QVERIFY(lists.host.lines.contains("KestTest.Connection: Disconnect()"));
        // Nothing after "lost" was read: the reader stopped with the disconnect.
        QTest::qWait(0);
        QCOMPARE(sink.events.size(), 6);
    }

    void testModuleRefusesToConnect_data()
    {
        QTest::addColumn<QString>("connectResult");
        QTest::addColumn<bool>("regularFileThere");
        QTest::newRow("ConnectResult 0") << "0" << false;
        QTest::newRow("a plain file at the FIFO's path") << "1" << true;
    }
    void testModuleRefusesToConnect()
    {
        QFETCH(QString, connectResult);
        QFETCH(bool, regularFileThere);
        const QString path = m_env->path("calls");
        // The environment lasts the whole run, so a file from the previous row must go first.
        QFile::remove(path);
        if (regularFileThere) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me\n");
        }
        listPlugin("ConnectionPlugins", "KestTest.Connection", "Test line");
        SaveUserSetting("ConnectionPlugins\\KestTest.Connection", "ConnectResult", connectResult);
        SaveUserSetting("ConnectionPlugins\\KestTest.Connection", "Fifo", path);
        ConnectionLists lists;
        LoadConnectionPluginList(lists.load());

        // Both rows refuse. With ConnectResult 0 no file is left at the path, and an existing
        // plain file keeps its contents.
        QCOMPARE(lists.plugins.Item(1)->objConnection->Connect().value(), false);
        QCOMPARE(QFileInfo::exists(path), regularFileThere);
        if (regularFileThere) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("keep me\n"));
        }
    }
};

// Runs the tests under a QCoreApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPluginLoaders)
#include "tst_pluginloaders.moc"
