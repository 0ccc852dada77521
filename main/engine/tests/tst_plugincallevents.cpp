/*
 * Drives MainForm through the event object that connection plug-ins report on, and checks the
 * whole call pipeline: call records, rows in the Calls table, log lines, notification windows,
 * notification plug-ins, pushes to the caller id server and the CallEvents signals. Engine builds
 * a loaded form on two virtual lines and wires scripted plug-ins, the outgoing-call handler, the
 * server and the signals so that each appends a line to one shared journal. Tests raise incoming,
 * outgoing, answered, disconnected and link events, and then compare the journal, rows(),
 * logLines() and the windows. Other tests mix plug-in reports with line calls, the call
 * simulation, reconnects and reject actions.
 */
#include "main/engine/MainForm.h"
#include "main/engine/CallPipelineParts.h"

#include "common/Component.h"
#include "common/Settings.h"
#include "common/testsupport/StubPlugins.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/wire/WireDate.h"
#include "main/engine/tests/EngineOnVirtualLines.h"
#include "main/engine/testsupport/FakeCallRecordContext.h"
#include "main/engine/tests/RecordingNotificationWindow.h"
#include "platform/database/SqlValues.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

using namespace kestrin;
using namespace kestrin::telephony;

namespace {

// A connection plug-in that reports through the event object it was given and journals what
// it is asked.
class ScriptedConnection : public testing::StubConnectionPlugin {
public:
    // Keeps a reference to the caller's journal, so the journal has to outlive the plug-in; Engine
    // passes its own.
    ScriptedConnection(QString name, QStringList& journal)
        : m_name(std::move(name))
        , m_journal(journal)
    {
    }
    // Runs the optional hook before reporting success, which lets a test raise events from inside
    // the start of monitoring.
    sdk::PluginResult<bool> Connect() noexcept override
    {
        if (onConnect)
            onConnect();
        return true;
    }
    sdk::PluginResult<bool> Disconnect() noexcept override
    {
        m_journal << m_name + " Disconnect";
        return true;
    }
    sdk::PluginResult<bool> RejectCall(qint32 CallID) noexcept override
    {
        m_journal << QString("%1 RejectCall %2").arg(m_name).arg(CallID);
        return true;
    }

    std::function<void()> onConnect;

private:
    QString m_name;
    QStringList& m_journal;
};

// A notification plug-in offering fixed actions and journaling what it is told.
class OfferingNotification : public testing::StubNotificationPlugin {
public:
    OfferingNotification(QString name, QString actions, QStringList& journal)
        : m_name(std::move(name))
        , m_actions(std::move(actions))
        , m_journal(journal)
    {
    }
    // Hands back the fixed action string for every call, for example "Note|Reject"; the engine
    // reads which actions each plug-in offers from it.
    sdk::PluginResult<bool> IncomingCall(qint32, QString& CallActions) noexcept override
    {
        CallActions = m_actions;
        return true;
    }
    sdk::PluginResult<void> CallAnswered(qint32 CallID) noexcept override
    {
        m_journal << QString("%1 CallAnswered %2").arg(m_name).arg(CallID);
        return {};
    }
    sdk::PluginResult<void> ExecuteAction(const QString& Action) noexcept override
    {
        m_journal << QString("%1 ExecuteAction %2").arg(m_name, Action);
        return {};
    }

private:
    QString m_name;
    QString m_actions;
    QStringList& m_journal;
};

// A loaded engine on the two virtual lines; plug-ins report through its own event object.
struct Engine : testing::EngineOnVirtualLines {
    // Holds QPointer entries, so a window the engine deletes turns null here; tests count or check
    // the null entries to see which windows closed.
    QList<QPointer<testing::RecordingNotificationWindow>> windows;
    testing::FakeNotificationWindows notificationWindows{[this] {
        auto* window = new testing::RecordingNotificationWindow;
        windows << window;
        return window;
    }};

