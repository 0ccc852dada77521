/*
 * Tests how MainForm starts and stops monitoring through btnStartStop_Click. A start opens the
 * watched virtual lines, connects the ticked connection plug-ins, starts the server and retries
 * plug-ins on a reconnect timer. Engine loads a MainForm on the virtual lines and hooks the
 * server, the status signal and the view into one shared journal. Line calls are read from the
 * virtual control's own journal. FakeConnection plug-ins record their calls in the same shared
 * journal, so tests compare the exact order of plug-in, server and status events. Boxes and log
 * lines are read back from the TestEnvironment and the MainLog model.
 */
#include "main/engine/MainForm.h"

#include "common/Settings.h"
#include "common/testsupport/StubPlugins.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/tests/EngineOnVirtualLines.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

using namespace kestrin;

namespace {

// Key of the plug-in whose "server" setting is checked against this machine while the server
// option is on.
const QString ServerPlugin = QStringLiteral("KestConnectionTapiServer.Connection");

// A connection plug-in that writes what it is asked into a shared journal.
class FakeConnection : public testing::StubConnectionPlugin {
public:
    // Starts with the stub's connected field cleared, so a connection is only reported through the
    // events the tests raise.
    FakeConnection(QString name, QStringList& journal)
        : m_name(std::move(name))
        , m_journal(journal)
    {
        connected = false;
    }
    sdk::PluginResult<bool> Connect() noexcept override
    {
        m_journal << m_name + " Connect";
        // onConnect lets a test act in the middle of Connect, for example click stop again.
        if (onConnect)
            onConnect();
        // The answer set by the test: true, false for no link, or a PluginError; tests change it
        // between clicks and timer runs.
        return connects;
    }
    sdk::PluginResult<bool> Disconnect() noexcept override
    {
        m_journal << m_name + " Disconnect";
        // The call is recorded before a failure is returned, so the journal shows the attempt
        // either way.
        if (!disconnects)
            return sdk::PluginError{sdk::ErrUnspecified, "server gone", m_name};
        return true;
    }
    sdk::PluginResult<bool> StartCall(qint32 DeviceID, const QString& number) noexcept override
    {
        m_journal << QString("%1 StartCall %2 %3").arg(m_name).arg(DeviceID).arg(number);
        return true;
    }

    sdk::PluginResult<bool> connects = true;
    bool disconnects = true;
    std::function<void()> onConnect;

private:
    QString m_name;
    // Refers to Engine's journal, which is shared by every plug-in and by the server and status
    // hooks.
    QStringList& m_journal;
};

// A loaded engine on the two virtual lines, its seams recording into journal.
struct Engine : testing::EngineOnVirtualLines {
    // lines replaces the default virtual lines before loading; settingsLockNoticed stores the
    // WarnSettingsLocked value beforehand, and nothingToWatch passes false and expects the
    // locked-settings notice as a box.
    explicit Engine(bool settingsLockNoticed = true, const QList<telephony::VirtualLine>& lines = {})
    {
        if (!lines.isEmpty())
            control.setLines(lines);
        if (settingsLockNoticed)
            SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
        // The form is loaded before the hooks are attached and the control journal is cleared, so
        // tests only see calls made after construction.
        form = std::make_unique<MainForm>(tapi, QStringList());
        form->Form_Load();
        form->setCallerIdServer(server);
        server.onStart = [this](const QString& port) { journal << "StartServer " + port; };
        server.onStop = [this] { journal << "StopServer"; };
        QObject::connect(form.get(), &MainForm::statusChanged, [this] { journal << "RefreshShowStatus"; });
        view.onPasswordFocus = [this] { journal << "focusPasswordRepeat"; };
        form->setView(&view);
        control.clearJournal();
    }

    void watch(int line, bool owner = true, bool dataModem = false)
    {
        const auto device = form->colDevices().Item(line);
        device->bOwner = owner;
        device->bIsDataModem = dataModem;
        // The device index is used as the row of lstTapiDevices as well, so the two must stay in
        // the same order.
        form->options().lstTapiDevices.setChecked(line, true);
    }

