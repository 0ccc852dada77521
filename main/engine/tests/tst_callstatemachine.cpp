/*
 * Checks the call state machine of a loaded MainForm fed by two virtual phone lines. It covers how
 * offering, caller-id, called-id, answer, busy and hang-up events become stored call rows and
 * passes that announce a call, and when notification windows open. It also covers the pushes to
 * caller-ID clients, plug-in calls and automation events, and the order in which they happen.
 * Engine starts monitoring both lines and swaps the program clock for its own now field, which
 * tests move by whole seconds. Its fakes append to one journal. ring() and control inject line
 * events, and deliver() turns the event loop until control has nothing pending. FakeWindow keeps a
 * live count of open windows through a shared int, and FakeNotification records what plug-ins are
 * told. Some tests call the machine's methods directly; the last ones test CutNumberPrefixes and
 * getNameForMSN.
 */
#include "main/engine/MainForm.h"

#include "common/Component.h"
#include "common/FileSystem.h"
#include "common/Log.h"
#include "common/LocVesk.h"
#include "common/Settings.h"
#include "common/testsupport/LanguageChecks.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/StubPlugins.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/tests/EngineOnVirtualLines.h"
#include "main/engine/testsupport/FakeCallRecordContext.h"
#include "platform/database/DatabaseConnection.h"
#include "common/wire/WireCallIdentity.h"
#include "common/wire/WireDate.h"
#include "platform/database/SqlValues.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QDir>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

using namespace kestrin;
using namespace kestrin::telephony;

namespace {

// Stands in for the notification window; counts the windows open at a time.
class FakeWindow : public CallNotificationWindow {
public:
    // The constructor counts up and the destructor counts down, so openWindows is the number of
    // windows alive at any moment.
    explicit FakeWindow(int& open, QString& actions)
        : m_open(open)
        , m_actions(actions)
    {
        ++m_open;
    }
    ~FakeWindow() override { --m_open; }
    // Only the actions text is kept, for callerNameChangeShowsTheCallAgain to compare across two
    // showings.
    void ShowCall(const QString&, const QString&, const QString&, const QString&, const QString&, const QString&,
                  const QString& strActions, const std::shared_ptr<outlook::ContactItem>&, const QString&) override
    {
        m_actions = strActions;
    }
    // Unload deletes the window, and its destructor lowers the count.
    void Unload() override { delete this; }

private:
    int& m_open;
    QString& m_actions;
};

// A notification plug-in that writes what it is told into a shared journal.
class FakeNotification : public testing::StubNotificationPlugin {
public:
    FakeNotification(QString name, QStringList& journal)
        : m_name(std::move(name))
        , m_journal(journal)
    {
    }
    // duringIncomingCall runs before the actions are handed back. This lets a test turn the event
    // loop in the middle of a pass, as callEndsInsideThePass does.
    sdk::PluginResult<bool> IncomingCall(qint32, QString& CallActions) noexcept override
    {
        if (duringIncomingCall)
            duringIncomingCall();
        // Empty unless the test sets actions. callerNameChangeShowsTheCallAgain expects "A|B" at
        // the end of what the window shows.
        CallActions = actions;
        return true;
    }
    // The journal line is written before the failure is returned, so a failing plug-in still
    // leaves a trace. answeredAndEnded checks that the next plug-in is told all the same.
    sdk::PluginResult<void> CallAnswered(qint32 CallID) noexcept override
    {
        m_journal << QString("%1 CallAnswered %2").arg(m_name).arg(CallID);
        if (fails)
            return sdk::PluginError{5, QStringLiteral("plug-in failed"), m_name};
        return {};
    }

    bool fails = false;
    QString actions;
    std::function<void()> duringIncomingCall;

private:
    QString m_name;
    QStringList& m_journal;
};

// A loaded engine monitoring both virtual lines, on a clock the test moves.
struct Engine : testing::EngineOnVirtualLines {
    // Fixed start time. Every test moves it only by adding seconds.
    QDateTime now = QDateTime(QDate(2024, 5, 6), QTime(10, 0));
    int openWindows = 0;
    QString shownActions;
    // Each window the engine asks for is a FakeWindow bound to this engine's count and actions.
    testing::FakeNotificationWindows notificationWindows{[this] { return new FakeWindow(openWindows, shownActions); }};

    Engine()
    {
        // The clock reads now on every call, so assigning now moves the engine's time at once.
        setClock([this] { return now; });
        SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
        form = std::make_unique<MainForm>(tapi, QStringList());
        form->Form_Load();
        // Both virtual devices are checked before Start, so both lines are monitored.
        form->options().lstTapiDevices.setChecked(0, true);
        form->options().lstTapiDevices.setChecked(1, true);
        form->btnStartStop_Click();
        form->setNotificationWindows(notificationWindows);

        QObject::connect(&form->callEvents(), &CallEvents::evtCallAnswered, [this](qint32 id) { journal << QString("evtCallAnswered %1").arg(id); });
        QObject::connect(&form->callEvents(), &CallEvents::evtCallDisconnected, [this](qint32 id) { journal << QString("evtCallDisconnected %1").arg(id); });
        outgoingCalls.onCall = [this](const std::shared_ptr<CCall>& call) {
            journal << QString("OutgoingCall %1 on %2").arg(call->CalledID()).arg(call->lDeviceID);
            return true;
        };
        form->setOutgoingCallHandler(outgoingCalls);
        form->setCallerIdServer(server);
        server.onPush = [this](const QString& keyword, const QStringList& fields, const QString& number,
                                        const QString& callId, bool logMisses) {
            journal << QString("push %1 %2 for %3, call %4, misses %5")
                           .arg(keyword, fields.join(','), number, callId)
                           .arg(logMisses);
        };
    }

