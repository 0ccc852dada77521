/*
 * Starts the built program as a child process in a throwaway test environment and checks it only
 * from outside. The checks read its exit code and stderr, the protocol log, the call rows in its
 * SQLite database, the journal of the virtual telephony provider, /proc/<pid>/maps and traffic on
 * private D-Bus daemons. Each test builds its own testing::TestEnvironment and stores settings
 * (SaveUserSetting, SaveMachineSetting, monitorOnStart, registry imports) before the program
 * starts, since the program reads them at start. Calls are driven with phone(), whose "OK
 * <handle>" reply gives the handle that later answer and hangup commands and bracketed log lines
 * reuse. Because the program works asynchronously, most checks poll with a QTRY macro and a
 * timeout of 20 seconds or more instead of reading once.
 */
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"
#include "common/testsupport/PrivateDBus.h"
#include "common/testsupport/RunDisplay.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/app/tests/ProgramTesting.h"
#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

#include <QDBusConnection>
#include <QtTest>

#include <fcntl.h>

using namespace kestrin;
using testing::calledDevices;
using testing::callRows;
using testing::callsColumn;
using testing::createPeopleTable;
using testing::mapPeopleTable;
using testing::monitorOnStart;
using testing::phone;
using testing::readFile;
using testing::RunningKestrin;
using testing::runTool;
using testing::tablesOf;
using testing::telephonyJournal;

