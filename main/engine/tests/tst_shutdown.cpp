/*
 * Tests how MainForm ends, closes, exits and handles power broadcasts while running on virtual
 * telephone lines. Engine builds a form whose tray icon, caller-ID server, line routines and end
 * notice all append to one journal, so the order of shut-down steps can be compared as a single
 * list. Tests drive gCloseApplication, Form_QueryUnload, mnuExit_Click, btnStartStop_Click and
 * powerBroadcast, then compare the journal, the message boxes the test environment caught, the
 * user settings exported as registry text and the rows of the Calls database. A sleep callback and
 * a message box backend that each end the program test an end during a load, a resume wait or an
 * open box.
 */
#include "main/engine/MainForm.h"

#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/tests/EngineOnVirtualLines.h"
#include "platform/registry/RegFile.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QFile>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace kestrin;

namespace {

// The texts are compared exactly, including their \r line breaks.
const QString HideNotice = "The program will not be closed. The main window will only be hidden.\rYou can reshow the "
                           "main window from the Kestrin icon in the tray icon menu.\r\rTo exit the program, choose "
                           "\"File\"->\"Exit\".";
const QString QuitQuestion = "Do you really want to quit Kestrin?\rNo incoming calls can then be signaled anymore.";

// A notification window that writes its closing into the journal.
class JournalingWindow : public CallNotificationWindow {
public:
    // The journal is held by reference and must outlive the window.
    JournalingWindow(qint32 callId, QStringList& journal)
        : m_callId(callId)
        , m_journal(journal)
    {
    }
    void ShowCall(const QString&, const QString&, const QString&, const QString&, const QString&, const QString&,
                  const QString&, const std::shared_ptr<outlook::ContactItem>&, const QString&) override
    {
    }
    // The window records its own closing and then deletes itself, so it must be created with new
    // and freed by nobody else.
    void Unload() override
    {
        m_journal << QString("Unload %1").arg(m_callId);
        delete this;
    }

private:
    qint32 m_callId;
    QStringList& m_journal;
};

// A box during which the system ends the program; it comes back with its default and the
// check box ticked, as a box the program closed could.
class BoxEndingTheProgram : public MessageBoxBackend {
public:
    explicit BoxEndingTheProgram(MainForm& form)
        : m_form(form)
    {
    }
    // Ends the program while the box is still up, then returns the style's default button with the
    // check box ticked.
    MessageBoxAnswer show(const MessageBoxRequest& request) override
    {
        m_form.gCloseApplication();
        return {defaultButtonOfStyle(request.style), true};
    }

private:
    MainForm& m_form;
};

// The box open when the system ends the program.
enum class OpenBox { ExitQuestion, CloseBoxNotice, SettingsLockedNotice };

// CallerID|Answered|CallEnd set|CallDuration set of every Calls row of a database file.
QStringList callRows(const QString& file)
{
    // Rows come back with fields joined by '|' and conditions as 0 or 1, e.g. "0301111|1|1|1" for
    // an answered call that has its end and duration.
    return testing::queryRows(file, "SELECT CallerID, Answered <> 0, CallEnd IS NOT NULL, CallDuration IS NOT NULL "
                                    "FROM Calls ORDER BY CallID");
}

// A loaded engine on the two virtual lines, line 0 watched, the caller-ID server on with two
// connected clients; the window's tray icon, the server, the lines' shut-down routines and the
// end of the program write into one journal.
struct Engine : testing::EngineOnVirtualLines {
    // Settings are stored before MainForm is built; a given sleep replaces the journaling one so a
    // test can end the program during a wait.
    explicit Engine(const QStringList& arguments = {}, const std::function<void(int ms)>& sleep = {})
    {
        // endWhileABoxIsOpen stores 0 here after the load when it wants the settings-locked notice
        // to show at Start.
        SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
        SaveUserSetting("Options\\Devices\\Virtual Line 1", "Monitor", "1");
        SaveUserSetting("Options\\Server", "Enabled", "1");
        // Half a second, which shows up in the journal as "sleep 500" before a restart.
        SaveUserSetting("Options", "SleepOnStartup", "0.5");
        form = std::make_unique<MainForm>(tapi, arguments);
        if (sleep)
            form->setSleep(sleep);
        else
            form->setSleep([this](int ms) { journal << QString("sleep %1").arg(ms); });
        // Only the close and shut-down routines are journaled; trimmed drops the trailing space of
        // "TapiLineShutDown" when it has no arguments.
        QObject::connect(&tapi, &telephony::VirtualTapiProvider::routineCalled, form.get(),
                         [this](const telephony::JournalEntry& entry) {
                             if (entry.routine == "TapiLineClose" || entry.routine == "TapiLineShutDown")
                                 journal << (entry.routine + ' ' + entry.arguments.join(',')).trimmed();
                         });
        // Records, when the end is announced, whether the form was loaded and whether the calls
        // database was still open, both as 1 or 0.
        QObject::connect(form.get(), &MainForm::applicationEnding, form.get(), [this] {
            journal << QString("applicationEnding, loaded %1, calls database open %2")
                           .arg(form->bLoaded())
                           .arg(form->gCallsConnection().State() == DatabaseConnection::adStateOpen);
        });
        form->setView(&view);
        view.onShowHideTrayIcon = [this](bool show) { journal << QString("ShowHideTrayIcon %1").arg(show); };
        form->setCallerIdServer(server);
        // Two connected clients, so the tests can check that a stop asks no clients question.
        server.clients = 2;
        server.onStop = [this] { journal << "StopServer"; };
        QObject::connect(&form->callEvents(), &CallEvents::evtExit, [this] { journal << "FireExit"; });
        server.onUnload = [this] { journal << "unloadServer"; };
    }