    // The form goes first while the fake clock still answers. The clock is then reset so nothing
    // after this engine reads its now.
    ~Engine()
    {
        form.reset();
        setClock({});
    }

    FakeNotification& addNotificationPlugin(const QString& name)
    {
        auto plugin = std::make_shared<FakeNotification>(name, journal);
        // Add returns the collection entry, whose Name is set here. Checking the list row enables
        // the plug-in. Plug-ins are told in the order they were added: First before Second in
        // answeredAndEnded.
        form->colNotificationPlugins().Add(name, plugin)->Name = name;
        const int row = form->options().lstNotificationPlugins.addItem(name, 0, name);
        form->options().lstNotificationPlugins.setChecked(row, true);
        return *plugin;
    }

    // The device then starts a pass only when the caller-id event arrives, not on the offering.
    void waitForCallerId(int line) { form->colDevices().Item(line)->GetCallerIDInOnCallerID = true; }

    // Every queued line event and single shot.
    void deliver()
    {
        // At least two rounds, then more while control has pending events. The 100-round cap keeps
        // a loop that keeps posting from hanging the test.
        for (int round = 0; round < 100 && (control.pendingEvents() > 0 || round < 2); ++round)
            QCoreApplication::processEvents();
    }

    // Returns the handle control gave the call; tests use it with colCalls and with later control
    // events.
    qint32 ring(int line, const QString& caller, const QString& called, const QString& name = {},
               qint32 handle = 0, bool withhold = false)
    {
        VirtualPhoneControl::Offer offer;
        offer.caller = caller;
        offer.called = called;
        offer.name = name;
        offer.handle = handle;
        offer.withholdCaller = withhold;
        return control.ring(line, offer);
    }

    QStringList logLines() const { return form->mainLog().model()->lines(); }

    // Each pass logs one "Incoming call from" line, so the count of those lines is the number of
    // passes.
    int passes() const { return int(logLines().filter("Incoming call from").size()); }

    // CallerID|CallerName|CalledID|Answered|has CallEnd, oldest row first.
    QStringList rows()
    {
        QStringList found;
        QSqlQuery query(form->gCallsConnection().database());
        query.exec("SELECT CallerID, CallerName, CalledID, Answered, CallEnd FROM Calls ORDER BY CallID");
        while (query.next())
            found << QString("%1|%2|%3|%4|%5")
                         .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString())
                         .arg(query.value(3).toBool())
                         .arg(!query.value(4).isNull());
        return found;
    }
};

} // namespace

namespace {

// The name the caller-ID server's clients know a stored call by.
QString clientName(Engine& engine, qint32 dbId)
{
    // Builds the identity the clients are sent from the row id and its stored CallDate; it returns
    // an empty string when no row matches.
    QSqlQuery row(engine.form->gCallsConnection().database());
    if (!row.exec(QString("SELECT CallDate FROM Calls WHERE CallID=%1").arg(dbId)) || !row.next())
        return QString();
    return wire::callIdentity(dbId, dateTimeFromSql(row.value(0)));
}

} // namespace

class CallStateMachineTest : public QObject {
    Q_OBJECT

private slots:
    void waitingDeviceEntersOnCallerId_data();
    void waitingDeviceEntersOnCallerId();
    void offeringOnAnotherLine_data();
    void offeringOnAnotherLine();
    void offeringOnAConnectedHandleEndsTheOldCall();
    void newCallOnTheHandleWhileTheOldOneEnds();
    void callAnsweredOnItsSecondLine_data();
    void callAnsweredOnItsSecondLine();
    void callerIdAfterThePassOnALineThatDoesNotWait_data();
    void callerIdAfterThePassOnALineThatDoesNotWait();
    void dialledCallEndingBusyKeepsOneRow();
    void answeredAndEnded();
    void pictureFilesGoWithTheirCalls();
    void detailsEditsSurviveTheCallsSaves();
    void firstEventNamesTheLine_data();
    void firstEventNamesTheLine();
    void outgoingCallEntersItsPipeline();
    void calledIdEvents();
    void callEndsInsideThePass();
    void clientsHaveTheRingBeforeItsRowAndLogLines();
    void callerNameChangeShowsTheCallAgain();
    void failingEventIsReported();
    void callInformationInDebugMode();
    void cutNumberPrefixes_data();
    void cutNumberPrefixes();
    void nameForMsn_data();
    void nameForMsn();
};

void CallStateMachineTest::waitingDeviceEntersOnCallerId_data()
{
    QTest::addColumn<QString>("called");
    QTest::newRow("with a called number") << "5551";
    QTest::newRow("without a called number") << "";
}