namespace {

// The libraries mapped into a running process.
QString mappedFiles(qint64 pid)
{
    // The maps file has one line per mapping with the mapped file's path, so a library name
    // appears in it once the library is loaded. It is read fresh on each call, so a polling check
    // sees loads that happen later.
    return readFile(QStringLiteral("/proc/%1/maps").arg(pid));
}

// The writing end of the FIFO at path, or -1 while nothing reads it. Opening neither creates a
// plain file at the path nor waits for a reader.
int fifoWriterWhileRead(const QString& path)
{
    // On a FIFO opened write-only, O_NONBLOCK makes open fail at once (ENXIO) while no reader has
    // it open, instead of blocking. Without O_CREAT a missing path also gives -1. O_CLOEXEC keeps
    // the descriptor out of the tools the test starts later.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

// The real program, started as a user would start it: its start, its lines, its plug-ins, its
// end, standby and automation.
class KestrinProgramTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs each private slot as one test. A slot with a _data twin runs once per row that
    // the twin adds, and reads the row with QFETCH.
    void secondStartIsRefusedWhileTheFirstRuns();
    void headlessSecondStartAnswersItsBoxItself();
    void refusedWithoutADisplay_data();
    void refusedWithoutADisplay();
    void newUserStartsOnTheDefaults();
    void ringingWatchedLineFillsTheCallsRow_data();
    void ringingWatchedLineFillsTheCallsRow();
    void ringWithASoundLoadsTheSoundLibraries();
    void callAnsweredOnItsSecondLineLeavesOneRow();
    void dialledCallWritesAnOutgoingRow();
    void connectionNamingALibraryFileLoadsNothing();
    void refusedLineIsReportedWhileTheOthersListen();
    void terminationSignalStopsMonitoringQuietly_data();
    void terminationSignalStopsMonitoringQuietly();
    void standbyAndResumeFollowLogind();
    void pluginReportsACallThroughItsConnection();
    void automationServesItsSessionBus();
    void automationOffLeavesTheProgramRunning_data();
    void automationOffLeavesTheProgramRunning();
    void busStartsKestrinOnDemand();
};

void KestrinProgramTest::secondStartIsRefusedWhileTheFirstRuns()
{
    testing::TestEnvironment env;
    // Turns on the debug mode whose "Debug-Mode: ON" line the wait below uses as proof that the
    // first copy is up and logging.
    SaveMachineSetting("", "Debug", "1");
    const QString logFile = env.path("state/Kestrin/protocol.log");

    QProcess first;
    // The first copy gets /autostart so that its Command line in the log can be told apart from
    // the second copy's, which is started with no arguments.
    first.start(testing::TestEnvironment::binary("Kestrin"), {"/autostart"});
    QVERIFY(first.waitForStarted());
    // Log lines end in "\r\n", so the expected text includes that ending to match a whole line.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains(": Debug-Mode: ON\r\n"), 20000);
    QVERIFY2(readFile(logFile).contains("Kestrin/autostart\r\n"), qPrintable(readFile(logFile)));

    // Wait until the first copy holds the instance lock.
    QTRY_VERIFY_WITH_TIMEOUT(singleInstanceLockHeld(), 20000);
    // The second start must end by itself within 20 s with exit code 1 and the refusal text on
    // stderr, while the first copy keeps running.
    QProcess second;
    second.start(testing::TestEnvironment::binary("Kestrin"), {});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    const QString errors = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(errors.contains("Kestrin: Kestrin or Kestrin Setup Wizard already running. Please close both before "
                             "starting this application.\n"),
             qPrintable(errors));
    QCOMPARE(first.state(), QProcess::Running);
    // The running copy's start-up lines stay; the refused copy's follow them.
    const QStringList commands = readFile(logFile).split("\r\n").filter(": Command: ");
    // Both copies write to the same log, so exactly two Command lines are expected. The first ends
    // in "Kestrin/autostart", and the second ends in plain "Kestrin" because the refused copy logs
    // its command before refusing.
    QCOMPARE(commands.size(), 2);
    QVERIFY2(commands[0].endsWith("Kestrin/autostart") && commands[1].endsWith("Kestrin"),
             qPrintable(commands.join('\n')));

    // Kills the first copy and reaps it so that no copy outlives the test.
    first.kill();
    first.waitForFinished();
}

void KestrinProgramTest::headlessSecondStartAnswersItsBoxItself()
{
    testing::TestEnvironment env;
    QProcess first;
    first.start(testing::TestEnvironment::binary("Kestrin"), {});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(singleInstanceLockHeld(), 20000);

    // Started as scripts/run starts it without a display: nobody could answer a real box.
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    // Without KESTRIN_MSGBOX and on the offscreen platform, the refusal cannot be shown to anyone.
    // The wait below proves that the second copy still ends on its own with the same exit code and
    // stderr text.
    headless.remove("KESTRIN_MSGBOX");
    headless.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess second;
    second.setProcessEnvironment(headless);
    second.start(testing::TestEnvironment::binary("Kestrin"), {});
    QVERIFY2(second.waitForFinished(20000), "the second copy waits on a box nobody can see");
    QCOMPARE(second.exitCode(), 1);
    const QString errors = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(errors.contains("Kestrin: Kestrin or Kestrin Setup Wizard already running. Please close both before "
                             "starting this application.\n"),
             qPrintable(errors));
    QCOMPARE(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished();
}

// Started with no display named, as from a remote shell, with one that is gone, as from a timer
// line, or with a compositor Qt cannot speak to: the tray and its windows could show nowhere, so
// it says so, watches nothing and ends with 1. Run headless on purpose, it is given the offscreen platform (scripts/run).
void KestrinProgramTest::refusedWithoutADisplay_data()
{
    // Each row names a testing::RunDisplay case, which runDisplayEnvironment turns into the
    // child's environment.
    QTest::addColumn<testing::RunDisplay>("display");
    QTest::newRow("none named") << testing::RunDisplay::None;
    QTest::newRow("one that is gone") << testing::RunDisplay::Gone;
    QTest::newRow("only a compositor Qt has no plug-in for") << testing::RunDisplay::Compositor;
}

void KestrinProgramTest::refusedWithoutADisplay()
{
    QFETCH(testing::RunDisplay, display);
    // A row for which the helper reports that Qt would wait on the compositor is skipped, giving
    // the helper's reason.
    if (testing::qtWouldWaitForTheCompositor(display))
        QSKIP(testing::QtWaylandReason);
    testing::TestEnvironment env;
    // A line is set to be monitored so that the journal check at the end shows the refusal comes
    // before any line is opened.
    monitorOnStart({"Virtual Line 1"});
    RunningKestrin kestrin(testing::runDisplayEnvironment(display));
    // The program must end on its own here, so the wait is longer than the usual 20 s.
    QVERIFY(kestrin.process.waitForFinished(30000));
    QCOMPARE(kestrin.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kestrin.process.exitCode(), 1);
    const QString errors = QString::fromUtf8(kestrin.process.readAllStandardError());
    QVERIFY2(errors.contains("Kestrin: No display found: Kestrin needs one to show its windows.\n"), qPrintable(errors));
    // Besides the program's own refusal line, qtNotes must find nothing in stderr.
    QVERIFY2(testing::qtNotes(errors).isEmpty(), qPrintable(errors));
    // telephonyJournal reads the virtual provider's journal under the runtime folder. No
    // TapiLineOpen entry means no line was opened.
    QVERIFY(telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty());
}

void KestrinProgramTest::newUserStartsOnTheDefaults()
{
    testing::TestEnvironment env;
    // A user with an empty home: no settings, no data folder, the standard places.
    const QString home = env.path("home");
    QVERIFY(QDir().mkpath(home));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Every location override the inherited environment may carry is removed, so HOME, which
    // points into the test folder, is the only place the program can derive its folders from.
    for (const char* name : {"KESTRIN_USER_HIVE", "KESTRIN_DATA_HOME", "KESTRIN_STATE_DIR", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.remove(name);
    environment.insert("HOME", home);
    RunningKestrin kestrin(environment);
    QVERIFY(kestrin.process.waitForStarted());

    // With XDG_DATA_HOME removed, the database is expected at the HOME-based default data path.
    const QString database = home + "/.local/share/kestrin/data.db";
    // The Calls table existing proves that the first start created the database by itself.
    QTRY_VERIFY_WITH_TIMEOUT(tablesOf(database).contains("Calls"), 20000);

    // Both virtual lines are asked for, and none is opened while nothing is monitored.
    QStringList journal;
    // The assignment inside the condition keeps the last journal read, so the checks below use the
    // same snapshot that ended the wait.
    QTRY_VERIFY_WITH_TIMEOUT(!(journal = telephonyJournal(env.path("runtime"))).isEmpty(), 20000);
    QVERIFY2(journal.contains("TapiLineInitEx(callback,\"Kestrin\")"), qPrintable(journal.join(" ")));
    // Device names are asked for at indexes 0 and 1, so both virtual lines are enumerated even
    // though no line is monitored.
    QVERIFY2(journal.contains("getDeviceName(0)") && journal.contains("getDeviceName(1)"), qPrintable(journal.join(" ")));
    QVERIFY(journal.filter("TapiLineOpen").isEmpty());
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void KestrinProgramTest::ringingWatchedLineFillsTheCallsRow_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("rowWhileRinging");

    // callRows joins a row's fields with '|'. For the unknown caller the second and third fields
    // stay empty. Both rows end in three 0 fields while the call only rings.
    QTest::newRow("known caller") << "0301234" << "0301234|Ann Lee|7|5551|0|0|0";
    QTest::newRow("unknown caller") << "0309999" << "0309999|||5551|0|0|0";
}

void KestrinProgramTest::ringingWatchedLineFillsTheCallsRow()
{
    QFETCH(QString, caller);
    QFETCH(QString, rowWhileRinging);
    testing::TestEnvironment env;

    // A contacts table in its own SQLite file, mapped in section Data.
    const QString contacts = env.path("contacts.db");
    QVERIFY(createPeopleTable(contacts));
    // The connection string's Data Source is the SQLite file just created. mapPeopleTable stores
    // it as the contacts mapping.
    mapPeopleTable("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    monitorOnStart({"Virtual Line 1"});

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());

    // Monitoring opens exactly the watched line.
    QStringList journal;
    // Polls until at least one open shows up, then requires that it is the only one and that it is
    // for device 0.
    QTRY_VERIFY_WITH_TIMEOUT(!(journal = telephonyJournal(env.path("runtime")).filter("TapiLineOpen")).isEmpty(), 20000);
    QCOMPARE(journal, QStringList{"TapiLineOpen(0,4,6,27,0)"});

    // Rings device 0 of the virtual provider from caller, with 5551 as the called number. The
    // reply is "OK " followed by the call's handle.
    const QString rang = phone({"ring", "0", caller, "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    // Strips the three characters "OK " to keep the handle.
    const QString handle = rang.mid(3);
    const QString calls = userDataFolder() + "data.db";
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{rowWhileRinging}, 20000);

    QVERIFY(phone({"answer", handle}).startsWith("OK"));
    QVERIFY(phone({"hangup", handle}).startsWith("OK"));
    // Example: "0301234|Ann Lee|7|5551|0|0|0" becomes "0301234|Ann Lee|7|5551|1|1|1". Fields 4 to
    // 6 turn to 1 after the answer and hangup, and the rest of the row stays as it was while
    // ringing.
    QStringList completed = rowWhileRinging.split('|');
    completed[4] = completed[5] = completed[6] = "1";
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{completed.join('|')}, 20000);

    // The log follows the row.
    const QString logFile = env.path("state/Kestrin/protocol.log");
    // Both log lines carry the handle in brackets, tying them to the same call as the row.
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(logFile).contains("[" + handle + "] Incoming call from: ")
                                  && readFile(logFile).contains("[" + handle + "] Disconnected call from "),
                              qPrintable(readFile(logFile)), 20000);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
    // Loaded (the line opens last), its main window, tray icon and notification window shown, the
    // program has left no note of Qt on stderr.
    const QString errors = testing::standardErrorSoFar(kestrin.process);
    QVERIFY2(testing::qtNotes(errors).isEmpty(), qPrintable(errors));
}

// The audio libraries stay out of an idle program; the first ring with a sound file loads them.
void KestrinProgramTest::ringWithASoundLoadsTheSoundLibraries()
{
    testing::TestEnvironment env;
    monitorOnStart({"Virtual Line 1"});
    // Only the player reads the file, after the libraries are loaded.
    const QString sound = env.path("ring.wav");
    QFile file(sound);
    // The four bytes only make the file exist. Per the comment above, nothing reads it until the
    // libraries are loaded.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4);
    file.close();
    // The sound is set per device, under the key of the watched line.
    SaveUserSetting("Options\\Devices\\Virtual Line 1", "Sound", sound);
    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    // Waits for the line to open before checking that the libraries are absent. Per the comment in
    // the ringing test, the line opens last in the start-up.
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);
    const qint64 pid = kestrin.process.processId();
    QVERIFY(!mappedFiles(pid).contains("libKestrinSound.so"));
    QVERIFY(!mappedFiles(pid).contains("libQt6Multimedia"));

    const QString rang = phone({"ring", "0", "0309999", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    // The first ring on the line with a sound must map both the program's sound library and Qt
    // Multimedia.
    QTRY_VERIFY_WITH_TIMEOUT(mappedFiles(pid).contains("libKestrinSound.so"), 20000);
    QVERIFY(mappedFiles(pid).contains("libQt6Multimedia"));
    // Hangs up to end the call the test started.
    QVERIFY(phone({"hangup", rang.mid(3)}).startsWith("OK"));
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

// One call rings on both watched lines and is answered on the second.
void KestrinProgramTest::callAnsweredOnItsSecondLineLeavesOneRow()
{
    testing::TestEnvironment env;
    monitorOnStart({"Virtual Line 1", "Virtual Line 2"});
    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    // Both watched lines must be open before any ring.
    QTRY_COMPARE_WITH_TIMEOUT(telephonyJournal(env.path("runtime")).filter("TapiLineOpen").size(), 2, 20000);

    const QString calls = userDataFolder() + "data.db";
    const QString first = phone({"ring", "0", "0309999", "--called", "5551"});
    QVERIFY2(first.startsWith("OK "), qPrintable(first));
    // The first ring's row is awaited before the second ring, so the second ring finds the call
    // already queued.
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0309999|||5551|0|0|0"}, 20000);
    // The same caller and called number ring on device 1. Only this second handle is answered and
    // hung up.
    const QString second = phone({"ring", "1", "0309999", "--called", "5551"});
    QVERIFY2(second.startsWith("OK "), qPrintable(second));
    const QString secondHandle = second.mid(3);
    QVERIFY(phone({"answer", secondHandle}).startsWith("OK"));
    QVERIFY(phone({"hangup", secondHandle}).startsWith("OK"));

    // Still one row, now ending in 1|1|1, although the call was answered on the line whose ring
    // was ignored.
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0309999|||5551|1|1|1"}, 20000);
    const QString logFile = env.path("state/Kestrin/protocol.log");
    // The second handle is logged as ignored because the first handle is already queued. The
    // disconnect is then logged under the first handle.
    QTRY_VERIFY2_WITH_TIMEOUT(
        readFile(logFile).contains("[" + secondHandle + "] Ignoring call: already in queue ([" + first.mid(3) + "]")
            && readFile(logFile).contains("[" + first.mid(3) + "] Disconnected call from 0309999"),
        qPrintable(readFile(logFile)), 20000);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

// A number dialled at the phone of a watched line: its row and log line name the line.
void KestrinProgramTest::dialledCallWritesAnOutgoingRow()
{
    testing::TestEnvironment env;
    monitorOnStart({"Virtual Line 1"});
    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);

    // Dials 0301234 from device 0, which gives an outgoing call with its own handle in the reply.
    const QString dialled = phone({"dial", "0", "0301234"});
    QVERIFY2(dialled.startsWith("OK "), qPrintable(dialled));
    const QString calls = userDataFolder() + "data.db";
    // The line has no own number: the caller is the line itself.
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"|Virtual Line 1||0301234|0|0|0"}, 20000);
    // The Incoming column is checked on its own to prove that the row is marked outgoing.
    QCOMPARE(callsColumn(calls, "Incoming"), QStringList{"0"});
    // The match is exact, including the double space, so a change in the log format makes this
    // check fail.
    const QString logLine = "[" + dialled.mid(3) + "] Outgoing call:  called: 0301234";
    QTRY_VERIFY_WITH_TIMEOUT(readFile(env.path("state/Kestrin/protocol.log")).contains(logLine), 20000);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void KestrinProgramTest::connectionNamingALibraryFileLoadsNothing()
{
    // The driver is given by its file path. The test needs that file to exist, so it is skipped
    // otherwise.
    const QString driverFile = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
    if (!QFile::exists(driverFile))
        QSKIP("SQLite ODBC driver not installed");
    testing::TestEnvironment env;

    // A contacts table that the library could open and that knows the caller.
    const QString odbcFile = env.path("odbc.db");
    QVERIFY(createPeopleTable(odbcFile));
    // Driver= names a library file instead of a registered driver name. The same string is used as
    // the call database connection and as the contacts mapping.
    const QString libraryConnection = "Driver=" + driverFile + ";Database=" + odbcFile;
    SaveUserSetting("Options", "CallsConnection", libraryConnection);
    mapPeopleTable(libraryConnection);
    monitorOnStart({"Virtual Line 1"});

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);

    // The call goes to the standard database, as after any refused call database, and the
    // refused contacts table names nobody.
    QVERIFY(phone({"ring", "0", "0301234", "--called", "5551"}).startsWith("OK "));
    // The row lands in the standard data.db with empty name fields, although the contacts file
    // knows 0301234.
    QTRY_COMPARE_WITH_TIMEOUT(callRows(userDataFolder() + "data.db"), QStringList{"0301234|||5551|0|0|0"}, 20000);
    const QString refusal = "The ODBC driver \"" + driverFile + "\" is refused: a connection names its ODBC driver only "
                            "by a name that the ODBC driver manager has registered";
    // Refused as the call database at the start, then as the contacts table by the caller's lookup.
    const QString logFile = env.path("state/Kestrin/protocol.log");
    // The refusal must appear at least twice: once after "Unable to open database" at the start
    // and once more for the caller's lookup.
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(logFile).contains("Unable to open database: " + refusal)
                                  && readFile(logFile).count(refusal) >= 2,
                              qPrintable(readFile(logFile)), 20000);
    const QString maps = readFile(QStringLiteral("/proc/%1/maps").arg(kestrin.process.processId()));
    // Finding the program's own path shows that the maps file was read for the right process, so
    // the absence of the driver file below means something.
    QVERIFY(maps.contains("/Kestrin"));
    // The refused driver must never be mapped into the process.
    QVERIFY2(!maps.contains(driverFile), qPrintable(maps));
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void KestrinProgramTest::refusedLineIsReportedWhileTheOthersListen()
{
    testing::TestEnvironment env;
    // The provider's lines carry voice only: the second cannot be opened as a data modem.
    monitorOnStart({"Virtual Line 1", "Virtual Line 2"});
    // With AsDataModem on for the second line, its open is asked with a different media mode,
    // which the provider refuses.
    SaveUserSetting("Options\\Devices\\Virtual Line 2", "AsDataModem", "1");

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());

    const QString report = "Unable to open TAPI Device Virtual Line 2 (ID: 1): media mode unsupported";
    QString errors;
    // readAllStandardError returns only what has arrived since the last read, so stderr is added
    // up in errors across polls.
    QTRY_VERIFY_WITH_TIMEOUT((errors += QString::fromUtf8(kestrin.process.readAllStandardError())).contains(report), 20000);
    // Both opens are tried. The second differs only in its second argument, following the
    // AsDataModem setting, and the first line stays open.
    QCOMPARE(telephonyJournal(env.path("runtime")).filter("TapiLineOpen"),
             QStringList({"TapiLineOpen(0,4,6,27,0)", "TapiLineOpen(1,16,6,27,0)"}));

    // Monitoring runs on the line that opened.
    const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    QTRY_COMPARE_WITH_TIMEOUT(callRows(userDataFolder() + "data.db"), QStringList{"0301234|||5551|0|0|0"}, 20000);

    // Reads what remains of stderr so that the count below covers everything written so far.
    errors += QString::fromUtf8(kestrin.process.readAllStandardError());
    // The refusal is reported once on stderr and once in the log with the RaiseError prefix. The
    // later ring does not repeat it.
    QCOMPARE(errors.count(report), 1);
    const QString log = readFile(env.path("state/Kestrin/protocol.log"));
    QCOMPARE(log.count("RaiseError: " + report), 1);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void KestrinProgramTest::terminationSignalStopsMonitoringQuietly_data()
{
    // Each row says whether a call window is open when the termination signal arrives.
    QTest::addColumn<bool>("callWindowOpen");

    QTest::newRow("no call") << false;
    // The shut-down closes the window, which starts to fade out.
    QTest::newRow("call window open") << true;
}

// The system ends a monitoring program (log-off, shutdown, kill -TERM).
void KestrinProgramTest::terminationSignalStopsMonitoringQuietly()
{
    QFETCH(bool, callWindowOpen);
    testing::TestEnvironment env;
    // Registers the test plug-in module with the kestrin-regsvr tool. A nonzero exit fails the
    // test.
    QCOMPARE(runTool("kestrin-regsvr", {"-s", KESTTEST_MODULE}), 0);
    // Enables the test connection and notification plug-ins, so the shut-down has a plug-in to
    // disconnect.
    SaveUserSetting("ConnectionPlugins\\KestTest.Connection", "Name", "Test line");
    SaveUserSetting("ConnectionPlugins\\KestTest.Connection", "Enabled", "1");
    SaveUserSetting("NotificationPlugins\\KestTest.Notification", "Name", "Test notes");
    SaveUserSetting("NotificationPlugins\\KestTest.Notification", "Enabled", "1");
    monitorOnStart({"Virtual Line 1"});
    // No system bus: standby goes unwatched and the start goes on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The system bus address names a path in the test folder that this test never creates.
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + env.path("no-system-bus"));
    RunningKestrin kestrin(environment);
    QVERIFY(kestrin.process.waitForStarted());
    const QString logFile = env.path("state/Kestrin/protocol.log");
    // Waits until the plug-in is connected and the line is open, so the signal hits a program that
    // is fully monitoring.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("KestTest.Connection: Connect()"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);
    // The user's settings as stored; the file's bytes also change when its log is copied back.
    const auto userHive = [] { return registry::exportRegFile("HKEY_CURRENT_USER\\Software"); };
    // Exports only the Options key through the kestrin-reg tool. A failed export gives an empty
    // string, which the check after the snapshots rejects.
    const auto options = [&env] {
        const QString file = env.path("options.reg");
        if (runTool("kestrin-reg", {"export", file, "HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin\\Options"}) != 0)
            return QString();
        return readFile(file);
    };
    if (callWindowOpen) {
        // Rings so that a call window is open when the signal arrives.
        const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
        QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
        // The plug-in is asked for its actions in the pass that then shows the window, with no
        // other event in between.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("KestTest.Notification: IncomingCall(" + rang.mid(3) + ")"),
                                 20000);
    }
    // The snapshots are taken after start-up and before the signal, so any write during shut-down
    // shows up as a difference.
    const QByteArray hiveWhileRunning = userHive();
    const QString optionsWhileRunning = options();
    QVERIFY(!optionsWhileRunning.isEmpty());

    // On Unix, QProcess::terminate sends SIGTERM.
    kestrin.process.terminate();

    QVERIFY(kestrin.process.waitForFinished(20000));
    QCOMPARE(kestrin.process.exitStatus(), QProcess::NormalExit);
    // A quiet stop means a normal exit with code 0.
    QCOMPARE(kestrin.process.exitCode(), 0);
    const QString errors = QString::fromUtf8(kestrin.process.readAllStandardError());
    // "Kestrin: " is the prefix of the program's error lines on stderr, as the refusal tests show,
    // so no error was printed.
    QVERIFY2(!errors.contains("Kestrin: "), qPrintable(errors));
    const QString log = readFile(logFile);
    // The unreachable system bus is noted exactly once.
    QCOMPARE(log.count("Standby and resume not watched: "), 1);
    // The contains check is needed because indexOf gives -1 for a missing line, and -1 is less
    // than any index, so the order check alone would pass.
    QVERIFY2(log.indexOf("Stopping Kestrin monitor") < log.indexOf("KestTest.Connection: Disconnect()") &&
                 log.contains("Stopping Kestrin monitor"),
             qPrintable(log));
    // No settings are saved, not even the placement of a window the shut-down closes.
    QCOMPARE(options(), optionsWhileRunning);
    QCOMPARE(userHive(), hiveWhileRunning);
}

// logind announces standby and resume on a system bus of the test's own.
void KestrinProgramTest::standbyAndResumeFollowLogind()
{
    testing::TestEnvironment env;
    // A private bus daemon stands in for the system bus, so fake-logind can own its name without
    // touching the real system bus.
    testing::PrivateDBus bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    QProcess logind;
    logind.setProcessEnvironment(environment);
    logind.start(QCoreApplication::applicationDirPath() + "/fake-logind", {});
    // Waits up to 20 s for each chunk of output. On a timeout it returns an empty string, so the
    // QCOMPARE that follows fails instead of hanging.
    const auto nextLine = [&logind] {
        while (!logind.canReadLine()) {
            if (!logind.waitForReadyRead(20000))
                return QString();
        }
        return QString::fromUtf8(logind.readLine()).trimmed();
    };
    // fake-logind prints "ready" before the program starts, so the program finds it on the bus.
    QCOMPARE(nextLine(), QString("ready"));

    monitorOnStart({"Virtual Line 1"});
    SaveUserSetting("Options", "SleepOnStartup", "0.2");
    RunningKestrin kestrin(environment);
    QVERIFY(kestrin.process.waitForStarted());
    // fake-logind prints one line per inhibitor it is asked for, with its fields joined by '|'.
    // The program must take a delay lock on sleep.
    const QString inhibitor = "inhibit sleep|Kestrin|Stopping the call monitor|delay";
    QCOMPARE(nextLine(), inhibitor);
    const QString runtime = env.path("runtime");
    QTRY_COMPARE_WITH_TIMEOUT(telephonyJournal(runtime).filter("TapiLineOpen").size(), 1, 20000);
    const QString logFile = env.path("state/Kestrin/protocol.log");

    // The machine sleeps once monitoring has stopped.
    const qsizetype closesBefore = telephonyJournal(runtime).count("TapiLineClose(0)");
    // After "sleep", fake-logind reports "released" once the program lets go of its lock. By then
    // standby must be logged before the monitor stops, and device 0 must have closed once.
    logind.write("sleep\n");
    QCOMPARE(nextLine(), QString("released"));
    QString log = readFile(logFile);
    QVERIFY2(log.indexOf("PC going to standby") < log.indexOf("Stopping Kestrin monitor") &&
                 log.contains("PC going to standby"),
             qPrintable(log));
    QCOMPARE(telephonyJournal(runtime).count("TapiLineClose(0)"), closesBefore + 1);

    // After "wake", the program must take the same inhibitor again and reopen the line, which
    // gives two opens in the journal in all.
    logind.write("wake\n");
    QCOMPARE(nextLine(), inhibitor);
    QTRY_COMPARE_WITH_TIMEOUT(telephonyJournal(runtime).filter("TapiLineOpen").size(), 2, 20000);
    log = readFile(logFile);
    QVERIFY2(log.contains("PC waking up from standby"), qPrintable(log));
    // "Starting Kestrin monitor" appears once at start and once at resume.
    QCOMPARE(log.count("Starting Kestrin monitor"), 2);
    QCOMPARE(kestrin.process.state(), QProcess::Running);

    // Closing fake-logind's input ends it, and the test waits for that.
    logind.closeWriteChannel();
    QVERIFY(logind.waitForFinished(20000));
}

// The test module registered and listed as its installation would, next to a listed plug-in
// whose module is gone and one built for another interface version.
void KestrinProgramTest::pluginReportsACallThroughItsConnection()
{
    testing::TestEnvironment env;
    QCOMPARE(runTool("kestrin-regsvr", {"-s", KESTTEST_MODULE}), 0);
    // The machine's interface version is 2. The plug-in entries below carry either 2 or 1.
    SaveMachineSetting("", "InterfaceVersion", "2");
    const QString reg = env.path("plugins.reg");
    QFile regFile(reg);
    QVERIFY(regFile.open(QIODevice::WriteOnly));
    // The entries list the test plug-ins, a connection whose library path does not exist, and a
    // notification plug-in marked for interface version 1. The checks expect one load failure for
    // the missing library and no mention at all of the version-1 entry.
    regFile.write(R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Classes\KestGone.Connection]
"Library"="/nonexistent/KestGone.so"

[HKEY_CURRENT_USER\Software\Dulcamo\Kestrin\ConnectionPlugins\KestTest.Connection]
"Name"="Test line"
"InterfaceVersion"="2"
"Enabled"="1"

[HKEY_CURRENT_USER\Software\Dulcamo\Kestrin\ConnectionPlugins\KestGone.Connection]
"Name"="Gone"
"InterfaceVersion"="2"
"Enabled"="1"

[HKEY_CURRENT_USER\Software\Dulcamo\Kestrin\NotificationPlugins\KestTest.Notification]
"Name"="Test notes"
"InterfaceVersion"="2"
"Enabled"="1"

[HKEY_CURRENT_USER\Software\Dulcamo\Kestrin\NotificationPlugins\KestOld.Notification]
"Name"="Old"
"InterfaceVersion"="1"
"Enabled"="1"
)");
    regFile.close();
    // The file is imported with the kestrin-reg tool, which must exit with 0.
    QCOMPARE(runTool("kestrin-reg", {"import", reg}), 0);
    // No virtual line is watched, so calls can only come through the plug-in's connection.
    monitorOnStart({});

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    const QString logFile = env.path("state/Kestrin/protocol.log");
    // A sanitized start beside other heavy runs can take longer than the steps after it.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("KestTest.Connection: Connect()"), 60000);
    QString log = readFile(logFile);
    for (const char* line : {"Loading KestTest.Connection", "KestTest.Connection: Init()",
                             "Initializing notification addon: KestTest.Notification", "KestTest.Notification: Init()",
                             "Initializing addon: Test line (KestTest.Connection)"})
        QVERIFY2(log.contains(line), line);
    // Exactly one load failure, and it is the one for the plug-in whose library is missing.
    QCOMPARE(log.count("Unable to load plugin"), 1);
    QVERIFY2(log.contains("Unable to load plugin \"KestGone.Connection: "), qPrintable(log));
    QVERIFY2(!log.contains("KestOld"), qPrintable(log));

