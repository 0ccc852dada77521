/*
 * Drives the call simulation of a loaded MainForm: the list of devices it offers, an incoming or
 * outgoing simulated call on a virtual line or on a connection plug-in's device, and the two
 * timers that answer the call and then end it. Engine builds the form on a virtual TAPI provider
 * with one named connection plug-in and one notification plug-in. It connects fakes for the
 * caller-ID server, the outgoing-call pipeline and the automation events, and all of them append
 * to the single journal list. simulate() repeats what the dialog does, prepareCall and then
 * handOn. Tests then either fire tmrAnswerSimulCall_Timer by hand and flush the queued events with
 * deliver(), or shorten both timers and let QTRY_VERIFY wait out the whole call. Results are read
 * from the journal, the main log's lines and the Calls table through rows().
 */
#include "main/engine/MainForm.h"

#include "common/Settings.h"
#include "common/testsupport/StubPlugins.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/testsupport/FakeCallerIdServer.h"
#include "main/engine/testsupport/FakeOutgoingCallHandler.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace kestrin;

namespace {

// Key the plug-in is registered under, and the settings key that holds its Name. Rows for this
// plug-in's device expect PluginName as both the called name and the called device.
const QString PluginKey = QStringLiteral("KestTest.Connection");
const QString PluginName = QStringLiteral("Test exchange");

// A notification plug-in that writes the answers it hears of into a journal.
class FakeNotification : public testing::StubNotificationPlugin {
public:
    // Keeps a reference only, so the list it writes to must outlive the plug-in; Engine passes its
    // own journal member.
    explicit FakeNotification(QStringList& journal)
        : m_journal(journal)
    {
    }
    // Records the answer and returns success. answerGoesToClientsOrPlugins looks for exactly this
    // line.
    sdk::PluginResult<void> CallAnswered(qint32 CallID) noexcept override
    {
        m_journal << QString("plug-in CallAnswered %1").arg(CallID);
        return {};
    }

private:
    QStringList& m_journal;
};

// A loaded engine with a named connection plug-in (device 1001), one notification plug-in and
// fakes that record what reaches automation, the outgoing pipeline and the server's clients.
struct Engine {
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    testing::FakeCallerIdServer server;
    testing::FakeOutgoingCallHandler outgoingCalls;
    // Held by pointer so the form is built in the constructor body, after the plug-in's name is
    // saved.
    std::unique_ptr<MainForm> form;
    QStringList journal;

    Engine()
    {
        // Saved before the form exists, so the name is already in the settings when the form loads
        // and when devices() lists the plug-in.
        SaveUserSetting("ConnectionPlugins\\" + PluginKey, "Name", PluginName);
        form = std::make_unique<MainForm>(tapi, QStringList());
        form->Form_Load();
        // Added after Form_Load. deviceList shows that plug-ins get device ids from 1001 in the
        // order they are added, so this one is 1001.
        form->colConnectionPlugins().Add(PluginKey, std::make_shared<testing::StubConnectionPlugin>());
        form->colNotificationPlugins().Add("KestTest.Notification", std::make_shared<FakeNotification>(journal));
        // Listed and checked, so the plug-in is told of answers whenever the caller-ID server does
        // not take them.
        form->options().lstNotificationPlugins.addItem("Notes", 0, "KestTest.Notification");
        form->options().lstNotificationPlugins.setChecked(0, true);

        form->setCallerIdServer(server);
        // One MSN entry named Office for 0301234. On a line device the own number gets this name
        // as the called or calling name.
        server.msns = {{"Office", "0301234", "*"}};
        QObject::connect(&form->callEvents(), &CallEvents::evtCallAnswered, [this](qint32 id) { journal << QString("evtCallAnswered %1").arg(id); });
        QObject::connect(&form->callEvents(), &CallEvents::evtCallDisconnected, [this](qint32 id) { journal << QString("evtCallDisconnected %1").arg(id); });
        // Logs each call that reaches the outgoing pipeline with its called number; incoming calls
        // must never show up here.
        outgoingCalls.onCall = [this](const std::shared_ptr<CCall>& call) {
            journal << "OutgoingCall " + call->CalledID();
            return true;
        };
        form->setOutgoingCallHandler(outgoingCalls);
        // Each push becomes "push <keyword> <fields joined by commas>", so an answer of call 1
        // starts with "push answered 1".
        server.onPush = [this](const QString& keyword, const QStringList& fields, const QString&,
                                        const QString&, bool) {
            journal << "push " + keyword + ' ' + fields.join(',');
        };
    }