// Run with and without a called number; the stored row carries whatever the offering brought.
void CallStateMachineTest::waitingDeviceEntersOnCallerId()
{
    QFETCH(QString, called);
    Engine engine;
    engine.waitForCallerId(0);

    const qint32 handle = engine.ring(0, "0301234", called, "Net Name");
    engine.deliver();

    // Stored with the network's number and name, nothing shown yet.
    QCOMPARE(engine.rows(), QStringList{"0301234|Net Name|" + called + "|0|0"});
    QCOMPARE(engine.passes(), 0);
    QCOMPARE(engine.openWindows, 0);

    // The caller-id event the device waits for starts the one pass and opens one window.
    engine.control.sendCallerId(handle, "0301234", "Net Name");
    engine.deliver();
    QCOMPARE(engine.passes(), 1);
    QCOMPARE(engine.openWindows, 1);

    // A repeat within 10 seconds of the start changes nothing.
    engine.now = engine.now.addSecs(9);
    // Nine seconds after the start: ignored and logged with the handle, and the new name is not
    // taken.
    engine.control.sendCallerId(handle, "0301234", "Other Name");
    engine.deliver();
    QCOMPARE(engine.passes(), 1);
    QCOMPARE(engine.logLines().filter("Ignoring call: already in queue ([" + QString::number(handle) + "]: 0301234 -> ").size(), 1);
    QCOMPARE(engine.form->colCalls().Item(handle)->CallerName, QString("Net Name"));

    // A later one enters again.
    engine.now = engine.now.addSecs(2);
    engine.control.sendCallerId(handle, "0301234", "Net Name");
    engine.deliver();
    QCOMPARE(engine.passes(), 2);
    QCOMPARE(engine.openWindows, 1);
}

void CallStateMachineTest::offeringOnAnotherLine_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("passes");
    QTest::newRow("within 10 s") << 9 << 1;
    QTest::newRow("after 10 s") << 11 << 2;
}

void CallStateMachineTest::offeringOnAnotherLine()
{
    QFETCH(int, seconds);
    QFETCH(int, passes);
    Engine engine;
    engine.ring(0, "0301234", "5551");
    engine.deliver();

    engine.now = engine.now.addSecs(seconds);
    engine.ring(1, "0301234", "5551");
    engine.deliver();

    QCOMPARE(engine.passes(), passes);
    // One "already in queue" line when the second offering is merged, none when it becomes its own
    // call.
    QCOMPARE(engine.logLines().filter("Ignoring call: already in queue").size(), 2 - passes);
    QCOMPARE(engine.openWindows, passes);
    QCOMPARE(engine.rows().size(), passes);
}

void CallStateMachineTest::offeringOnAConnectedHandleEndsTheOldCall()
{
    Engine engine;
    const qint32 handle = engine.ring(0, "0301234", "5551");
    engine.control.answer(handle);
    engine.deliver();
    const std::shared_ptr<CCall> first = engine.form->colCalls().Item(handle);

    engine.now = engine.now.addSecs(60);
    // Offering again 60 s later on a handle whose call is connected. The old row ends answered,
    // and a new call with its own row and pass takes the handle.
    engine.control.postState(handle, CallStateOffering);
    engine.deliver();

    QCOMPARE(engine.rows(), QStringList({"0301234||5551|1|1", "0301234||5551|0|0"}));
    QVERIFY(!first->IsConnected());
    QVERIFY(engine.form->colCalls().Item(handle) != first);
    QCOMPARE(engine.passes(), 2);
}

void CallStateMachineTest::newCallOnTheHandleWhileTheOldOneEnds()
{
    Engine engine;
    const qint32 handle = engine.ring(0, "0301234", "5551");
    engine.control.answer(handle);
    engine.deliver();

    // The exchange hands the handle to the next call while the end is still being sent.
    bool rung = false;
    engine.server.onPush = [&](const QString& keyword, const QStringList&, const QString&, const QString&, bool) {
        if (keyword != "disconnect" || std::exchange(rung, true))
            return;
        engine.ring(1, "0309999", "5552", {}, handle);
        engine.deliver();
    };
    engine.control.hangUp(handle);
    engine.deliver();

    QVERIFY(rung);
    // The old row ends and the new one stays open. The collection keeps only the new call under
    // the handle, connected, so the old call's end did not remove it.
    QCOMPARE(engine.rows(), QStringList({"0301234||5551|1|1", "0309999||5552|0|0"}));
    QCOMPARE(engine.form->colCalls().Count(), 1);
    QCOMPARE(engine.form->colCalls().Item(handle)->CallerID(), QString("0309999"));
    QVERIFY(engine.form->colCalls().Item(handle)->IsConnected());
}