    // The plug-in reads its FIFO while connected. It logs "Connect()" before it makes the FIFO.
    int writer = -1;
    // Keeps the first descriptor that opens. The QTRY retries until the plug-in has made the FIFO
    // and opened it for reading.
    const auto pluginReads = [&] {
        if (writer < 0)
            writer = fifoWriterWhileRead(env.path("runtime/kestrin-test-connection"));
        return writer >= 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(pluginReads(), 20000);
    QFile fifo;
    // The QFile takes the descriptor and closes it at the end. Unbuffered makes each write reach
    // the FIFO at once.
    QVERIFY(fifo.open(writer, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle));
    const QString calls = userDataFolder() + "data.db";
    // Each line is one event: an event word, a call id, then the caller and called numbers for an
    // incoming call. Id 7 is the one the notification log lines name.
    fifo.write("incoming 7 0301234 5551\n");
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0301234|||5551|0|0|0"}, 20000);
    // The call's device is the Name stored for the connection plug-in.
    QCOMPARE(calledDevices(calls), QStringList{"Test line"});
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("KestTest.Notification: IncomingCall(7)"), 20000);

    // Answer and disconnect for the same id turn the row's last three fields from 0 to 1.
    fifo.write("answered 7\n");
    fifo.write("disconnected 7\n");
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0301234|||5551|1|1|1"}, 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(logFile).contains("KestTest.Notification: CallAnswered(7)"),
                              qPrintable(readFile(logFile)), 20000);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