    // The load, with monitoring started as "Start connected" starts it.
    void load(bool monitoring)
    {
        if (monitoring)
            SaveUserSetting("Options", "ConnectOnStart", "1");
        form->Form_Load();
        // The load must leave monitoring on exactly when the setting asked for it.
        QCOMPARE(form->Active().value(), monitoring);
        // Cleared so that each test sees only what happens after the load.
        journal.clear();
    }

    // Counts main log lines containing the text, not only exact matches.
    int logged(const QString& line) const { return form->mainLog().model()->lines().filter(line).size(); }

    // The user's settings as stored; the file's bytes also change when its log is copied back.
    QByteArray userHive() const { return registry::exportRegFile("HKEY_CURRENT_USER\\Software"); }
};

} // namespace

Q_DECLARE_METATYPE(OpenBox)

class ShutdownTest : public QObject {
    Q_OBJECT

private slots:
    void programUnloadRunsEveryStepInOrder();
    void unloadCompletesTheRunningCalls();
    void endWhileABoxIsOpen_data();
    void endWhileABoxIsOpen();
    void closeRequest_data();
    void closeRequest();
    void exit_data();
    void exit();
    void closeDuringTheLoadWaitsForItsEnd();
    void powerBroadcasts_data();
    void powerBroadcasts();
    void resumeKeepsTheFallbackDatabase();
    void endDuringTheResumeWaitStartsNothing();
};

void ShutdownTest::programUnloadRunsEveryStepInOrder()
{
    Engine engine;
    engine.load(true);
    for (qint32 id : {7, 8})
        engine.form->colCalls().Add(id)->frmNotification = new JournalingWindow(id, engine.journal);
    // A snapshot of the stored settings, to show later that the end saved nothing.
    const QByteArray hive = engine.userHive();

    engine.form->gCloseApplication();
    // The second call must add nothing: the expected journal holds one applicationEnding.
    engine.form->gCloseApplication();

    // Monitoring stops without the connected-clients question; the windows close before the
    // lines; nothing is saved.
    QCOMPARE(engine.journal, QStringList({"FireExit", "TapiLineClose 0", "StopServer", "ShowHideTrayIcon 1",
                                          "ShowHideTrayIcon 0", "Unload 7", "Unload 8", "TapiLineClose 0",
                                          "TapiLineClose 1", "TapiLineShutDown", "unloadServer",
                                          "applicationEnding, loaded 1, calls database open 0"}));
    QVERIFY(engine.env.boxes().requests.isEmpty());
    QCOMPARE(engine.logged("Stopping Kestrin monitor"), 1);
    // Every call is removed by the end.
    QCOMPARE(engine.form->colCalls().Count(), 0);
    QCOMPARE(engine.userHive(), hive);
}