void CallStateMachineTest::callAnsweredOnItsSecondLine_data()
{
    // Steps after both lines rang, 10 s apart: "answer" or "hangup", then the line.
    QTest::addColumn<QStringList>("steps");
    // The lines wait for the caller id, which the exchange sends after the offering.
    QTest::addColumn<bool>("waitForCallerId");
    QTest::newRow("first line rings on") << QStringList{"answer 1", "hangup 1"} << false;
    QTest::newRow("first line stops when answered") << QStringList{"answer 1", "hangup 0", "hangup 1"} << false;
    QTest::newRow("second line stops first") << QStringList{"hangup 1", "answer 0", "hangup 0"} << false;
    QTest::newRow("answered on the first line") << QStringList{"answer 0", "hangup 1", "hangup 0"} << false;
    QTest::newRow("first line stops while the second rings") << QStringList{"hangup 0", "answer 1", "hangup 1"}
                                                             << false;
    // Here the offering withholds the caller and both lines wait for the caller id, so each pass
    // starts only once the caller id arrives.
    QTest::newRow("waiting lines") << QStringList{"answer 1", "hangup 1"} << true;
    QTest::newRow("waiting lines, first stops while the second rings")
        << QStringList{"hangup 0", "answer 1", "hangup 1"} << true;
}

// Both lines report one call: it is stored once, and ends when the line it was answered on does.
void CallStateMachineTest::callAnsweredOnItsSecondLine()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, waitForCallerId);
    Engine engine;
    if (waitForCallerId) {
        engine.waitForCallerId(0);
        engine.waitForCallerId(1);
    }
    // Call start; the stored duration is measured from here, the first offering.
    const QDateTime start = engine.now;
    qint32 handles[2];
    handles[0] = engine.ring(0, "0301234", "5551", {}, 0, waitForCallerId);
    engine.deliver();
    engine.now = engine.now.addSecs(5);
    handles[1] = engine.ring(1, "0301234", "5551", {}, 0, waitForCallerId);
    engine.deliver();
    const qint32 dbId = engine.form->colCalls().Item(handles[0])->DBCallID;
    engine.journal.clear();

    int answeredLine = -1;
    QDateTime end;
    for (const QString& step : steps) {
        // Every step happens 10 s after the one before.
        engine.now = engine.now.addSecs(10);
        // The line index is the last character of the step text.
        const int line = step.back().digitValue();
        if (step.startsWith("answer")) {
            answeredLine = line;
            engine.control.answer(handles[line]);
        } else {
            // Only the hang-up of the line that answered sets the end. For "answer 1, hangup 0,
            // hangup 1" the steps fall at 15, 25 and 35 s after the start, so the end is at 35 s.
            if (line == answeredLine)
                end = engine.now;
            engine.control.hangUp(handles[line]);
        }
        engine.deliver();
    }

    QCOMPARE(engine.rows(), QStringList{"0301234||5551|1|1"});
    QSqlQuery stored(engine.form->gCallsConnection().database());
    QVERIFY(stored.exec("SELECT CallDuration FROM Calls") && stored.next());
    // CallDuration is stored as a fraction of a day. Multiplied by 86400 it gives seconds: 35 in
    // the example above.
    QCOMPARE(qRound(stored.value(0).toDouble() * 24 * 60 * 60), int(start.secsTo(end)));
    const QString id = QString::number(handles[0]);
    const QString named = id + "," + clientName(engine, dbId);
    // The end comes with the row's end, the hang-up of the line it was answered on.
    QCOMPARE(engine.journal, QStringList({"push answered " + named + " for 5551, call " + id + ", misses 0",
                                          QString("evtCallAnswered %1").arg(dbId),
                                          "push disconnect " + named + "," + wire::FormatCallDate(end, true)
                                              + " for 5551, call " + id + ", misses 0",
                                          QString("evtCallDisconnected %1").arg(dbId)}));
    // Two lines, yet one pass and one disconnect log line.
    QCOMPARE(engine.passes(), 1);
    QCOMPARE(engine.logLines().filter("Disconnected call from").size(), 1);
}

void CallStateMachineTest::callerIdAfterThePassOnALineThatDoesNotWait_data()
{
    QTest::addColumn<bool>("withheld");
    QTest::addColumn<QString>("prependCalled"); // the line's rule for the called number
    QTest::addColumn<int>("passes");
    QTest::addColumn<QString>("row");
    // With the caller withheld, the caller id that comes later is new, so it makes a second pass
    // and stores the network's name; the line's prefix appears on the stored called number.
    QTest::newRow("caller withheld, then sent") << true << "" << 2 << "0301234|Net Name|5551|0|0";
    QTest::newRow("withheld, then sent, on a line that prepends to the called number")
        << true << "H-" << 2 << "0301234|Net Name|H-5551|0|0";
    // Without withholding, the later caller id repeats what the pass already had. It is ignored
    // and no name is stored.
    QTest::newRow("the number the pass ran with") << false << "" << 1 << "0301234||5551|0|0";
}

void CallStateMachineTest::callerIdAfterThePassOnALineThatDoesNotWait()
{
    QFETCH(bool, withheld);
    QFETCH(QString, prependCalled);
    QFETCH(int, passes);
    QFETCH(QString, row);
    Engine engine;
    // The line's rule for the called number; the second row expects "H-" in front of 5551.
    engine.form->colDevices().Item(0)->PrependCalled = prependCalled;
    const qint32 handle = engine.ring(0, "0301234", "5551", withheld ? "Net Name" : "", 0, withheld);
    engine.deliver();
    if (!withheld) {
        engine.control.sendCallerId(handle, "0301234", "Net Name");
        engine.deliver();
    }

    QCOMPARE(engine.passes(), passes);
    QCOMPARE(engine.logLines().filter("Ignoring call: already in queue").size(), 2 - passes);
    QCOMPARE(engine.rows(), QStringList{row});
    // One window in every case: the second pass leaves no extra window open.
    QCOMPARE(engine.openWindows, 1);
}