namespace {


// The bus name the program owns, used as the destination of every call below.
const QString automationName = "com.dulcamo.Kestrin";
// The interface name with a trailing dot, so a method name can be appended directly.
const QString applicationMethod = "com.dulcamo.Kestrin.Application.";

// Runs gdbus against the bus at address; its output, trimmed, or "failed: " and why.
QString gdbus(const QString& address, const QStringList& arguments)
{
    QProcess tool;
    tool.start("gdbus", QStringList{arguments.first(), "--address", address} + arguments.mid(1));
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return "failed: " + QString::fromUtf8(tool.readAllStandardError());
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// A method call on the Application object.
QString callApplication(const QString& address, const QString& method, const QStringList& arguments = {})
{
    // The call timeout of 120 s stays within the 60 s that gdbus() waits only when the answer
    // comes early. Any extra arguments are passed after the method name as its parameters.
    return gdbus(address, QStringList{"call", "--timeout", "120", "--dest", automationName, "--object-path",
                                      "/com/dulcamo/Kestrin/Application", "--method", applicationMethod + method} +
                              arguments);
}

QString getApplication(const QString& address)
{
    // The Helper object's GetApplication returns the path of the Application object, in gdbus's
    // text form.
    return gdbus(address, {"call", "--timeout", "60", "--dest", automationName, "--object-path",
                           "/com/dulcamo/Kestrin/Helper", "--method", "com.dulcamo.Kestrin.Helper.GetApplication"});
}

} // namespace

// A script on the session bus hears of calls and the end, reads calls and writes to the log.
void KestrinProgramTest::automationServesItsSessionBus()
{
    testing::TestEnvironment env;
    testing::PrivateDBus bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    monitorOnStart({"Virtual Line 1"});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The private daemon serves as the session bus, so the program registers its name there and
    // not on the user's bus.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    RunningKestrin kestrin(environment);
    QVERIFY(kestrin.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);

    QCOMPARE(getApplication(bus.address()), QString("(objectpath '/com/dulcamo/Kestrin/Application',)"));
    // A script registers under the name MyScript. The reply (true,) is awaited first, then the log
    // line that names it.
    QCOMPARE(callApplication(bus.address(), "Connect", {"MyScript"}), QString("(true,)"));
    const QString logFile = env.path("state/Kestrin/protocol.log");
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains(": API connection established (MyScript)"), 20000);
    QCOMPARE(gdbus(bus.address(), {"call", "--dest", automationName, "--object-path", "/com/dulcamo/Kestrin/Application",
                                   "--method", "org.freedesktop.DBus.Properties.Get", "com.dulcamo.Kestrin.Application",
                                   "APIVersion"}),
             QString("(<int16 2>,)"));