    CallSimulation& simulation() { return form->callSimulation(); }

    // The dialog's part of a simulation: prepare, then hand on.
    bool simulate(qint32 device, bool incoming, const QString& caller, const QString& called)
    {
        // The same request goes to both steps. handOn returns false when the call is refused, as
        // in refusedCallIsNeverAnswered.
        const SimulatedCall request{device, incoming, caller, called};
        return simulation().handOn(simulation().prepareCall(request), request);
    }

    // The automation events queued so far.
    void deliver()
    {
        // A fixed three rounds, so events posted while earlier ones run also get delivered.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }

    QStringList logLines() const { return form->mainLog().model()->lines(); }

    // CallerID|CallerName|CalledID|CalledName|CalledDevice|Incoming|Answered|ended, oldest first.
    QStringList rows()
    {
        // The first five columns as text, Incoming and Answered as 0 or 1, and CallEnd as "open"
        // when NULL or "ended" otherwise. Rows are ordered by CallID, so the oldest comes first.
        QStringList found;
        QSqlQuery query(form->gCallsConnection().database());
        query.exec("SELECT CallerID, CallerName, CalledID, CalledName, CalledDevice, Incoming, Answered, CallEnd "
                   "FROM Calls ORDER BY CallID");
        while (query.next()) {
            QStringList fields;
            for (int column = 0; column < 5; ++column)
                fields << query.value(column).toString();
            fields << QString::number(query.value(5).toBool()) << QString::number(query.value(6).toBool())
                   << (query.value(7).isNull() ? "open" : "ended");
            found << fields.join('|');
        }
        return found;
    }
};

} // namespace

class CallSimulationTest : public QObject {
    Q_OBJECT

private slots:
    void deviceList();
    void callOnDevice_data();
    void callOnDevice();
    void wholeCallOnShortTimers();
    void answerGoesToClientsOrPlugins_data();
    void answerGoesToClientsOrPlugins();
    void secondSimulationEndsTheAnsweredFirst();
    void refusedCallIsNeverAnswered();
    void answerTimerCreatesNoRemovedCall();
};

void CallSimulationTest::deviceList()
{
    // Expected list: both virtual lines with their index as device id and their name as the
    // remembered value, then the plug-ins by key. Nameless takes 1002 unseen, so Late one gets
    // 1003.
    Engine engine;
    // A plug-in without a name is not offered; it keeps its position all the same.
    engine.form->colConnectionPlugins().Add("Nameless.Connection", std::make_shared<testing::StubConnectionPlugin>());
    // The name is saved before Add, as in Engine, so the late plug-in is listed.
    SaveUserSetting("ConnectionPlugins\\Late.Connection", "Name", "Late one");
    engine.form->colConnectionPlugins().Add("Late.Connection", std::make_shared<testing::StubConnectionPlugin>());

    QStringList listed;
    for (const SimulationDevice& device : engine.simulation().devices())
        listed << QString("%1|%2|%3").arg(device.text).arg(device.lDeviceID).arg(device.rememberedAs);
    const QList<telephony::VirtualLine> lines = engine.tapi.lines();
    QCOMPARE(listed, QStringList({lines.at(0).name + "|0|" + lines.at(0).name,
                                  lines.at(1).name + "|1|" + lines.at(1).name, PluginName + "|1001|" + PluginKey,
                                  "Late one|1003|Late.Connection"}));
}

void CallSimulationTest::callOnDevice_data()
{
    QTest::addColumn<qint32>("device");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("called");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("outgoingPipeline");

    // The own number is the called one of an incoming call and the caller of an outgoing one;
    // the MSN list names it on a line, the plug-in's name on a plug-in's device.
    QTest::newRow("incoming on a line") << 0 << true << "5551" << "0301234" << "5551||0301234|Office|LINE|1|0|open"
                                        << "";
    // Outgoing: the own number is the caller, so Office names the caller side and the called name
    // stays empty.
    QTest::newRow("outgoing on a line") << 0 << false << "0301234" << "5551" << "0301234|Office|5551||LINE|0|0|open"
                                        << "OutgoingCall 5551";
    // On a plug-in device, 0307777 is not in the MSN list, yet the own side is named after the
    // plug-in, and the called device is the plug-in's name too.
    QTest::newRow("incoming on a plug-in")
        << 1001 << true << "5551" << "0307777" << "5551||0307777|" + PluginName + '|' + PluginName + "|1|0|open" << "";
    QTest::newRow("outgoing on a plug-in") << 1001 << false << "0307777" << "5551"
                                           << "0307777|" + PluginName + "|5551||" + PluginName + "|0|0|open"
                                           << "OutgoingCall 5551";
}

void CallSimulationTest::callOnDevice()
{
    QFETCH(qint32, device);
    QFETCH(bool, incoming);
    QFETCH(QString, caller);
    QFETCH(QString, called);
    QFETCH(QString, row);
    QFETCH(QString, outgoingPipeline);

    Engine engine;
    QVERIFY(engine.simulate(device, incoming, caller, called));

    // Whatever the device, the simulated call sits under the fixed SimulatedCallID. Its CallID
    // text is "1", which is also the "[1]" prefix in the log.
    const auto call = engine.form->colCalls().ItemExact(CallSimulation::SimulatedCallID);
    QVERIFY(call);
    QCOMPARE(call->CallID, QString("1"));
    QCOMPARE(call->lDeviceID, device);
    QCOMPARE(call->Outgoing, !incoming);
    // The line's name is known only at run time, so the expected row carries a LINE placeholder.
    row.replace("LINE", engine.tapi.lines().at(0).name);
    QCOMPARE(engine.rows(), QStringList({row}));
    const QString logged = QString("[1] Simulating %1 call from: %2 to %3")
                               .arg(incoming ? "incoming" : "outgoing", caller, called);
    QCOMPARE(engine.logLines().filter(logged).size(), 1);
    // Only the outgoing rows expect an OutgoingCall entry, for the called number.
    QCOMPARE(engine.journal.filter("OutgoingCall"),
             outgoingPipeline.isEmpty() ? QStringList() : QStringList{outgoingPipeline});
    // Right after injection, the answer timer runs and the close timer waits for the answer.
    QVERIFY(engine.simulation().tmrAnswerSimulCall().isActive());
    QVERIFY(!engine.simulation().tmrCloseSimulCall().isActive());
}

void CallSimulationTest::wholeCallOnShortTimers()
{
    Engine engine;
    // 5 ms on both timers lets the whole answer-then-close cycle finish within QTRY_VERIFY's
    // timeout.
    engine.simulation().tmrAnswerSimulCall().setInterval(5);
    engine.simulation().tmrCloseSimulCall().setInterval(5);
    QVERIFY(engine.simulate(1001, true, "5551", "0307777"));

    QTRY_VERIFY(engine.journal.contains("evtCallDisconnected 1"));
    const QString row = engine.rows().value(0);
    // The row ends answered and ended, with the plug-in's name as the called name and the called
    // device.
    QCOMPARE(row, "5551||0307777|" + PluginName + '|' + PluginName + "|1|1|ended");
    QCOMPARE(engine.journal.filter("evtCallAnswered").size(), 1);
    QVERIFY(engine.journal.contains("plug-in CallAnswered 1"));
    QCOMPARE(engine.logLines().filter("[1] Disconnected call from 5551").size(), 1);
    // The ended call leaves the collection, and neither timer is left running.
    QCOMPARE(engine.form->colCalls().Count(), 0);
    QVERIFY(!engine.simulation().tmrAnswerSimulCall().isActive());
    QVERIFY(!engine.simulation().tmrCloseSimulCall().isActive());
}

void CallSimulationTest::answerGoesToClientsOrPlugins_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("notTold");
    // The answer goes to exactly one audience: the server's clients when the server is on, the
    // notification plug-ins when it is off.
    QTest::newRow("server on") << true << "push answered 1" << "plug-in CallAnswered 1";
    QTest::newRow("server off") << false << "plug-in CallAnswered 1" << "push answered 1";
}