void CallStateMachineTest::dialledCallEndingBusyKeepsOneRow()
{
    Engine engine;
    const qint32 handle = engine.control.dial(1, "0301234");
    engine.deliver();
    const std::shared_ptr<CCall> call = engine.form->colCalls().Item(handle);

    // Busy keeps the same call object under the handle; only the hang-up removes it.
    engine.control.busy(handle);
    engine.deliver();
    QCOMPARE(engine.form->colCalls().Item(handle), call);
    engine.control.hangUp(handle);
    engine.deliver();

    QCOMPARE(engine.journal.filter("OutgoingCall"), QStringList{"OutgoingCall 0301234 on 1"});
    // One row: no caller, the dialled number as the called id, not answered and no CallEnd.
    QCOMPARE(engine.rows(), QStringList{"||0301234|0|0"});
    QCOMPARE(engine.form->colCalls().Count(), 0);
}

void CallStateMachineTest::answeredAndEnded()
{
    Engine engine;
    // The first plug-in fails when told of the answer; the second must be told anyway.
    engine.addNotificationPlugin("First").fails = true;
    engine.addNotificationPlugin("Second");
    const qint32 handle = engine.ring(0, "0301234", "5551");
    engine.deliver();
    const qint32 dbId = engine.form->colCalls().Item(handle)->DBCallID;
    // The ring has already stored the row, so it has an id.
    QVERIFY(dbId > 0);
    engine.journal.clear();

    engine.control.answer(handle);
    engine.deliver();
    // The automation event comes after the handler: after every plug-in was told.
    const QString id = QString::number(handle);
    const QString named = id + "," + clientName(engine, dbId);
    // Order: the push to clients, each plug-in in the order they were added, and last
    // evtCallAnswered with the row id.
    QCOMPARE(engine.journal, QStringList({"push answered " + named + " for 5551, call " + id + ", misses 0",
                                          "First CallAnswered " + id, "Second CallAnswered " + id,
                                          QString("evtCallAnswered %1").arg(dbId)}));
    // The answered call's handle becomes the current one.
    QCOMPARE(engine.form->lCurrentCallHandle(), handle);

    engine.journal.clear();
    engine.now = engine.now.addSecs(30);
    QStringList rowsAtPush;
    // The old push is copied into the capture before onPush is replaced, so the wrapper calls the
    // journal writer rather than itself. The rows are recorded at the moment of the push.
    engine.server.onPush = [&, journalPush = engine.server.onPush](const QString& keyword, const QStringList& fields,
                                                                   const QString& number, const QString& callId,
                                                                   bool logMisses) {
        rowsAtPush = engine.rows();
        journalPush(keyword, fields, number, callId, logMisses);
    };
    engine.control.hangUp(handle);
    engine.deliver();
    // The end is the clock at hang-up, 30 s after the answer, formatted the way the push carries
    // it.
    const QString end = wire::FormatCallDate(engine.now, true);
    QCOMPARE(engine.journal, QStringList({"push disconnect " + named + "," + end + " for 5551, call " + id + ", misses 0",
                                          QString("evtCallDisconnected %1").arg(dbId)}));
    // The clients hear of the end before it is stored, and the row stores the end they heard.
    QCOMPARE(rowsAtPush, QStringList{"0301234||5551|1|0"});
    QCOMPARE(engine.rows(), QStringList{"0301234||5551|1|1"});
    QSqlQuery stored(engine.form->gCallsConnection().database());
    QVERIFY(stored.exec("SELECT CallEnd FROM Calls") && stored.next());
    // The stored CallEnd, formatted the same way, equals the end the clients were sent.
    QCOMPARE(wire::FormatCallDate(dateTimeFromSql(stored.value(0)), true), end);
    // After the end, no window stays open and the call has left the collection.
    QCOMPARE(engine.openWindows, 0);
    QCOMPARE(engine.form->colCalls().Count(), 0);
    QCOMPARE(engine.logLines().filter("Disconnected call from 0301234. Callee: 5551").size(), 1);
}