    Engine()
    {
        // Saved before the form is built, so Form_Load reads it.
        SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
        form = std::make_unique<MainForm>(tapi, QStringList());
        form->Form_Load();
        form->setNotificationWindows(notificationWindows);
        // Each CallEvents signal is journaled with its argument; tests compare it to the call's
        // DBCallID.
        QObject::connect(&form->callEvents(), &CallEvents::evtCallAnswered, [this](qint32 id) { journal << QString("evtCallAnswered %1").arg(id); });
        QObject::connect(&form->callEvents(), &CallEvents::evtCallDisconnected, [this](qint32 id) { journal << QString("evtCallDisconnected %1").arg(id); });
        // The handler journals each outgoing call it receives with its id, called number and
        // device, and accepts it by returning true.
        outgoingCalls.onCall = [this](const std::shared_ptr<CCall>& call) {
            journal << QString("OutgoingCall %1 to %2 on %3").arg(call->CallID, call->CalledID()).arg(call->lDeviceID);
            return true;
        };
        form->setOutgoingCallHandler(outgoingCalls);
        QObject::connect(form.get(), &MainForm::statusChanged, [this] { journal << "RefreshShowStatus"; });
        form->setCallerIdServer(server);
        server.onPush = [this](const QString& keyword, const QStringList& fields, const QString& number,
                               const QString&, bool) {
            journal << QString("push %1 %2 for %3").arg(keyword, fields.join(','), number);
        };
    }

    // The form lives in the base, and base members are destroyed after this struct's members.
    // Resetting it here destroys it first, while the window factory and the lambdas capturing
    // this, which it was given, still exist.
    ~Engine() { form.reset(); }

    ScriptedConnection& addConnection(const QString& comKey, bool checked = true)
    {
        // The plug-in is named after the first dot-separated part of its key, for example
        // "First.Connection" gives "First name"; that name is what rows() shows as CalledDevice.
        auto plugin = std::make_shared<ScriptedConnection>(comKey, journal);
        const auto holder = form->colConnectionPlugins().Add(comKey, plugin);
        holder->Name = comKey.section('.', 0, 0) + " name";
        (void)plugin->Init(form->mobjConnectionEventObject());
        const int row = form->options().lstConnectionPlugins.addItem(holder->Name, 0, comKey);
        form->options().lstConnectionPlugins.setChecked(row, checked);
        return *plugin;
    }

    void addNotification(const QString& name, const QString& actions, bool checked = true)
    {
        form->colNotificationPlugins().Add(name, std::make_shared<OfferingNotification>(name, actions, journal));
        const int row = form->options().lstNotificationPlugins.addItem(name, 0, name);
        form->options().lstNotificationPlugins.setChecked(row, checked);
    }

    void watchLines()
    {
        // Both virtual lines are owned and checked, so starting monitoring watches them.
        for (int line : {0, 1}) {
            form->colDevices().Item(line)->bOwner = true;
            form->options().lstTapiDevices.setChecked(line, true);
        }
    }

    sdk::KestConnEventObject& events() { return *form->mobjConnectionEventObject(); }

    qint32 ring(int line, const QString& caller, const QString& called)
    {
        VirtualPhoneControl::Offer offer;
        offer.caller = caller;
        offer.called = called;
        // Returns the line handle of the offered call, which the engine also uses as the call's
        // id.
        return control.ring(line, offer);
    }

    void incoming(const QString& comKey, qint32 id, const QString& caller = "0301234")
    {
        // Every report carries the name "Caller Name" and the own number "5551", so log lines read
        // "Caller Name (<caller>)" and server pushes end in "for 5551".
        events().RaiseIncomingCall(comKey, id, caller, "Caller Name", "extra", QString(), "5551", "Own line");
    }

    std::shared_ptr<CCall> call(qint32 id) { return form->colCalls().ItemExact(id); }