    QProcess monitor;
    monitor.start("gdbus", {"monitor", "--address", bus.address(), "--dest", automationName});
    QString events;
    // gdbus monitor first prints that the name "is owned by" its owner. Waiting for that line
    // means the monitor is attached before the ring, so no signal is missed.
    QTRY_VERIFY_WITH_TIMEOUT((events += QString::fromUtf8(monitor.readAllStandardOutput())).contains("is owned by"), 20000);

    // This ring has no --called number, which the automation checks do not need.
    QVERIFY(phone({"ring", "0", "0301234"}).startsWith("OK "));
    // Captures the number inside the evtIncomingCall signal, which GetCallByID then takes as the
    // call's id.
    const QRegularExpression incoming("evtIncomingCall \\((\\d+),\\)");
    QTRY_VERIFY_WITH_TIMEOUT(incoming.match(events += QString::fromUtf8(monitor.readAllStandardOutput())).hasMatch(),
                             20000);
    // The >= 0 check guards the order check against indexOf returning -1. At least one evtLog must
    // come before the incoming-call signal.
    QVERIFY2(events.indexOf(".evtLog (") >= 0 && events.indexOf(".evtLog (") < events.indexOf(".evtIncomingCall ("),
             qPrintable(events));
    QCOMPARE(events.count(".evtIncomingCall ("), 1);
    // Only the first match of the regular expression is used, and the count above makes it the
    // only one.
    const QString row = incoming.match(events).captured(1);
    QVERIFY(row.toInt() > 0);