// Rings of a contact with a picture: each call has the picture in a file of its own while it
// lasts, and none is left once the calls have ended.
void CallStateMachineTest::pictureFilesGoWithTheirCalls()
{
    Engine engine;
    const QString contacts = engine.env.path("contacts.db");
    // A SQLite contacts table with one person and a picture blob; the Data settings below map its
    // columns.
    testing::executeSql(contacts, "CREATE TABLE People (ID TEXT, Last TEXT, Phone TEXT, Photo BLOB)");
    testing::executeSql(contacts, "INSERT INTO People VALUES ('k1', 'Lee', '0301234', ?)", {QByteArray("picture")});
    for (const auto& [name, value] : QList<std::pair<QString, QString>>{
             {"ConnectString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts},
             {"DBTable", "People"},
             {"PrimKey", "ID"},
             {"LastName", "Last"},
             {"Number1", "Phone"},
             {"Picture", "Photo"}})
        SaveUserSetting("Data", name, value);
    // Switching to the database data source makes each ring look the caller up and name it Lee.
    engine.form->options().cmbDataConnection.setCurrentIndex(MainOptions::DataSourceDatabase);
    // Temporary files before and after all the rings are compared at the end.
    const auto temporaryFiles = [] { return QDir(GetTempFolder()).entryList(QDir::Files); };
    const QStringList filesBefore = temporaryFiles();

    for (int ring = 0; ring < 6; ++ring) {
        const qint32 handle = engine.ring(0, "0301234", "5551");
        engine.deliver();
        const std::shared_ptr<CCall> call = engine.form->colCalls().ItemExact(handle);
        QVERIFY(call);
        QCOMPARE(call->CallerName, QStringLiteral("Lee"));
        QFile picture(call->PictureFilename);
        QVERIFY2(picture.open(QIODevice::ReadOnly), qPrintable(call->PictureFilename));
        QCOMPARE(picture.readAll(), QByteArray("picture"));
        engine.control.hangUp(handle);
        engine.deliver();
        QCOMPARE(engine.form->colCalls().Count(), 0);
        // The picture file goes when its call ends, not when a later call starts.
        QVERIFY(!picture.exists());
    }
    // The last call is still the current one; its picture went all the same.
    QVERIFY(engine.form->CurrentCall());
    // No temporary file is left behind by any of the six calls.
    QCOMPARE(temporaryFiles(), filesBefore);
}

// The details window edits the row of a running call through a copy it loaded.
void CallStateMachineTest::detailsEditsSurviveTheCallsSaves()
{
    Engine engine;
    const qint32 handle = engine.ring(0, "0301234", "5551");
    engine.deliver();
    const qint32 dbId = engine.form->colCalls().Item(handle)->DBCallID;
    // A copy loaded while the call rings, before the answer, and saved later with a stale
    // Answered.
    CCall loadedWhileRinging(engine.form->callRecords());
    QVERIFY(loadedWhileRinging.LoadCall(dbId));
    engine.control.answer(handle);
    engine.deliver();

    CCall edit(engine.form->callRecords());
    // A copy loaded after the answer edits the caller fields and saves them.
    QVERIFY(edit.LoadCall(dbId));
    edit.setCallerID("0309999");
    edit.CallerName = "Edited Name";
    edit.CallerExtra = "Edited extra";
    edit.SaveCall();
    // A copy read before the answer stores its own edit, not its stale answer.
    loadedWhileRinging.CalledName = "Office";
    loadedWhileRinging.SaveCall();
    engine.control.hangUp(handle);
    engine.deliver();

    // The hang-up's own save keeps the edited caller fields, and the stale copy's save did not
    // undo the answer: the row ends answered and ended.
    QCOMPARE(engine.rows(), QStringList{"0309999|Edited Name|5551|1|1"});
    QSqlQuery stored(engine.form->gCallsConnection().database());
    QVERIFY(stored.exec("SELECT CallerExtra, CalledName FROM Calls") && stored.next());
    QCOMPARE(stored.value(0).toString(), QString("Edited extra"));
    QCOMPARE(stored.value(1).toString(), QString("Office"));
}

void CallStateMachineTest::firstEventNamesTheLine_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("dialing") << int(CallStateDialing);
    QTest::newRow("connected") << int(CallStateConnected);
}

void CallStateMachineTest::firstEventNamesTheLine()
{
    QFETCH(int, state);
    Engine engine;
    // No event came before for handle 4711 on device 1. The first state event creates the call and
    // names its line.
    engine.form->callStateMachine().OnCallState(1, 0, state, 4711);

    const std::shared_ptr<CCall> call = engine.form->colCalls().Item(4711);
    QCOMPARE(call->lDeviceID, 1);
    // Dialing makes an outgoing call and connected makes an answered one.
    QCOMPARE(call->Outgoing, state == CallStateDialing);
    QCOMPARE(call->Answered(), state == CallStateConnected);
}

void CallStateMachineTest::outgoingCallEntersItsPipeline()
{
    Engine engine;
    engine.control.dial(1, "0301234");
    engine.deliver();

    // The dialled call reaches the outgoing pipeline once, with device 1.
    QCOMPARE(engine.journal, QStringList{"OutgoingCall 0301234 on 1"});
    // The dialled call is read back under handle 0; it must be outgoing and connected.
    const std::shared_ptr<CCall> call = engine.form->colCalls().Item(0);
    QVERIFY(call->Outgoing);
    QVERIFY(call->IsConnected());
}

void CallStateMachineTest::calledIdEvents()
{
    Engine engine;
    CallStateMachine& machine = engine.form->callStateMachine();
    const std::shared_ptr<CCall> call = engine.form->colCalls().Item(4711);

    // First called-id event: the number and name are taken as they come.
    machine.OnCalledID(4711, "5551", "A");
    QCOMPARE(call->CalledName, QString("A"));
    QCOMPARE(call->CalledID(), QString("5551"));
    // A later event appends its name in parentheses and keeps the first number. "A" then "B" gives
    // "A(B)", and an empty number with a repeated "B" still gives "A(B)(B)" and leaves 5551.
    machine.OnCalledID(4711, "5552", "B");
    QCOMPARE(call->CalledName, QString("A(B)"));
    machine.OnCalledID(4711, "", "B");
    QCOMPARE(call->CalledName, QString("A(B)(B)"));
    QCOMPARE(call->CalledID(), QString("5551"));
}