    // Queued line events, single shots and deferred deletions.
    void deliver()
    {
        // Always runs at least three rounds, and keeps going while the virtual line still has
        // pending events, up to 100 rounds. Deferred deletions are flushed explicitly because
        // processEvents outside an event loop leaves them queued, which would keep closed windows
        // alive and their QPointers non-null.
        for (int round = 0; round < 100 && (control.pendingEvents() > 0 || round < 3); ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    QStringList logLines() const { return form->mainLog().model()->lines(); }

    QStringList calls(const QString& routine) const
    {
        QStringList found;
        for (const JournalEntry& entry : control.journal()) {
            if (entry.routine == routine)
                found << entry.arguments.join(',');
        }
        return found;
    }

    // CalledDevice|CallerID|Answered|ended|Incoming, oldest row first.
    QStringList rows()
    {
        QStringList found;
        QSqlQuery query(form->gCallsConnection().database());
        query.exec("SELECT CalledDevice, CallerID, Answered, CallEnd, Incoming FROM Calls ORDER BY CallID");
        // Booleans print as 0 or 1, and the fourth field is 1 once CallEnd is set, so "First
        // name|0301234|1|1|1" is an answered, ended, incoming call.
        while (query.next())
            found << QString("%1|%2|%3|%4|%5")
                         .arg(query.value(0).toString(), query.value(1).toString())
                         .arg(query.value(2).toBool())
                         .arg(!query.value(3).isNull())
                         .arg(query.value(4).toBool());
        return found;
    }
};

} // namespace

class PluginCallEventsTest : public QObject {
    Q_OBJECT

private slots:
    void reportedCallsRunThePipeline_data();
    void reportedCallsRunThePipeline();
    void reReportOfALiveAnsweredId();
    void reportToldAgain_data();
    void reportToldAgain();
    void reportsUnderIdZeroLeaveLineCallsAlone();
    void pluginIdEqualToAnotherSourcesIdStaysApart_data();
    void pluginIdEqualToAnotherSourcesIdStaysApart();
    void unknownIdChangesNothing_data();
    void unknownIdChangesNothing();
    void answerAndEndReachEveryone_data();
    void answerAndEndReachEveryone();
    void endedReportsLeaveWithTheNextReport_data();
    void endedReportsLeaveWithTheNextReport();
    void lostConnection_data();
    void lostConnection();
    void lostConnectionInsideConnect();
    void callReportedInsideConnect();
    void rejectThroughThePlugin_data();
    void rejectThroughThePlugin();
    void rejectOnTheCallsOwnLine();
};

void PluginCallEventsTest::reportedCallsRunThePipeline_data()
{
    QTest::addColumn<QString>("comKey");
    QTest::addColumn<bool>("outgoing");
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("calledDevice");
    QTest::newRow("incoming, second plug-in") << "Second.Connection" << false << 1002 << "Second name";
    QTest::newRow("outgoing, second plug-in") << "Second.Connection" << true << 1002 << "Second name";
    // Keys are matched with letter case: "second.connection" finds no plug-in, and the call is
    // still stored, with device -1 and an empty CalledDevice.
    QTest::newRow("key in another letter case") << "second.connection" << false << -1 << "";
    QTest::newRow("unknown key") << "Nobody.Connection" << false << -1 << "";
}

void PluginCallEventsTest::reportedCallsRunThePipeline()
{
    QFETCH(QString, comKey);
    QFETCH(bool, outgoing);
    QFETCH(int, device);
    QFETCH(QString, calledDevice);
    Engine engine;
    engine.addConnection("First.Connection");
    engine.addConnection("Second.Connection");

    if (outgoing)
        engine.events().RaiseOutgoingCall(comKey, 7, "5551", "Own line", "", "0301234", "Callee", "callee extra",
                                          "");
    else
        engine.incoming(comKey, 7);

    const auto call = engine.call(7);
    QVERIFY(call);
    QCOMPARE(call->lDeviceID, device);
    QVERIFY(call->IsConnected());
    QCOMPARE(call->Outgoing, outgoing);
    if (outgoing) {
        // An outgoing report goes to the outgoing-call handler, and its row stores the own number
        // 5551 as CallerID with Incoming 0.
        QCOMPARE(engine.journal, QStringList{QString("OutgoingCall 7 to 0301234 on %1").arg(device)});
        QCOMPARE(engine.rows(), QStringList{calledDevice + "|5551|0|0|0"});
    } else {
        // Only an incoming report logs, opens a window and becomes the current call.
        QCOMPARE(engine.rows(), QStringList{calledDevice + "|0301234|0|0|1"});
        QCOMPARE(engine.logLines().filter("[7] Incoming call from: Caller Name (0301234)").size(), 1);
        QCOMPARE(engine.windows.size(), 1);
        QCOMPARE(engine.form->CurrentCall(), call);
    }
}

void PluginCallEventsTest::reReportOfALiveAnsweredId()
{
    Engine engine;
    engine.addConnection("First.Connection");
    engine.incoming("First.Connection", 7, "0301111");
    engine.events().RaiseCallAnswered("First.Connection", 7);
    const auto first = engine.call(7);

    // The earlier call under id 7 was answered, so this report ends it (its row gets an end) and a
    // new record takes the id.
    engine.incoming("First.Connection", 7, "0302222");

    QVERIFY(!first->IsConnected());
    QVERIFY(engine.call(7) != first);
    QCOMPARE(engine.call(7)->CallerID(), "0302222");
    QCOMPARE(engine.rows(), QStringList({"First name|0301111|1|1|1", "First name|0302222|0|0|1"}));
}

void PluginCallEventsTest::reportToldAgain_data()
{
    QTest::addColumn<qint32>("id");
    QTest::addColumn<QString>("firstCaller");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("oneCall");
    QTest::newRow("caller not known yet") << 7 << "" << false << true;
    QTest::newRow("caller known") << 7 << "0301111" << false << false;
    QTest::newRow("answered meanwhile") << 7 << "" << true << true;
    // With id 0 even an empty first caller does not make the second report a completion.
    QTest::newRow("no id of its own") << 0 << "" << false << false;
}

// A server tells a call again once its caller id came after the ring, also when it was answered
// meanwhile: the call is completed, its window shown anew. Any other report under a live id is a
// call of its own.
void PluginCallEventsTest::reportToldAgain()
{
    QFETCH(qint32, id);
    QFETCH(QString, firstCaller);
    QFETCH(bool, answered);
    QFETCH(bool, oneCall);
    Engine engine;
    engine.addConnection("First.Connection");
    engine.incoming("First.Connection", id, firstCaller);
    const auto first = engine.call(id);
    if (answered)
        engine.events().RaiseCallAnswered("First.Connection", id);

    engine.incoming("First.Connection", id, "0301234");

    QCOMPARE(engine.call(id) == first, oneCall);
    QCOMPARE(engine.call(id)->CallerID(), "0301234");
    QVERIFY(engine.call(id)->IsConnected());
    // The answered column of the last row is 1 only when the report completed a call that was
    // answered meanwhile; a separate call starts unanswered.
    const QString lastRow = QString("First name|0301234|%1|0|1").arg(int(oneCall && answered));
    QCOMPARE(engine.rows(), oneCall ? QStringList{lastRow}
                                    : QStringList({QString("First name|%1|%2|%2|1").arg(firstCaller).arg(answered), lastRow}));
    QCOMPARE(engine.logLines().filter(QString("[%1] Incoming call from: Caller Name (0301234)").arg(id)).size(), 1);
    // QTRY because the replaced window is deleted later: one live window when the call was
    // completed and shown anew, two when the report was a separate call.
    QTRY_COMPARE(std::count_if(engine.windows.cbegin(), engine.windows.cend(), [](const auto& window) { return !window.isNull(); }),
                 oneCall ? 1 : 2);
}

// Automation reports carry no id of their own: they live under 0 and never take a line call.
void PluginCallEventsTest::reportsUnderIdZeroLeaveLineCallsAlone()
{
    Engine engine;
    engine.watchLines();
    engine.form->btnStartStop_Click();
    const qint32 handle = engine.ring(0, "0309999", "5550");
    engine.deliver();
    const auto lineCall = engine.form->colCalls().ItemExact(handle);
    QVERIFY(lineCall && lineCall->IsConnected());

    // The key matches no connection plug-in, and the report still becomes a call under id 0, apart
    // from the line call.
    engine.incoming("Automation client", 0, "0301111");
    const auto firstReport = engine.call(0);
    QVERIFY(firstReport && firstReport != lineCall);
    engine.incoming("Automation client", 0, "0302222");
    // The second id-0 report replaced the first, which is no longer connected.
    QVERIFY(!firstReport->IsConnected());
    // With an empty key and id 0, answer and end go to the id-0 call only; the line call stays
    // ringing and unanswered, and its row is unchanged.
    engine.events().RaiseCallAnswered(QString(), 0);
    engine.events().RaiseCallDisconnected(QString(), 0);

    QVERIFY(!engine.call(0)->IsConnected());
    QVERIFY(engine.call(0)->Answered());
    QCOMPARE(engine.form->colCalls().ItemExact(handle), lineCall);
    QVERIFY(lineCall->IsConnected());
    QVERIFY(!lineCall->Answered());
    QCOMPARE(lineCall->CallerID(), "0309999");
    QCOMPARE(engine.rows().first(), "Virtual Line 1|0309999|0|0|1");
}

void PluginCallEventsTest::pluginIdEqualToAnotherSourcesIdStaysApart_data()
{
    QTest::addColumn<bool>("line");
    QTest::newRow("line handle") << true;
    QTest::newRow("simulation") << false;
}

// A plug-in numbers its calls itself: the server's relayed calls start at 65537 as line handles
// do, and the simulation's call is 1. Each call keeps its own record, row and events.
void PluginCallEventsTest::pluginIdEqualToAnotherSourcesIdStaysApart()
{
    QFETCH(bool, line);
    Engine engine;
    engine.watchLines();
    engine.form->btnStartStop_Click();
    engine.addConnection("First.Connection");
    CallSimulation& simulation = engine.form->callSimulation();

    // The simulation's call id is fixed, and a line handle is whatever the virtual line gave, so
    // in both rows the plug-in reports under an id already taken by a live, answered call.
    qint32 id = CallSimulation::SimulatedCallID;
    if (line) {
        id = engine.ring(0, "0301234", "5550");
        engine.deliver();
        engine.control.answer(id);
    } else {
        const SimulatedCall request{0, true, "0301234", "5550"};
        QVERIFY(simulation.handOn(simulation.prepareCall(request), request));
        simulation.tmrAnswerSimulCall_Timer();
    }
    engine.deliver();
    const auto otherCall = engine.call(id);
    QVERIFY(otherCall && otherCall->Answered());

    // The plug-in's call arrives while the other call is still connected, and the other call then
    // ends first; each end must reach only its own record.
    engine.incoming("First.Connection", id, "0309999");
    if (line)
        engine.control.hangUp(id);
    else
        simulation.tmrCloseSimulCall_Timer();
    engine.deliver();
    engine.events().RaiseCallAnswered("First.Connection", id);
    engine.events().RaiseCallDisconnected("First.Connection", id);
    engine.deliver();

    QVERIFY(!otherCall->IsConnected());
    // Two rows, each answered and ended, with the other call's row first because it was stored
    // first.
    QCOMPARE(engine.rows(), QStringList({"Virtual Line 1|0301234|1|1|1", "First name|0309999|1|1|1"}));
    const QString prefix = '[' + QString::number(id) + "] ";
    QCOMPARE(engine.logLines().filter(prefix + "Disconnected call from 0301234.").size(), 1);
    QCOMPARE(engine.logLines().filter(prefix + "Disconnected call from Caller Name (0309999)").size(), 1);
    QCOMPARE(engine.logLines().filter(prefix + "Call was answered from Caller Name (0309999)").size(), 1);
}

void PluginCallEventsTest::unknownIdChangesNothing_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered") << true;
    QTest::newRow("disconnected") << false;
}

void PluginCallEventsTest::unknownIdChangesNothing()
{
    QFETCH(bool, answered);
    Engine engine;
    engine.addConnection("First.Connection");
    engine.addNotification("Notes", "");
    engine.form->options().cbKestServer.setValue(true);
    engine.incoming("First.Connection", 7);
    engine.deliver();
    const QStringList rows = engine.rows();
    engine.journal.clear();

    // Id 99 was never reported, so neither event may create a call, change a row or reach a
    // plug-in, the server or a signal.
    if (answered)
        engine.events().RaiseCallAnswered("First.Connection", 99);
    else
        engine.events().RaiseCallDisconnected("First.Connection", 99);
    engine.deliver();

    QCOMPARE(engine.form->colCalls().Count(), 1);
    QVERIFY(!engine.call(99));
    QVERIFY(engine.call(7)->IsConnected() && !engine.call(7)->Answered());
    QCOMPARE(engine.rows(), rows);
    QCOMPARE(engine.journal, QStringList());
}

void PluginCallEventsTest::answerAndEndReachEveryone_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("server on") << true;
    QTest::newRow("server off") << false;
}