    const QString record = callApplication(bus.address(), "GetCallByID", {row});
    // Each "': <" ends one key of the returned dictionary in gdbus's text form, so the record must
    // have 19 entries.
    QCOMPARE(record.count("': <"), 19);
    QVERIFY2(record.contains("'CallerID': <'0301234'>"), qPrintable(record));
    QVERIFY2(record.contains("'DBCallID': <" + row + ">"), qPrintable(record));

    // Clients that send and exit at once, without waiting for a reply.
    for (int i = 1; i <= 5; ++i) {
        QCOMPARE(QProcess::execute("dbus-send", {"--bus=" + bus.address(), "--type=method_call", "--dest=" + automationName,
                                                 "/com/dulcamo/Kestrin/Application", applicationMethod + "Log",
                                                 QString("string:ds-%1").arg(i)}),
                 0);
    }
    // Matches log lines ending in ": ds-" and one digit, so exactly the five messages sent, each
    // once.
    const QRegularExpression oneWay(": ds-\\d$");
    QTRY_COMPARE_WITH_TIMEOUT(readFile(logFile).split("\r\n").filter(oneWay).size(), 5, 20000);
    QVERIFY(!readFile(logFile).contains("Automation call Log refused"));

    // After the signal, the monitor must see evtExit, the last signal the program sends.
    kestrin.process.terminate();
    QVERIFY(kestrin.process.waitForFinished(20000));
    QTRY_VERIFY_WITH_TIMEOUT((events += QString::fromUtf8(monitor.readAllStandardOutput())).contains(".evtExit ()"),
                             20000);
    monitor.kill();
    monitor.waitForFinished();
}