void CallStateMachineTest::callEndsInsideThePass()
{
    Engine engine;
    // The plug-in turns the event loop while the answer and the hang-up are queued.
    FakeNotification& plugin = engine.addNotificationPlugin("Busy");
    // The plug-in turns the event loop during the pass, so the queued answer and hang-up are
    // handled before the pass returns.
    plugin.duringIncomingCall = [&] { engine.deliver(); };
    const qint32 handle = engine.ring(0, "0301234", "5551");
    engine.control.answer(handle);
    engine.control.hangUp(handle);

    engine.deliver();

    // The call still ends cleanly: one row answered and ended, no call left and no window open.
    QCOMPARE(engine.rows(), QStringList{"0301234||5551|1|1"});
    QCOMPARE(engine.form->colCalls().Count(), 0);
    QCOMPARE(engine.openWindows, 0);
}

void CallStateMachineTest::clientsHaveTheRingBeforeItsRowAndLogLines()
{
    Engine engine;
    // Server on, so the ring is pushed to clients.
    engine.form->options().cbKestServer.setValue(true);
    const QDateTime offeredAt = engine.now;
    QStringList rowsAtPush;
    QStringList logAtPush;
    QStringList announcedLines;
    QObject::connect(&engine.form->mainLog(), &MainLog::lineLogged,
                     [&](const QString& line) { announcedLines << line; });
    QString pushedIdentity;
    // At the incomingcall push the rows, log and pushed identity are captured; the field constant
    // is used one lower as the list index. Each push also moves the clock 5 s, so later steps are
    // dated later than the offering.
    engine.server.onPush = [&](const QString& keyword, const QStringList& fields, const QString&, const QString&, bool) {
        if (keyword == "incomingcall") {
            rowsAtPush = engine.rows();
            logAtPush = engine.form->mainLog().model()->lines();
            pushedIdentity = fields.value(wire::CallIdentityField - 1);
        }
        // The pass goes on later than the ring came.
        engine.now = engine.now.addSecs(5);
    };
    QList<qint32> announced;
    QObject::connect(&engine.form->callEvents(), &CallEvents::evtIncomingCall,
                     [&](qint32 id) { announced << id; });
    const QStringList logBefore = engine.form->mainLog().model()->lines();
    engine.ring(0, "0301234", "5551", "Net Name");
    engine.deliver();

    // No row exists yet when the clients hear of the ring; it is stored afterwards.
    QCOMPARE(rowsAtPush, QStringList());
    QCOMPARE(engine.rows(), QStringList{"0301234|Net Name|5551|0|0"});
    // The lines come after the push, in order, dated when they were logged.
    QCOMPARE(logAtPush, logBefore);
    const QStringList lines = engine.form->mainLog().model()->lines();
    // The incoming line is dated at the offering, even though the clock had moved on by the time
    // it was written.
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [&](const QString& line) {
                             return line.startsWith(logTimestamp(offeredAt) + ": [")
                                 && line.endsWith("] Incoming call from: Net Name (0301234). Callee: 5551");
                         }),
             qPrintable(lines.join('\n')));
    // Every new line was announced through lineLogged, in the order it appears in the model.
    QCOMPARE(logBefore + announcedLines, engine.form->mainLog().model()->lines());
    QSqlQuery row(engine.form->gCallsConnection().database());
    QVERIFY(row.exec("SELECT CallID, CallDate FROM Calls") && row.next());
    // evtIncomingCall carries the row id, and CallDate stores the offering time, not the later
    // clock.
    QCOMPARE(announced, QList<qint32>{row.value(0).toInt()});
    QCOMPARE(dateTimeFromSql(row.value(1)), offeredAt);
    // Yet the push names the row the call got: its id and start.
    QCOMPARE(pushedIdentity, wire::callIdentity(row.value(0).toInt(), offeredAt));
}

void CallStateMachineTest::callerNameChangeShowsTheCallAgain()
{
    Engine engine;
    // The plug-in's actions "A|B" are expected at the end of the actions the window gets.
    engine.addNotificationPlugin("Actions").actions = "A|B";
    const qint32 handle = engine.ring(0, "0301234", "", "Net Name");
    engine.deliver();
    const QString firstActions = engine.shownActions;
    QVERIFY(firstActions.endsWith("|A|B"));
    engine.shownActions.clear();

    // A caller-id event after the repeat window, with another name.
    engine.now = engine.now.addSecs(11);
    // Called directly, 11 s after the offering and so outside the repeat window, with another
    // name.
    engine.form->callStateMachine().OnCallerID(0, 0, handle, "0301234", "Other Name");

    // The name stays the network's, the window count stays 1, and the window is shown again with
    // the same actions as the first time.
    QCOMPARE(engine.form->colCalls().Item(handle)->CallerName, QString("Net Name"));
    QCOMPARE(engine.openWindows, 1);
    QCOMPARE(engine.shownActions, firstActions);
}