    FakeConnection& addPlugin(const QString& comKey, bool checked = true)
    {
        // The form's plug-in collection receives the shared pointer; the test keeps only the
        // returned reference to set answers.
        auto plugin = std::make_shared<FakeConnection>(comKey, journal);
        const auto holder = form->colConnectionPlugins().Add(comKey, plugin);
        holder->Name = comKey + " name";
        // Each plug-in is listed in the connection list and also appended to cmbOutgoingDevice
        // after the lines, with the device ID the collection assigned.
        const int row = form->options().lstConnectionPlugins.addItem(holder->Name, 0, comKey);
        form->options().lstConnectionPlugins.setChecked(row, checked);
        form->options().cmbOutgoingDevice.addItem(holder->Name, holder->lDeviceID, comKey);
        return *plugin;
    }

    // One string per matching call, its arguments joined by commas, e.g. "0,4,6,27,0" for an open.
    QStringList calls(const QString& routine) const
    {
        QStringList found;
        for (const telephony::JournalEntry& entry : control.journal()) {
            if (entry.routine == routine)
                found << entry.arguments.join(',');
        }
        return found;
    }

    QList<qint32> openLines() const
    {
        QList<qint32> lines;
        for (const telephony::OpenLineInfo& line : control.openLines())
            lines << line.line;
        return lines;
    }

    bool active() const { return form->Active().value(); }

    // The stored calls from caller.
    int storedCalls(const QString& caller) const
    {
        QSqlQuery count(form->gCallsConnection().database());
        count.prepare("SELECT count(*) FROM Calls WHERE CallerID=?");
        count.addBindValue(caller);
        // -1 marks a failed query, so it can be told apart from a count of 0.
        return count.exec() && count.next() ? count.value(0).toInt() : -1;
    }
    void ring(qint32 line, const QString& caller)
    {
        telephony::VirtualPhoneControl::Offer offer;
        offer.caller = caller;
        offer.called = "5551";
        // Only the caller varies between tests; the called number is fixed.
        control.ring(line, offer);
    }

    QStringList logLines() const { return form->mainLog().model()->lines(); }

    QStringList boxTexts() { return env.boxes().texts(); }
};

} // namespace

class MonitoringTest : public QObject {
    Q_OBJECT

private slots:
    void startOpensTheWatchedLines_data();
    void startOpensTheWatchedLines();
    void refusedLinesAreReported_data();
    void refusedLinesAreReported();
    void stopClosesWhatTheStartOpened_data();
    void stopClosesWhatTheStartOpened();
    void nothingToWatch();
    void passwordsDiffer();
    void serverPluginAndThisMachine_data();
    void serverPluginAndThisMachine();
    void failingConnectLeavesTheRestRunning_data();
    void failingConnectLeavesTheRestRunning();
    void onlySourceDownWatchesNothing();
    void stopInsideConnectEndsTheStart();
    void clickDuringPendingReconnect();
    void connectedPluginLeavesTheRetries();
    void lostPluginIsRetriedAlone();
    void refusalEndsTheRetries_data();
    void refusalEndsTheRetries();
    void stopQuestionWithConnectedClients_data();
    void stopQuestionWithConnectedClients();
    void startCall_data();
    void startCall();
    void pluginDeviceId();
};

void MonitoringTest::startOpensTheWatchedLines_data()
{
    QTest::addColumn<bool>("owner");
    QTest::addColumn<bool>("dataModem");
    QTest::addColumn<QString>("opened");

    // The rows differ only in two values of the open call: 4 or 16 with the data modem flag, 6 or
    // 2 with the owner flag.
    QTest::newRow("owner, voice") << true << false << "0,4,6,27,0";
    QTest::newRow("monitor only, voice") << false << false << "0,4,2,27,0";
    QTest::newRow("owner, data modem") << true << true << "0,16,6,27,0";
    QTest::newRow("monitor only, data modem") << false << true << "0,16,2,27,0";
}