// The answered call gets its end as a hang-up gives it; the ringing one stays unanswered.
void ShutdownTest::unloadCompletesTheRunningCalls()
{
    Engine engine;
    engine.load(true);
    const auto ring = [&engine](const QString& caller) {
        telephony::VirtualPhoneControl::Offer offer;
        offer.caller = caller;
        offer.called = "5551";
        return engine.control.ring(0, offer);
    };
    const qint32 answered = ring("0301111");
    ring("0302222");
    engine.control.answer(answered);
    // Waits until both calls are known and the first one is marked answered.
    QTRY_VERIFY(engine.form->colCalls().Count() == 2 && engine.form->colCalls().Item(answered)->Answered());
    // The database name is a URL; the file path is needed to read the rows directly.
    const QString database = QUrl(engine.form->gCallsConnection().database().databaseName()).toLocalFile();

    engine.form->gCloseApplication();

    QCOMPARE(engine.form->colCalls().Count(), 0);
    // The answered call gets its end and duration, while the ringing one stays unanswered with
    // neither.
    QCOMPARE(callRows(database), QStringList({"0301111|1|1|1", "0302222|0|0|0"}));
}

void ShutdownTest::endWhileABoxIsOpen_data()
{
    QTest::addColumn<OpenBox>("box");
    QTest::newRow("Exit question") << OpenBox::ExitQuestion;
    QTest::newRow("close box notice") << OpenBox::CloseBoxNotice;
    QTest::newRow("settings-locked notice at Start") << OpenBox::SettingsLockedNotice;
}

// The system ends the program while a box waits: nothing after the box runs, nothing is stored.
void ShutdownTest::endWhileABoxIsOpen()
{
    QFETCH(OpenBox, box);
    Engine engine;
    engine.view.trayIcon = true;
    // The notice comes at a start: the program is loaded without monitoring, and its notice shows.
    const bool starting = box == OpenBox::SettingsLockedNotice;
    engine.load(!starting);
    if (starting)
        SaveUserSetting("Warnings", "WarnSettingsLocked", "0");
    const QByteArray hive = engine.userHive();
    // From here every box ends the program while it is shown.
    setMessageBoxBackend(std::make_shared<BoxEndingTheProgram>(*engine.form));

    switch (box) {
    case OpenBox::ExitQuestion:
        engine.form->mnuExit_Click();
        break;
    case OpenBox::CloseBoxNotice:
        engine.form->Form_QueryUnload(MainForm::vbFormControlMenu);
        break;
    case OpenBox::SettingsLockedNotice:
        engine.form->btnStartStop_Click();
        break;
    }

    // The end runs once, even when it starts inside a box.
    QCOMPARE(engine.journal.filter("applicationEnding").size(), 1);
    QCOMPARE(engine.userHive(), hive);
    // Monitoring is off after the end.
    QVERIFY(!engine.form->Active().value());
    // Boxes of the ending program wait for nobody.
    QCOMPARE(MsgBox("late", vbYesNo), int(vbNo));
}

void ShutdownTest::closeRequest_data()
{
    QTest::addColumn<int>("unloadMode");
    QTest::addColumn<bool>("trayIcon");
    QTest::addColumn<QString>("stored"); // DontWarnOnlyHideOnX before
    QTest::addColumn<bool>("ticked");    // the check box as the user leaves it
    QTest::addColumn<bool>("noticed");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<bool>("cancel");

    // Unload mode 0 is the close box, 1 an unload by the program, 2 the system ending; only mode 0
    // is cancelled and may show the notice.
    QTest::newRow("first close box") << 0 << true << QString() << true << true << "1" << true;
    QTest::newRow("tick taken away") << 0 << true << QString() << false << true << "0" << true;
    QTest::newRow("stored 0 asks again") << 0 << true << "0" << true << true << "1" << true;
    QTest::newRow("notice silenced") << 0 << true << "1" << false << false << "1" << true;
    // Without a tray icon nothing is shown and nothing is stored.
    QTest::newRow("no tray icon: only minimised") << 0 << false << QString() << true << false << QString() << true;
    QTest::newRow("unload by the program") << 1 << true << QString() << true << false << QString() << false;
    QTest::newRow("the system ending") << 2 << true << QString() << true << false << QString() << false;
}