void CallStateMachineTest::failingEventIsReported()
{
    Engine engine;
    // No device has line 9.
    TapiEvent event;
    event.line = 9;
    event.messageType = MessageCallState;
    event.callState = CallStateOffering;
    event.handle = 4711;

    engine.form->callStateMachine().TapiEventCallback(event);

    QCOMPARE(engine.env.boxes().requests.size(), 1);
}

void CallStateMachineTest::callInformationInDebugMode()
{
    Engine engine;
    // debugMode is global; it is switched off again right after the ring so later tests run
    // without it.
    component().debugMode = true;
    engine.ring(0, "0301234", "5551", "Net Name");
    engine.deliver();
    component().debugMode = false;

    const QStringList lines = engine.logLines();
    QCOMPARE(lines.filter("  CallerId: 0301234").size(), 1);
    QCOMPARE(lines.filter("  CallerIdName: Net Name").size(), 1);
    QCOMPARE(lines.filter("  CalledId: 5551").size(), 1);
    QCOMPARE(lines.filter("  CallState: ").size(), 1);
    // The offer carries no trunk, and no Trunk line is logged.
    QCOMPARE(lines.filter("  Trunk: ").size(), 0);
}

void CallStateMachineTest::cutNumberPrefixes_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("prefixes");
    QTest::addColumn<QString>("result");

    // Each listed prefix is cut once, in list order, when the number starts with it. "0;0" turns
    // 0049 into 49. For 4901, "49;0" gives 01 and then 1, while "0;49" skips 0 and gives 01. An
    // empty entry cuts nothing, and matching is case-sensitive.
    QTest::newRow("two zeros") << "0049" << "0;0" << "49";
    QTest::newRow("empty entry first") << "0049" << ";0" << "049";
    QTest::newRow("empty list") << "0049" << "" << "0049";
    QTest::newRow("in list order") << "4901" << "49;0" << "1";
    QTest::newRow("order matters") << "4901" << "0;49" << "01";
    QTest::newRow("case-sensitive") << "abc" << "A" << "abc";
}

void CallStateMachineTest::cutNumberPrefixes()
{
    QFETCH(QString, number);
    QFETCH(QString, prefixes);
    QTEST(CutNumberPrefixes(number, prefixes), "result");
}

void CallStateMachineTest::nameForMsn_data()
{
    QTest::addColumn<QList<QStringList>>("entries"); // name, MSN
    QTest::addColumn<QString>("called");
    QTest::addColumn<QString>("language"); // in use when the call is named
    QTest::addColumn<QString>("name");

    // Numbers match after trimming both sides, and letters match ignoring case.
    const QList<QStringList> office{{"Office", " 5551 "}, {"Home", "5552"}};
    QTest::newRow("trimmed") << office << "5551 " << "Native" << "Office";
    QTest::newRow("ignoring case") << QList<QStringList>{{"Fax", "SIP:FAX"}} << "sip:fax" << "Native" << "Fax";
    // "5551;5552" is one MSN, not a list, so 5551 gets the fallback.
    QTest::newRow("a list never matches") << QList<QStringList>{{"Both", "5551;5552"}} << "5551" << "Native" << "fallback";
    // Entries are checked in order: 5552 misses, and the "*" entry matches any number.
    QTest::newRow("star entry") << QList<QStringList>{{"Home", "5552"}, {"Everything", "*"}} << "5551" << "Native"
                                << "Everything";
    // Each default-entry name shown here gives the fallback rather than its text, whichever
    // language is in use.
    QTest::newRow("translated default") << QList<QStringList>{{"(Standard)", "*"}} << "5551" << "German" << "fallback";
    // The list keeps the name the default entry got in the language of the start, or of a save.
    QTest::newRow("default, then switched to German") << QList<QStringList>{{"(default)", "*"}} << "5551" << "German"
                                                      << "fallback";
    QTest::newRow("German default, then switched to English") << QList<QStringList>{{"(Standard)", "*"}} << "5551"
                                                              << "Native" << "fallback";
    QTest::newRow("Spanish default in French") << QList<QStringList>{{"(predeterminado)", "*"}} << "5551" << "French"
                                               << "fallback";
    QTest::newRow("no entries") << QList<QStringList>{} << "5551" << "Native" << "fallback";
}

void CallStateMachineTest::nameForMsn()
{
    QFETCH(QList<QStringList>, entries);
    QFETCH(QString, called);
    QFETCH(QString, language);
    Engine engine;
    LocVesk loc;
    // The shipped language file is opened before the name is looked up. On failure, its error
    // description is reported.
    installTranslation(loc);
    QVERIFY2(testing::openShippedLanguage(loc, language), qPrintable(loc.sErrDescription()));
    engine.form->setCallerIdServer(engine.server);
    for (const QStringList& entry : entries)
        engine.server.msns << CMSN{entry[0], entry[1], "*"};
    QTEST(engine.form->getNameForMSN(called, "fallback"), "name");
}

QTEST_GUILESS_MAIN(CallStateMachineTest)
#include "tst_callstatemachine.moc"