void KestrinProgramTest::automationOffLeavesTheProgramRunning_data()
{
    // Each row gives whether the session bus address leads to the running daemon, and the log line
    // expected when the server does not start.
    QTest::addColumn<bool>("busRuns");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("no session bus") << false << "Automation server not started: no session bus (";
    QTest::newRow("name owned elsewhere") << true
                                          << "Automation server not started: com.dulcamo.Kestrin is owned by another program";
}

void KestrinProgramTest::automationOffLeavesTheProgramRunning()
{
    QFETCH(bool, busRuns);
    QFETCH(QString, logLine);
    testing::TestEnvironment env;
    testing::PrivateDBus bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    // A separate connection named "owner" takes the bus name first. In the row with the bus, the
    // program finds the name taken. In the row without it, the address below names a path nothing
    // listens on.
    QDBusConnection owner = QDBusConnection::connectToBus(bus.address(), "owner");
    QVERIFY(owner.registerService(automationName));
    monitorOnStart({"Virtual Line 1"});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS",
                       busRuns ? bus.address() : "unix:path=" + env.path("no-session-bus"));
    RunningKestrin kestrin(environment);
    QVERIFY(kestrin.process.waitForStarted());

    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);
    const QString logFile = env.path("state/Kestrin/protocol.log");
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(logFile).contains(logLine), qPrintable(readFile(logFile)), 20000);
    // The server failing to start is noted exactly once, and monitoring and the program go on.
    QCOMPARE(readFile(logFile).count("Automation server not started: "), 1);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
    // Drops the named connection so the next row can register the name again.
    QDBusConnection::disconnectFromBus("owner");
}