void MonitoringTest::startOpensTheWatchedLines()
{
    QFETCH(bool, owner);
    QFETCH(bool, dataModem);
    QFETCH(QString, opened);
    // The first line carries data calls too.
    telephony::VirtualLine modemLine;
    modemLine.name = "Virtual Line 1";
    modemLine.mediaModes = telephony::MediaModeInteractiveVoice | telephony::MediaModeDataModem;
    telephony::VirtualLine voiceLine;
    voiceLine.name = "Virtual Line 2";
    Engine engine(true, {modemLine, voiceLine});
    engine.watch(0, owner, dataModem);
    // With the server on at port 6000, a start expects StartServer 6000 and then a single status
    // refresh.
    engine.form->options().cbKestServer.setValue(true);
    engine.form->options().txtPort.setValue("6000");

    engine.form->btnStartStop_Click();

    QVERIFY(engine.active());
    // Every listed line is closed first (the pseudo device never), then only the watched one opens.
    QCOMPARE(engine.calls("TapiLineClose"), QStringList({"0", "1"}));
    QCOMPARE(engine.calls("TapiLineOpen"), QStringList{opened});
    QCOMPARE(engine.journal, QStringList({"StartServer 6000", "RefreshShowStatus"}));
    // A start stores Options\Enabled "1".
    QCOMPARE(userText("Options", "Enabled"), QString("1"));
    QVERIFY(engine.env.boxes().requests.isEmpty());
}

void MonitoringTest::refusedLinesAreReported_data()
{
    // voiceLines are watched plainly, dataModemLines with the data modem flag, which the
    // voice-only virtual lines refuse.
    QTest::addColumn<QList<int>>("voiceLines");
    QTest::addColumn<QList<int>>("dataModemLines"); // the virtual lines carry voice only
    QTest::addColumn<bool>("plugin");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("report");

    const QString first = "Unable to open TAPI Device Virtual Line 1 (ID: 0): media mode unsupported";
    const QString second = "Unable to open TAPI Device Virtual Line 2 (ID: 1): media mode unsupported";
    // Monitoring is active if at least one line opens or a plug-in connects; otherwise the start
    // fails with the same single report.
    QTest::newRow("the other line opens") << QList<int>{0} << QList<int>{1} << false << true << second;
    QTest::newRow("a plug-in connects") << QList<int>{} << QList<int>{0} << true << true << first;
    QTest::newRow("nothing opens") << QList<int>{} << QList<int>{0} << false << false << first;
    QTest::newRow("every line refused") << QList<int>{} << QList<int>{0, 1} << false << false
                                        << first + "\r\n" + second;
}

void MonitoringTest::refusedLinesAreReported()
{
    QFETCH(QList<int>, voiceLines);
    QFETCH(QList<int>, dataModemLines);
    QFETCH(bool, plugin);
    QFETCH(bool, active);
    QFETCH(QString, report);
    Engine engine;
    for (int line : voiceLines)
        engine.watch(line);
    for (int line : dataModemLines)
        engine.watch(line, true, true);
    if (plugin)
        engine.addPlugin("A.Connection");

    engine.form->btnStartStop_Click();

    QCOMPARE(engine.active(), active);
    QCOMPARE(engine.openLines(), active ? voiceLines : QList<int>());
    QCOMPARE(engine.journal.contains("A.Connection Connect"), plugin);
    QCOMPARE(engine.journal.contains("RefreshShowStatus"), active);
    // One report, without the restart hint, in the box and in the log.
    const QStringList boxes = engine.boxTexts();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.constFirst().startsWith(report + "\r\n"), qPrintable(boxes.constFirst()));
    QVERIFY(!boxes.constFirst().contains("Restarting"));
    const QStringList reported = engine.logLines().filter("RaiseError: ");
    QCOMPARE(reported.size(), 1);
    // The log holds the same report, with its line breaks turned into " | " as MainLog does.
    QVERIFY2(reported.constFirst().contains("RaiseError: " + QString(report).replace("\r\n", " | ") + " | "),
             qPrintable(reported.constFirst()));
}

void MonitoringTest::stopClosesWhatTheStartOpened_data()
{
    QTest::addColumn<bool>("firstDisconnects");
    QTest::newRow("every plug-in disconnects") << true;
    QTest::newRow("the first plug-in fails to disconnect") << false;
}