// "answered" goes to the clients only while serving; "disconnect" always.
void PluginCallEventsTest::answerAndEndReachEveryone()
{
    QFETCH(bool, server);
    Engine engine;
    engine.addConnection("First.Connection");
    engine.addNotification("Notes", "");
    engine.addNotification("Unchecked", "", false);
    engine.form->options().cbKestServer.setValue(server);
    engine.incoming("First.Connection", 7);
    engine.deliver();
    const auto call = engine.call(7);
    engine.journal.clear();

    engine.events().RaiseCallAnswered("First.Connection", 7);
    engine.deliver();
    // The checked notification plug-in is told and the unchecked one is not; the signal carries
    // the database id and not the plug-in's id.
    QStringList expected{"Notes CallAnswered 7", QString("evtCallAnswered %1").arg(call->DBCallID)};
    // The clients hear which call it is: its live id, and the server's row of it.
    const QString named = "7," + clientCallIdentity(*call);
    if (server)
        expected.prepend("push answered " + named + " for 5551");
    QCOMPARE(engine.journal, expected);
    QCOMPARE(engine.logLines().filter("[7] Call was answered from Caller Name (0301234)").size(), 1);

    engine.journal.clear();
    engine.events().RaiseCallDisconnected("First.Connection", 7);
    engine.deliver();
    // With the end its row stores.
    QSqlQuery stored(engine.form->gCallsConnection().database());
    QVERIFY(stored.exec("SELECT CallEnd FROM Calls") && stored.next());
    // The pushed end is the stored CallEnd in wire format, and appears after the call's identity.
    const QString end = wire::FormatCallDate(dateTimeFromSql(stored.value(0)), true);
    QVERIFY(!end.isEmpty());
    QCOMPARE(engine.journal, QStringList({"push disconnect " + named + "," + end + " for 5551",
                                          QString("evtCallDisconnected %1").arg(call->DBCallID)}));
    QCOMPARE(engine.logLines().filter("[7] Disconnected call from Caller Name (0301234)").size(), 1);
    QCOMPARE(engine.rows(), QStringList{"First name|0301234|1|1|1"});
    // The call's window closed on its end, but the record stays in the collection under id 7.
    QVERIFY(!engine.windows.first());
    QCOMPARE(engine.call(7), call);

    // A call that is no longer connected ends once.
    engine.journal.clear();
    engine.events().RaiseCallDisconnected("First.Connection", 7);
    engine.deliver();
    QCOMPARE(engine.journal, QStringList());
    QCOMPARE(engine.logLines().filter("Disconnected call from").size(), 1);
}