// The service file of the build, listed by a bus daemon, starts the program for a first call.
void KestrinProgramTest::busStartsKestrinOnDemand()
{
    testing::TestEnvironment env;
    // The service file is looked up relative to the built binary, in ../share/dbus-1/services.
    const QString services =
        QFileInfo(testing::TestEnvironment::binary("Kestrin")).dir().absoluteFilePath("../share/dbus-1/services");
    QVERIFY(QFile::exists(services + "/com.dulcamo.Kestrin.service"));
    const QString address = "unix:path=" + env.path("session-bus");
    QFile config(env.path("session-bus.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // A session-bus configuration that listens on a socket in the test folder, activates services
    // from the build's service directory and allows every send, own and eavesdrop.
    config.write(QString("<busconfig><type>session</type><listen>%1</listen><servicedir>%2</servicedir>"
                         "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                     .arg(address, services)
                     .toUtf8());
    config.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    QProcess daemon;
    daemon.setProcessEnvironment(environment);
    // --nofork keeps the daemon a child of the test. --print-address writes its address line, and
    // the wait after the start takes that line as the sign that it is listening.
    daemon.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
    QVERIFY(daemon.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 20000);

    // Nothing has started the program yet, so this first call must make the daemon start it from
    // the service file.
    QCOMPARE(getApplication(address), QString("(objectpath '/com/dulcamo/Kestrin/Application',)"));
    // Asks the bus for the process id of the name's owner, so the started process can be checked
    // and ended.
    const QString owner = gdbus(address, {"call", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                          "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", automationName});
    const QRegularExpressionMatch pid = QRegularExpression("^\\(uint32 (\\d+),\\)$").match(owner);
    QVERIFY2(pid.hasMatch(), qPrintable(owner));
    const qint64 started = pid.captured(1).toLongLong();
    QVERIFY(QFile::exists(QString("/proc/%1").arg(started)));
    // The owner's executable must be the program itself, and not some other process holding the
    // name.
    QVERIFY(QFileInfo(QString("/proc/%1/exe").arg(started)).symLinkTarget().endsWith("/Kestrin"));
    // Sends SIGTERM, then polls NameHasOwner until the name is no longer owned, which shows the
    // started copy has ended.
    QProcess::execute("kill", {"-TERM", QString::number(started)});
    QTRY_VERIFY_WITH_TIMEOUT(!gdbus(address, {"call", "--dest", "org.freedesktop.DBus", "--object-path",
                                              "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                                              automationName})
                                  .contains("true"),
                             20000);
    daemon.terminate();
    daemon.waitForFinished();
}

// The test runner itself needs no GUI, because each program under test runs in its own process.
QTEST_GUILESS_MAIN(KestrinProgramTest)
#include "tst_kestrinprogram.moc"