void MonitoringTest::stopClosesWhatTheStartOpened()
{
    QFETCH(bool, firstDisconnects);
    Engine engine;
    engine.watch(1);
    // A's disconnect answer depends on the row; B is added unticked, so the start does not connect
    // it.
    engine.addPlugin("A.Connection").disconnects = firstDisconnects;
    engine.addPlugin("B.Connection", false);
    engine.form->options().cbKestServer.setValue(true);
    engine.form->btnStartStop_Click();
    QVERIFY(engine.active());
    QCOMPARE(engine.openLines(), QList<qint32>{1});
    // Both journals are cleared so that only the stop's calls are compared.
    engine.control.clearJournal();
    engine.journal.clear();

    engine.form->btnStartStop_Click();

    QVERIFY(!engine.active());
    QVERIFY(engine.openLines().isEmpty());
    QCOMPARE(engine.calls("TapiLineClose"), QStringList{"1"});
    // Every plug-in is told, checked or not, whatever an earlier one answered.
    QCOMPARE(engine.journal,
             QStringList({"A.Connection Disconnect", "B.Connection Disconnect", "StopServer", "RefreshShowStatus"}));
    QCOMPARE(userText("Options", "Enabled"), QString("1")); // written by the start only
    // A failed disconnect is logged once with the plug-in's message and shows no box.
    QCOMPARE(engine.logLines().filter(": Disconnecting addon A.Connection failed: server gone").size(),
             firstDisconnects ? 0 : 1);
    QVERIFY(engine.env.boxes().requests.isEmpty());
}

void MonitoringTest::nothingToWatch()
{
    // false leaves the locked-settings notice unsilenced, so it shows as the first of the two
    // boxes.
    Engine engine(false);

    engine.form->btnStartStop_Click();

    QVERIFY(!engine.active());
    QVERIFY(engine.calls("TapiLineOpen").isEmpty());
    // The settings were saved before the check.
    QCOMPARE(userText("Options", "Enabled"), QString("1"));
    const QList<MessageBoxRequest> boxes = engine.env.boxes().requests;
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[0].text.startsWith("Info: The settings are locked"));
    // The notice comes back ticked, and the warning value is expected to stay "1".
    QVERIFY(boxes[0].checked);
    QVERIFY(boxes[1].text.contains("Please select at least one device to listen to"));
    QVERIFY(!boxes[1].text.contains("Restarting"));
    QVERIFY(!engine.journal.contains("RefreshShowStatus"));
    // The notice was kept silenced with its initial tick.
    QCOMPARE(userText("Warnings", "WarnSettingsLocked"), QString("1"));
}

void MonitoringTest::passwordsDiffer()
{
    Engine engine;
    engine.watch(0);
    engine.form->options().cbKestServer.setValue(true);
    engine.form->options().txtPassword.setValue("secret");
    // A password mismatch ends the click before saving, so Options\Enabled stays unwritten and
    // focus moves to the repeat field.
    engine.form->options().txtPassword2.setValue("secrets");

    engine.form->btnStartStop_Click();

    QVERIFY(!engine.active());
    QCOMPARE(engine.boxTexts(), QStringList{"Please enter the password twice to make sure you had no typo"});
    QCOMPARE(engine.journal, QStringList{"focusPasswordRepeat"});
    QVERIFY(engine.calls("TapiLineOpen").isEmpty());
    QVERIFY(userText("Options", "Enabled").isEmpty());
}

void MonitoringTest::serverPluginAndThisMachine_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("serverOn");
    QTest::addColumn<bool>("refused");

    // This machine in any spelling, its loopback address, name or own address, counts as local
    // while the server is on; another host, or the server off, is allowed.
    QTest::newRow("localhost in capitals") << "LOCALHOST" << true << true;
    QTest::newRow("loopback address") << "127.0.0.1" << true << true;
    QTest::newRow("own host name in capitals") << QHostInfo::localHostName().toUpper() << true << true;
    QTest::newRow("own address") << QNetworkInterface::allAddresses().constLast().toString() << true << true;
    QTest::newRow("another machine") << "callserver.example" << true << false;
    QTest::newRow("server off") << "localhost" << false << false;
}