void CallSimulationTest::answerGoesToClientsOrPlugins()
{
    QFETCH(bool, server);
    QFETCH(QString, told);
    QFETCH(QString, notTold);

    Engine engine;
    engine.form->options().cbKestServer.setValue(server);
    QVERIFY(engine.simulate(0, true, "5551", "0301234"));
    // Cleared so only what the answer causes is checked.
    engine.journal.clear();
    // The timer's slot is called directly instead of waiting for its interval.
    engine.simulation().tmrAnswerSimulCall_Timer();
    engine.deliver();

    // The push names the call by its row too.
    QVERIFY(!engine.journal.filter(told).isEmpty());
    QVERIFY(engine.journal.filter(notTold).isEmpty());
    const auto call = engine.form->colCalls().ItemExact(1);
    // The automation event carries DBCallID, the row id, not the handle 1.
    QVERIFY(engine.journal.contains("evtCallAnswered " + QString::number(call->DBCallID)));
    QVERIFY(call->Answered());
    // The answer starts the close timer.
    QVERIFY(engine.simulation().tmrCloseSimulCall().isActive());
}

void CallSimulationTest::secondSimulationEndsTheAnsweredFirst()
{
    Engine engine;
    // The first call is answered and still connected when the second simulation comes.
    QVERIFY(engine.simulate(0, true, "5551", "0301234"));
    engine.simulation().tmrAnswerSimulCall_Timer();
    // Kept to check the first call after the same handle has passed to the second.
    const auto first = engine.form->colCalls().ItemExact(1);
    engine.deliver();
    engine.journal.clear();

    QVERIFY(engine.simulate(0, true, "5552", "0301234"));
    engine.deliver();

    QVERIFY(!first->IsConnected());
    QVERIFY(engine.journal.contains(QString("evtCallDisconnected %1").arg(first->DBCallID)));
    const QStringList lines = engine.logLines();
    const qsizetype ended = lines.indexOf(QRegularExpression(".*\\[1\\] Disconnected call from 5551.*"));
    const qsizetype injected = lines.indexOf(QRegularExpression(".*\\[1\\] Simulating incoming call from: 5552.*"));
    // Both lines carry "[1]" because both calls use handle 1. The first call's end must be logged
    // before the second is injected.
    QVERIFY(ended >= 0 && ended < injected);
    // Fields 6 onwards of the first row are Answered|ended: the first call was stored answered and
    // then ended.
    QCOMPARE(engine.rows().value(0).section('|', 6), QString("1|ended"));
    QCOMPARE(engine.rows().value(1).section('|', 0, 0), QString("5552"));
    const auto second = engine.form->colCalls().ItemExact(1);
    QVERIFY(second && second != first);
    // The timers start over for the second call: the answer timer runs and the close timer is
    // stopped.
    QVERIFY(!engine.simulation().tmrCloseSimulCall().isActive());
    QVERIFY(engine.simulation().tmrAnswerSimulCall().isActive());
}