void ShutdownTest::closeRequest()
{
    QFETCH(int, unloadMode);
    QFETCH(QString, stored);
    QFETCH(bool, ticked);
    QFETCH(bool, noticed);
    Engine engine;
    QFETCH(bool, trayIcon);
    engine.view.trayIcon = trayIcon;
    engine.load(true);
    if (!stored.isNull())
        SaveUserSetting("Warnings", "DontWarnOnlyHideOnX", stored);
    // The scripted answer leaves the check box as the row says the user leaves it.
    engine.env.boxes().script << MessageBoxAnswer{vbOK, ticked};

    // QTEST compares the cancel flag with the row's "cancel" column.
    QTEST(engine.form->Form_QueryUnload(unloadMode), "cancel");

    const QList<MessageBoxRequest>& boxes = engine.env.boxes().requests;
    QCOMPARE(boxes.size(), noticed ? 1 : 0);
    if (noticed) {
        QCOMPARE(boxes[0].text, HideNotice);
        QCOMPARE(boxes[0].style, vbOKOnly | vbInformation);
        QCOMPARE(boxes[0].checkText, QString("Don't show this message again"));
        // The notice opens with its check box ticked.
        QVERIFY(boxes[0].checked);
    }
    QTEST(GetUserSetting("Warnings", "DontWarnOnlyHideOnX", QVariant()).toString(), "storedAfter");
    // Only an unload by the program silences the stop.
    QCOMPARE(engine.form->monitoring().bNoStopQuestion, unloadMode > 0);
    // A close request never stops monitoring or runs any shut-down step.
    QVERIFY(engine.form->Active().value());
    QVERIFY(engine.journal.isEmpty());
}

void ShutdownTest::exit_data()
{
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<QString>("stored"); // DontAskClose before
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<QString>("storedAfter");

    // Without monitoring no question is asked and the program ends.
    QTest::newRow("not monitoring") << false << QString() << int(vbNo) << false << false << true << QString();
    QTest::newRow("monitoring, Yes") << true << QString() << int(vbYes) << false << true << true << "0";
    QTest::newRow("monitoring, Yes, don't ask again") << true << QString() << int(vbYes) << true << true << true << "1";
    // On No the tick is not stored and the program keeps running.
    QTest::newRow("monitoring, No") << true << QString() << int(vbNo) << true << true << false << QString();
    QTest::newRow("monitoring, question silenced") << true << "1" << int(vbNo) << false << false << true << "1";
    // A stored "0" still asks; only "1" silences the question.
    QTest::newRow("monitoring, stored 0 asks") << true << "0" << int(vbNo) << false << true << false << "0";
}

void ShutdownTest::exit()
{
    QFETCH(bool, monitoring);
    QFETCH(QString, stored);
    QFETCH(int, answer);
    QFETCH(bool, ticked);
    QFETCH(bool, asked);
    QFETCH(bool, ends);
    Engine engine;
    engine.load(monitoring);
    if (!stored.isNull())
        SaveUserSetting("Warnings", "DontAskClose", stored);
    // The scripted answer and tick are what the question gets if it is shown.
    engine.env.boxes().script << MessageBoxAnswer{answer, ticked};
    const QByteArray hive = engine.userHive();

    engine.form->mnuExit_Click();

    const QList<MessageBoxRequest>& boxes = engine.env.boxes().requests;
    QCOMPARE(boxes.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(boxes[0].text, QuitQuestion);
        QCOMPARE(boxes[0].style, vbYesNo | vbQuestion);
        // The quit question opens with its check box empty.
        QVERIFY(!boxes[0].checked);
    }
    QTEST(GetUserSetting("Warnings", "DontAskClose", QVariant()).toString(), "storedAfter");
    QCOMPARE(engine.journal.filter("applicationEnding").size(), ends ? 1 : 0);
    if (ends) {
        // Saved before the unload, which stopped monitoring without the clients question.
        QCOMPARE(userText("Options", "ShowPopup"), QString("1"));
        // The server is stopped only if monitoring ran.
        QCOMPARE(engine.journal.contains("StopServer"), monitoring);
    } else {
        QCOMPARE(engine.userHive(), hive);
        QVERIFY(engine.form->Active().value());
        QVERIFY(engine.journal.isEmpty());
    }
}

void ShutdownTest::closeDuringTheLoadWaitsForItsEnd()
{
    // The system asks the program to end while the start waits, as during " /autostart ".
    MainForm* form = nullptr;
    // The sleep the load waits in ends the program; form is set right after construction, before
    // Form_Load can call the sleep.
    Engine engine({"/autostart"}, [&form](int) { form->gCloseApplication(); });
    form = engine.form.get();
    SaveUserSetting("Options", "ConnectOnStart", "1");

    // The end requested during the wait only runs once the load has finished.
    engine.form->Form_Load();

    // The load ran to its end, started monitoring, and the unload undid it all.
    QCOMPARE(engine.journal.filter("applicationEnding"), QStringList{"applicationEnding, loaded 1, calls database open 0"});
    QCOMPARE(engine.logged("Starting Kestrin monitor"), 1);
    QCOMPARE(engine.logged("Stopping Kestrin monitor"), 1);
    QVERIFY(engine.journal.contains("TapiLineShutDown"));
    // A further request does nothing more.
    engine.form->gCloseApplication();
    QCOMPARE(engine.journal.filter("applicationEnding").size(), 1);
}