void MonitoringTest::serverPluginAndThisMachine()
{
    QFETCH(QString, server);
    QFETCH(bool, serverOn);
    QFETCH(bool, refused);
    Engine engine;
    SaveUserSetting("ConnectionPlugins\\" + ServerPlugin, "server", server);
    engine.addPlugin(ServerPlugin);
    engine.addPlugin("Other.Connection");
    engine.form->options().cbKestServer.setValue(serverOn);

    engine.form->btnStartStop_Click();

    QVERIFY(engine.active());
    QCOMPARE(engine.journal.contains(ServerPlugin + " Connect"), !refused);
    QVERIFY(engine.journal.contains("Other.Connection Connect"));
    // A refused plug-in is unticked in the list and reported in one box, while the other plug-in
    // still connects.
    QCOMPARE(engine.form->options().lstConnectionPlugins.isChecked(0), !refused);
    QCOMPARE(engine.boxTexts().filter("Kestrin Server plugin: Not allowed to connect to local machine").size(),
             refused ? 1 : 0);
}

void MonitoringTest::failingConnectLeavesTheRestRunning_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("retried");
    QTest::addColumn<int>("boxes");
    // Worked outcomes: false is retried unless AutoConnect is "0"; a refusal is not retried and
    // shows no box of its own; any other error shows one box and is not retried.
    QTest::newRow("no link") << "false" << true << 0;
    QTest::newRow("no link, no automatic reconnection") << "false, AutoConnect 0" << false << 0;
    QTest::newRow("refused (the plug-in shows why)") << "refused" << false << 0;
    QTest::newRow("error") << "error" << false << 1;
}

// A plug-in that cannot connect does not end the start: the lines, the server and the other
// plug-ins run and take calls.
void MonitoringTest::failingConnectLeavesTheRestRunning()
{
    QFETCH(QString, answer);
    QFETCH(bool, retried);
    QFETCH(int, boxes);
    Engine engine;
    engine.watch(0);
    engine.addPlugin("A.Connection");
    FakeConnection& failing = engine.addPlugin("B.Connection");
    if (answer == "refused")
        failing.connects = sdk::PluginError{sdk::ErrLinkRefused, "The Kestrin server rejected the password", "B"};
    else if (answer == "error")
        failing.connects = sdk::PluginError{-1, "No server set", "B"};
    else
        failing.connects = false;
    if (answer.endsWith("AutoConnect 0"))
        SaveUserSetting("ConnectionPlugins\\B.Connection", "AutoConnect", "0");
    engine.addPlugin("C.Connection");
    engine.form->options().cbKestServer.setValue(true);
    engine.form->options().txtPort.setValue("6000");

    engine.form->btnStartStop_Click();

    QVERIFY(engine.active());
    QCOMPARE(engine.openLines(), QList<qint32>{0});
    // Plug-ins connect in list order, then the server starts, then the status refreshes once,
    // whatever B answered.
    QCOMPARE(engine.journal, QStringList({"A.Connection Connect", "B.Connection Connect", "C.Connection Connect",
                                          "StartServer 6000", "RefreshShowStatus"}));
    // One "Initializing failed" log line is expected in every row.
    QCOMPARE(engine.logLines().filter("Initializing failed").size(), 1);
    QCOMPARE(engine.form->monitoring().tmrReconnect().isActive(), retried);
    QCOMPARE(engine.logLines().filter("Auto-Reconnect timer started").size(), retried ? 1 : 0);
    QCOMPARE(engine.boxTexts().size(), boxes);

    engine.ring(0, "0301111");
    // The ring is handled through the event loop, so QTRY_COMPARE keeps processing events until
    // the call is stored.
    QTRY_COMPARE(engine.storedCalls("0301111"), 1);
}