void PluginCallEventsTest::endedReportsLeaveWithTheNextReport_data()
{
    QTest::addColumn<bool>("windowOpen");
    QTest::newRow("window closed") << false;
    QTest::newRow("window open") << true;
}

void PluginCallEventsTest::endedReportsLeaveWithTheNextReport()
{
    QFETCH(bool, windowOpen);
    Engine engine;
    engine.addConnection("First.Connection");
    // Windows stay open after a call ends, so only deleting a window by hand lets an ended call
    // go.
    engine.form->options().cbHideNotificationOnEndOfCall.setValue(false);
    engine.incoming("First.Connection", 7);
    engine.incoming("First.Connection", 8);
    engine.events().RaiseCallDisconnected("First.Connection", 7);
    if (!windowOpen)
        delete engine.windows.first();

    engine.incoming("First.Connection", 9);

    // Call 7 ended before report 9: it was removed only if its window was already gone.
    QCOMPARE(bool(engine.call(7)), windowOpen);
    QVERIFY(engine.call(8) && engine.call(9));

    // Once its window is gone, the next report takes the call away.
    delete engine.windows.first();
    engine.incoming("First.Connection", 10);
    QVERIFY(!engine.call(7));
    // Calls 8, 9 and 10 remain.
    QCOMPARE(engine.form->colCalls().Count(), 3);
}