void ShutdownTest::powerBroadcasts_data()
{
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<int>("standbyLines");
    QTest::addColumn<int>("wakeLines");
    QTest::addColumn<bool>("monitoringAfter");

    // The journal of one stop of monitoring.
    const QStringList stop{"TapiLineClose 0", "StopServer", "ShowHideTrayIcon 1"};
    // The start closes every line before it opens the watched one.
    const QStringList restart{"sleep 500", "TapiLineClose 0", "TapiLineClose 1", "ShowHideTrayIcon 1"};
    QTest::newRow("suspend, then standby: one stop") << true << QList<int>{4, 5} << stop << 2 << 0 << false;
    // Two resumes give two wake log lines but only one restart.
    QTest::newRow("suspend, resume twice: one wait, one restart") << true << QList<int>{4, 7, 8} << stop + restart << 1
                                                                  << 2 << true;
    QTest::newRow("standby, resume after a critical suspend") << true << QList<int>{5, 6} << stop + restart << 1 << 1
                                                              << true;
    QTest::newRow("resume after standby") << true << QList<int>{5, 8} << stop + restart << 1 << 1 << true;
    // Without monitoring nothing is stopped or restarted; only the log lines appear.
    QTest::newRow("standby while stopped: only the lines") << false << QList<int>{4, 7} << QStringList() << 1 << 1
                                                           << false;
    // These codes change nothing at all.
    QTest::newRow("other codes: nothing") << true << QList<int>{0, 1, 2, 3, 9, 10, 18} << QStringList() << 0 << 0
                                          << true;
}

void ShutdownTest::powerBroadcasts()
{
    QFETCH(bool, monitoring);
    QFETCH(QList<int>, codes);
    Engine engine;
    engine.load(monitoring);

    // Every code of the row is sent in order.
    for (int code : codes)
        engine.form->powerBroadcast(code);

    QTEST(engine.journal, "journal");
    QTEST(engine.logged("PC going to standby"), "standbyLines");
    QTEST(engine.logged("PC waking up from standby"), "wakeLines");
    QTEST(engine.form->Active().value(), "monitoringAfter");
    // Two clients are connected: the standby stops without asking, and later stops ask again.
    QVERIFY(engine.env.boxes().requests.isEmpty());
    QVERIFY(!engine.form->monitoring().bNoStopQuestion);
}

void ShutdownTest::resumeKeepsTheFallbackDatabase()
{
    Engine engine;
    // The configured database is missing: the start works on the standard one.
    SaveUserSetting("Options", "CallsConnection", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                                      engine.env.path("missing.db"));
    engine.load(true);
    const QString standard = engine.form->gCallsConnection().database().databaseName();
    // The one box so far reports the missing configured database at the load.
    QCOMPARE(engine.env.boxes().requests.size(), 1);

    engine.form->powerBroadcast(MainForm::PBT_APMSUSPEND);
    engine.form->powerBroadcast(MainForm::PBT_APMRESUMESUSPEND);

    QCOMPARE(engine.form->gCallsConnection().State(), DatabaseConnection::adStateOpen);
    // The resume keeps working on the same standard database.
    QCOMPARE(engine.form->gCallsConnection().database().databaseName(), standard);
    // The configured one was tried again and reported again; monitoring runs.
    QCOMPARE(engine.env.boxes().requests.size(), 2);
    QVERIFY(engine.form->Active().value());
}

void ShutdownTest::endDuringTheResumeWaitStartsNothing()
{
    MainForm* form = nullptr;
    // The sleep is the resume's wait, so the program ends before the restart can begin.
    Engine engine({}, [&form](int) { form->gCloseApplication(); });
    form = engine.form.get();
    engine.load(true);
    engine.form->powerBroadcast(MainForm::PBT_APMSUSPEND);

    engine.form->powerBroadcast(MainForm::PBT_APMRESUMESUSPEND);

    // Only the load's start is logged; the restart after the wait never runs.
    QCOMPARE(engine.logged("Starting Kestrin monitor"), 1);
    QVERIFY(!engine.form->Active().value());
    // The end closed the calls database and nothing reopened it.
    QCOMPARE(engine.form->gCallsConnection().State(), DatabaseConnection::adStateClosed);
}

QTEST_GUILESS_MAIN(ShutdownTest)
#include "tst_shutdown.moc"