// The only source a plug-in that cannot connect and is not retried: the status and one log
// line say that nothing is watched, no box; the plug-in's later connect starts monitoring.
void MonitoringTest::onlySourceDownWatchesNothing()
{
    // No line is watched; B, which fails and has AutoConnect "0", is the only source.
    Engine engine;
    engine.addPlugin("B.Connection").connects = false;
    SaveUserSetting("ConnectionPlugins\\B.Connection", "AutoConnect", "0");

    engine.form->btnStartStop_Click();

    QVERIFY(!engine.active());
    QVERIFY(!engine.form->monitoring().tmrReconnect().isActive());
    QCOMPARE(engine.journal, QStringList({"B.Connection Connect", "RefreshShowStatus"}));
    QCOMPARE(engine.logLines().filter("Nothing is watched").size(), 1);
    QVERIFY(engine.boxTexts().isEmpty());

    // A later connected event from the plug-in starts monitoring and refreshes the status once
    // more.
    engine.form->mobjConnectionEventObject()->RaiseConnected("B.Connection");
    QTRY_VERIFY(engine.active());
    QCOMPARE(engine.journal.last(), QString("RefreshShowStatus"));
}

void MonitoringTest::stopInsideConnectEndsTheStart()
{
    Engine engine;
    engine.watch(0);
    FakeConnection& first = engine.addPlugin("A.Connection");
    engine.addPlugin("B.Connection");
    engine.form->options().cbKestServer.setValue(true);
    // A second click while the first plug-in connects.
    first.onConnect = [&] { engine.form->btnStartStop_Click(); };

    engine.form->btnStartStop_Click();

    QVERIFY(!engine.active());
    QVERIFY(engine.openLines().isEmpty());
    // The click made inside Connect stops everything: B is never connected but is still told to
    // disconnect, and the server stop follows.
    QCOMPARE(engine.journal, QStringList({"A.Connection Connect", "A.Connection Disconnect", "B.Connection Disconnect",
                                          "StopServer", "RefreshShowStatus"}));
}

void MonitoringTest::clickDuringPendingReconnect()
{
    Engine engine;
    engine.watch(0);
    // Without a link, the plug-in is left to the reconnect timer; the second click must stop that
    // timer too.
    engine.addPlugin("A.Connection").connects = false;
    engine.form->btnStartStop_Click();
    QVERIFY(engine.form->monitoring().tmrReconnect().isActive());
    engine.journal.clear();

    engine.form->btnStartStop_Click();

    QVERIFY(!engine.active());
    QVERIFY(!engine.form->monitoring().tmrReconnect().isActive());
    QVERIFY(engine.openLines().isEmpty());
    // No StopServer appears because the server option was never turned on in this test.
    QCOMPARE(engine.journal, QStringList({"A.Connection Disconnect", "RefreshShowStatus"}));
}

// Two plug-ins without a link at the start: one that says it connected leaves the other's
// retries running.
void MonitoringTest::connectedPluginLeavesTheRetries()
{
    Engine engine;
    engine.watch(0);
    engine.addPlugin("A.Connection").connects = false;
    FakeConnection& second = engine.addPlugin("B.Connection");
    second.connects = false;
    engine.form->btnStartStop_Click();
    Monitoring& monitoring = engine.form->monitoring();
    // Retries run every 30 seconds.
    QCOMPARE(monitoring.tmrReconnect().interval(), 30 * 1000);
    QVERIFY(monitoring.tmrReconnect().isActive());

    // A connecting leaves the timer running for B, which is still without a link.
    engine.form->mobjConnectionEventObject()->RaiseConnected("A.Connection");
    QVERIFY(monitoring.tmrReconnect().isActive());
    engine.journal.clear();
    second.connects = true;
    // Calling the timer slot directly runs one retry without waiting; only B is tried, and once it
    // connects the timer stops.
    monitoring.tmrReconnect_Timer();
    QCOMPARE(engine.journal, QStringList{"B.Connection Connect"});
    QVERIFY(!monitoring.tmrReconnect().isActive());
    QVERIFY(engine.active());
}