void PluginCallEventsTest::lostConnection_data()
{
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<int>("firstAutoConnect");
    QTest::addColumn<int>("secondAutoConnect");
    QTest::addColumn<bool>("secondChecked");
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("not monitoring") << false << 1 << 1 << true << false;
    QTest::newRow("only the second reconnects") << true << 0 << 1 << true << true;
    QTest::newRow("both reconnect") << true << 1 << 1 << true << true;
    QTest::newRow("none reconnects") << true << 0 << 0 << true << false;
    QTest::newRow("only the other one reconnects") << true << 1 << 0 << true << false;
    // Rows show that a reconnect needs all three: monitoring running, AutoConnect 1 for the
    // plug-in that lost its link, and that plug-in checked; the first plug-in's setting does not
    // matter.
    QTest::newRow("the reconnecting one unchecked") << true << 0 << 1 << false << false;
}

// The second plug-in's link is lost: monitoring and the first plug-in go on.
void PluginCallEventsTest::lostConnection()
{
    QFETCH(bool, monitoring);
    QFETCH(int, firstAutoConnect);
    QFETCH(int, secondAutoConnect);
    QFETCH(bool, secondChecked);
    QFETCH(bool, reconnects);
    Engine engine;
    SaveUserSetting("ConnectionPlugins\\First.Connection", "AutoConnect", QString::number(firstAutoConnect));
    SaveUserSetting("ConnectionPlugins\\Second.Connection", "AutoConnect", QString::number(secondAutoConnect));
    engine.addConnection("First.Connection");
    engine.addConnection("Second.Connection", secondChecked);
    // Connected clients would make a stop ask first.
    engine.server.clients = 2;
    if (monitoring)
        engine.form->btnStartStop_Click();
    engine.journal.clear();

    engine.events().RaiseDisconnected("Second.Connection");

    // Losing one plug-in's link leaves monitoring as it was, and nothing reaches the journal.
    QCOMPARE(engine.form->Active().value(), monitoring);
    QCOMPARE(engine.form->monitoring().tmrReconnect().isActive(), reconnects);
    QCOMPARE(engine.logLines().filter("Auto-Reconnect timer started. Trying to reconnect to server in 30 seconds.").size(),
             reconnects ? 1 : 0);
    QCOMPARE(engine.journal, QStringList());
    QCOMPARE(engine.env.boxes().texts(), QStringList());

    engine.events().RaiseConnected("Second.Connection");
    QVERIFY(engine.form->Active().value());
    QVERIFY(!engine.form->monitoring().tmrReconnect().isActive());
    // Getting the link back stops the reconnect timer and refreshes the status once.
    QCOMPARE(engine.journal, QStringList{"RefreshShowStatus"});
}