void CallSimulationTest::refusedCallIsNeverAnswered()
{
    Engine engine;
    QVERIFY(engine.simulate(0, true, "5551", "0301234"));
    // The accepted-number filter is set after the first call is injected, to a number neither call
    // uses.
    engine.form->options().txtAcceptedNumber.setValue("0309999");

    // Refused by the accepted-number filter while the first call still waits for its answer.
    QVERIFY(!engine.simulate(0, true, "5552", "0301234"));
    // The refusal also stops the first call's answer timer, so neither call is answered later.
    QVERIFY(!engine.simulation().tmrAnswerSimulCall().isActive());
    QVERIFY(!engine.simulation().tmrCloseSimulCall().isActive());
    // The refused call still replaces the first under handle 1 and has its own row, hence 2 rows.
    const auto refused = engine.form->colCalls().ItemExact(1);
    QCOMPARE(refused->CallerID(), QString("5552"));
    QVERIFY(!refused->Answered());
    QCOMPARE(engine.rows().size(), 2);
}

void CallSimulationTest::answerTimerCreatesNoRemovedCall()
{
    Engine engine;
    QVERIFY(engine.simulate(0, true, "5551", "0301234"));
    // The call is removed under the simulation's own plug-in key and handle 1 before the answer
    // timer fires.
    engine.form->colCalls().RemoveReport(CallSimulation::PluginKey, 1);
    engine.simulation().tmrAnswerSimulCall_Timer();
    engine.deliver();

    // Firing the timer afterwards must not bring the call back: no call, no close timer, no answer
    // event and no new row.
    QCOMPARE(engine.form->colCalls().Count(), 0);
    QVERIFY(!engine.simulation().tmrCloseSimulCall().isActive());
    QVERIFY(engine.journal.filter("evtCallAnswered").isEmpty());
    QCOMPARE(engine.rows().size(), 1);
}

QTEST_GUILESS_MAIN(CallSimulationTest)
#include "tst_callsimulation.moc"