// A lost link leaves the lines and the other plug-ins alone and retries that plug-in only.
void MonitoringTest::lostPluginIsRetriedAlone()
{
    Engine engine;
    engine.watch(0);
    FakeConnection& lost = engine.addPlugin("A.Connection");
    engine.addPlugin("B.Connection");
    engine.form->btnStartStop_Click();
    Monitoring& monitoring = engine.form->monitoring();
    engine.journal.clear();

    // Losing A touches neither the lines nor B; it starts the timer and logs that once.
    engine.form->mobjConnectionEventObject()->RaiseDisconnected("A.Connection");
    QVERIFY(engine.active());
    QCOMPARE(engine.openLines(), QList<qint32>{0});
    QVERIFY(engine.journal.isEmpty());
    QVERIFY(monitoring.tmrReconnect().isActive());
    QCOMPARE(engine.logLines().filter("Auto-Reconnect timer started").size(), 1);

    lost.connects = false;
    // A failed retry keeps the timer running and a successful one stops it; "Auto-Reconnect timer
    // started" is still logged only once across both.
    monitoring.tmrReconnect_Timer();
    QCOMPARE(engine.journal, QStringList{"A.Connection Connect"});
    QVERIFY(monitoring.tmrReconnect().isActive());
    QCOMPARE(engine.openLines(), QList<qint32>{0});

    lost.connects = true;
    monitoring.tmrReconnect_Timer();
    QCOMPARE(engine.journal, (QStringList{"A.Connection Connect", "A.Connection Connect"}));
    QVERIFY(!monitoring.tmrReconnect().isActive());
    QVERIFY(engine.active());
    QCOMPARE(engine.logLines().filter("Auto-Reconnect timer started").size(), 1);
}

void MonitoringTest::refusalEndsTheRetries_data()
{
    QTest::addColumn<bool>("linkAtStart");
    QTest::newRow("link lost while monitoring") << true;
    QTest::newRow("no link at the start") << false;
}

// The server refused the plug-in (and the plug-in said so): no more automatic attempts until
// the user starts monitoring again; the lines go on.
void MonitoringTest::refusalEndsTheRetries()
{
    QFETCH(bool, linkAtStart);
    Engine engine;
    engine.watch(0);
    FakeConnection& plugin = engine.addPlugin("A.Connection");
    // false gives no link at the start, so the timer starts right away; true needs the disconnect
    // event below to start it.
    plugin.connects = linkAtStart;
    Monitoring& monitoring = engine.form->monitoring();
    engine.form->btnStartStop_Click();
    if (linkAtStart)
        engine.form->mobjConnectionEventObject()->RaiseDisconnected("A.Connection");
    QVERIFY(monitoring.tmrReconnect().isActive());
    // A refusal during a retry ends the retries; it is logged under the plug-in's display name and
    // shows no box.
    plugin.connects = sdk::PluginError{sdk::ErrLinkRefused, "The Kestrin server rejected the password", "A"};
    engine.journal.clear();

    monitoring.tmrReconnect_Timer();

    QVERIFY(!monitoring.tmrReconnect().isActive());
    QCOMPARE(engine.journal, QStringList{"A.Connection Connect"});
    QCOMPARE(engine.logLines().filter("Reconnecting A.Connection name ended: the server refused the connection").size(), 1);
    QCOMPARE(engine.boxTexts(), QStringList());
    QVERIFY(engine.active());
    QCOMPARE(engine.openLines(), QList<qint32>{0});
    engine.ring(0, "0302222");
    QTRY_COMPARE(engine.storedCalls("0302222"), 1);
    // Lost again, it is not retried.
    engine.form->mobjConnectionEventObject()->RaiseDisconnected("A.Connection");
    // A refused plug-in stays out of the retries until the user starts again.
    QVERIFY(!monitoring.tmrReconnect().isActive());

    // The user starts again: it is tried again.
    engine.form->btnStartStop_Click();
    // The first click stopped monitoring; the next click starts it again, and A is tried once
    // more.
    plugin.connects = true;
    engine.journal.clear();
    engine.form->btnStartStop_Click();
    QVERIFY(engine.active());
    QVERIFY(engine.journal.contains("A.Connection Connect"));
}

void MonitoringTest::stopQuestionWithConnectedClients_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("noStopQuestion");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("stopped");

    QTest::newRow("yes") << int(vbYes) << false << true << true;
    QTest::newRow("no") << int(vbNo) << false << true << false;
    QTest::newRow("no question on exit") << int(vbNo) << true << false << true;
}