// Lost while it connects at the start: the start goes on, and that plug-in is retried.
void PluginCallEventsTest::lostConnectionInsideConnect()
{
    Engine engine;
    ScriptedConnection& plugin = engine.addConnection("First.Connection");
    // The loss is raised from inside Connect, while the start is still running.
    plugin.onConnect = [&plugin] { plugin.events->RaiseDisconnected("First.Connection"); };

    engine.form->btnStartStop_Click();
    engine.deliver();

    // Monitoring still starts, with no stop logged, and the reconnect timer is already armed for
    // the lost plug-in.
    QVERIFY(engine.form->Active().value());
    QVERIFY(engine.form->monitoring().tmrReconnect().isActive());
    QCOMPARE(engine.logLines().filter("Auto-Reconnect timer started").size(), 1);
    QCOMPARE(engine.logLines().filter("Stopping Kestrin monitor").size(), 0);
}

// A plug-in may report a call at once, while it connects at the start: the call is stored and
// shown, and the start goes on.
void PluginCallEventsTest::callReportedInsideConnect()
{
    Engine engine;
    ScriptedConnection& plugin = engine.addConnection("First.Connection");
    // The report is raised from inside Connect, during the start of monitoring.
    plugin.onConnect = [&engine] { engine.incoming("First.Connection", 7); };

    engine.form->btnStartStop_Click();
    engine.deliver();

    QVERIFY(engine.form->Active().value());
    QCOMPARE(engine.rows(), QStringList{"First name|0301234|0|0|1"});
    QCOMPARE(engine.windows.size(), 1);
    engine.events().RaiseCallAnswered("First.Connection", 7);
    engine.events().RaiseCallDisconnected("First.Connection", 7);
    // The call reported during the start takes later answer and end events like any other.
    QCOMPARE(engine.rows(), QStringList{"First name|0301234|1|1|1"});
}