void MonitoringTest::stopQuestionWithConnectedClients()
{
    QFETCH(int, answer);
    QFETCH(bool, noStopQuestion);
    Engine engine;
    engine.watch(0);
    // With two clients connected, the stop asks first; bNoStopQuestion skips the question and
    // stops at once.
    engine.server.clients = 2;
    engine.form->btnStartStop_Click();
    // The scripted answer comes back ticked; only "yes" with the question shown stores
    // DontAskExitWithConnectedClients "1".
    engine.env.boxes().script << MessageBoxAnswer{answer, true};
    engine.form->monitoring().bNoStopQuestion = noStopQuestion;

    engine.form->btnStartStop_Click();

    const QStringList asked = engine.boxTexts();
    QTEST(asked.size() == 1, "asked");
    if (!asked.isEmpty())
        QCOMPARE(asked.constFirst(), QString("There are 2 clients connected.\rReally stop the Kestrin server?"));
    QTEST(!engine.active(), "stopped");
    QTEST(engine.openLines().isEmpty(), "stopped");
    QCOMPARE(userText("Warnings", "DontAskExitWithConnectedClients") == "1", answer == vbYes && !noStopQuestion);
}

void MonitoringTest::startCall_data()
{
    // The entry of cmbOutgoingDevice: -1 none; the two lines, then the plug-ins A and B.
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("lineOpen");
    QTest::addColumn<bool>("handedOn");
    QTest::addColumn<QString>("dialled");

    // For plug-in B, StartCall gets device 2, and the number loses blanks, brackets and dashes but
    // keeps the plus; star and hash also survive.
    QTest::newRow("plug-in: position and the pure number") << 3 << "+49 (30) 12-3" << true << true
                                                           << "B.Connection StartCall 2 +4930123";
    QTest::newRow("plug-in: star and hash kept") << 3 << "*31#123" << true << true
                                                 << "B.Connection StartCall 2 *31#123";
    QTest::newRow("line: cut and prepend") << 0 << "0 12 34" << true << true << "0,\"0301234\",0,0,4,1,1,\"\"";
    QTest::newRow("line refuses") << 0 << "0 12 34" << false << false << "0,\"0301234\",0,0,4,1,1,\"\"";
    // With nothing selected, nothing is dialled, one box is shown and StartCall returns false.
    QTest::newRow("nothing selected") << -1 << "123" << true << false << "";
}

void MonitoringTest::startCall()
{
    QFETCH(int, selected);
    QFETCH(QString, number);
    QFETCH(bool, lineOpen);
    QFETCH(QString, dialled);
    Engine engine;
    SaveUserSetting("Options\\Devices\\Virtual Line 1", "CutOutgoing", "0");
    SaveUserSetting("Options\\Devices\\Virtual Line 1", "PrependOutgoing", "030");
    engine.addPlugin("A.Connection");
    engine.addPlugin("B.Connection");
    if (lineOpen)
        QCOMPARE(engine.tapi.TapiLineOpen(0, 4, 6, 27, 0), 0);
    OptionList& outgoing = engine.form->options().cmbOutgoingDevice;
    outgoing.setCurrentIndex(selected);
    engine.control.clearJournal();

    QTEST(engine.form->StartCall(number).value(), "handedOn");

    const QStringList dials = engine.calls("TapiLineDial") + engine.journal.filter("StartCall");
    QCOMPARE(dials, dialled.isEmpty() ? QStringList() : QStringList{dialled});
    QCOMPARE(engine.env.boxes().requests.size(), selected < 0 ? 1 : 0);
    QCOMPARE(engine.logLines().filter("refused: ").size(), lineOpen ? 0 : 1);
}

void MonitoringTest::pluginDeviceId()
{
    Engine engine;
    engine.addPlugin("A.Connection");
    engine.addPlugin("B.Connection");
    // Plug-in device IDs count up from 1001 in the order the plug-ins were added; lookup is
    // case-sensitive, and unknown or empty keys give -1.
    QCOMPARE(engine.form->PluginDeviceID("A.Connection"), 1001);
    QCOMPARE(engine.form->PluginDeviceID("B.Connection"), 1002);
    QCOMPARE(engine.form->PluginDeviceID("b.connection"), -1);
    QCOMPARE(engine.form->PluginDeviceID(""), -1);
}

QTEST_GUILESS_MAIN(MonitoringTest)
#include "tst_monitoring.moc"