void PluginCallEventsTest::rejectThroughThePlugin_data()
{
    QTest::addColumn<bool>("canReject");
    QTest::addColumn<bool>("windowsCall");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("asked");
    // The second column picks between passing the call and passing no call; the "the current call"
    // row gives the same outcome, so with no call the current call is rejected.
    QTest::newRow("plug-in rejects") << true << true << "" << QStringList{"First.Connection RejectCall 7"};
    QTest::newRow("the current call") << true << false << "" << QStringList{"First.Connection RejectCall 7"};
    // Without plug-in rejection, every checked notification plug-in offering "Reject" executes it
    // ("Other" offers no Reject and "Unchecked" is off), and the caption comes back unchanged; a
    // plug-in rejection clears it.
    QTest::newRow("plug-in cannot reject") << false << true << "Reject"
                                           << QStringList({"Offers ExecuteAction Reject", "Also ExecuteAction Reject"});
}

void PluginCallEventsTest::rejectThroughThePlugin()
{
    QFETCH(bool, canReject);
    QFETCH(bool, windowsCall);
    QFETCH(QString, caption);
    QFETCH(QStringList, asked);
    Engine engine;
    engine.addConnection("First.Connection").canReject = canReject;
    engine.addNotification("Offers", "Note|Reject");
    engine.addNotification("Other", "Note");
    engine.addNotification("Unchecked", "Reject", false);
    engine.addNotification("Also", "Reject");
    engine.incoming("First.Connection", 7);
    engine.journal.clear();

    QString action = "Reject";
    engine.form->notificationActions().RaiseNotificationAction(action, windowsCall ? engine.call(7) : nullptr);

    QCOMPARE(action, caption);
    QCOMPARE(engine.journal, asked);
    QCOMPARE(engine.logLines().filter("[7] Rejecting call on First name").size(), canReject ? 1 : 0);
}

// The line call of the window is answered and dropped on its own line and handle, although
// another call's state changed later; its answer is no answer.
void PluginCallEventsTest::rejectOnTheCallsOwnLine()
{
    Engine engine;
    engine.watchLines();
    engine.addNotification("Offers", "Reject");
    engine.form->btnStartStop_Click();
    const qint32 rejected = engine.ring(0, "0301111", "5550");
    engine.deliver();
    const qint32 other = engine.ring(1, "0302222", "5551");
    engine.deliver();
    // The second ring became the current call, so rejecting the first checks that the window's own
    // call is used.
    QCOMPARE(engine.form->lCurrentCallHandle(), other);
    const auto call = engine.call(rejected);
    engine.journal.clear();
    engine.control.clearJournal();

    QString action = "Reject";
    engine.form->notificationActions().RaiseNotificationAction(action, call);

    QCOMPARE(action, QString());
    // Rejecting a line call answers it on its own line and handle first, and the drop comes only
    // later, which is why the drop check waits with QTRY.
    QCOMPARE(engine.calls("TapiLineAnswer"), QStringList{QString("0,%1").arg(rejected)});
    QCOMPARE(engine.calls("TapiLineDrop"), QStringList());
    QCOMPARE(engine.logLines().filter(QString("[%1] Rejecting call on Virtual Line 1").arg(rejected)).size(), 1);
    QTRY_COMPARE(engine.calls("TapiLineDrop"), QStringList{QString("0,%1").arg(rejected)});
    engine.deliver();

    QVERIFY(!call->IsConnected());
    // The answer made to reject the call does not mark it answered, and its row keeps Answered 0.
    QVERIFY(!call->Answered());
    QCOMPARE(engine.rows(), QStringList({"Virtual Line 1|0301111|0|0|1", "Virtual Line 2|0302222|0|0|1"}));
    // A call never answered stores no end: its end field is empty.
    QCOMPARE(engine.journal, QStringList({QString("push disconnect %1,%2, for 5550").arg(rejected).arg(clientCallIdentity(*call)),
                                          QString("evtCallDisconnected %1").arg(call->DBCallID)}));
}

QTEST_MAIN(PluginCallEventsTest)
#include "tst_plugincallevents.moc"
