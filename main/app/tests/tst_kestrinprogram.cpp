#include "common/Paths.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"
#include "common/testsupport/FakeHttpServer.h"
#include "common/testsupport/PrivateDBus.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/wire/FrameReader.h"
#include "common/wire/WireMessage.h"
#include "common/wire/WireRecords.h"
#include "main/app/tests/ProgramTesting.h"
#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace kestrin;
using testing::callRows;
using testing::createPeopleTable;
using testing::mapPeopleTable;
using testing::monitorOnStart;
using testing::phone;
using testing::readFile;
using testing::runTool;
using testing::RunningKestrin;

namespace {

// A vCard 3.0 file of the mail client's store holding the given property lines.
bool writeContactCard(const QString& path, const QByteArray& lines)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n") > 0;
}

// The routines the running program asked of the virtual lines, through the phone control.
QStringList telephonyJournal(const QString& runtimeFolder)
{
    QLocalSocket socket;
    socket.connectToServer(runtimeFolder + "/kestrin-phone");
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("journal\n");
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    if (!answer.startsWith("OK "))
        return {};
    QStringList calls;
    for (const QJsonValue& entry : QJsonDocument::fromJson(answer.mid(3)).array()) {
        const QJsonObject object = entry.toObject();
        calls << object["routine"].toString() + "(" +
                     object["arguments"].toVariant().toStringList().join(",") + ")";
    }
    return calls;
}

QStringList tablesOf(const QString& file)
{
    QStringList tables;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open())
            tables = db.tables();
    }
    QSqlDatabase::removeDatabase("inspect");
    return tables;
}

// The values of one column of Calls, in row order.
QStringList callsColumn(const QString& file, const QString& column)
{
    return testing::firstColumn(file, "SELECT " + column + " FROM Calls ORDER BY CallID");
}

// CalledDevice of every Calls row of a database file.
QStringList calledDevices(const QString& file)
{
    return callsColumn(file, "CalledDevice");
}

// Settings of a server on a free loopback port with the given password, version 4.2.0; the
// port, or 0 when none was free.
quint16 enableServerOnFreePort(const QString& password)
{
    quint16 port = 0;
    {
        QTcpServer finder;
        if (!finder.listen(QHostAddress::LocalHost, 0))
            return 0;
        port = finder.serverPort();
    }
    SaveUserSetting("Options\\Server", "Enabled", "1");
    SaveUserSetting("Options\\Server", "Port", QString::number(port));
    SaveUserSetting("Options\\Server", "Pass", password, true);
    SaveMachineSetting("", "InstalledVersion", "4.2.0");
    return port;
}

// The libraries mapped into a running process.
QString mappedFiles(qint64 pid)
{
    return readFile(QStringLiteral("/proc/%1/maps").arg(pid));
}

} // namespace

// The real program, started as a user would start it.
class KestrinProgramTest : public QObject {
    Q_OBJECT

private slots:
    void secondStartIsRefusedWhileTheFirstRuns();
    void headlessSecondStartAnswersItsBoxItself();
    void newUserStartsOnTheDefaults();
    void ringingWatchedLineFillsTheCallsRow_data();
    void ringingWatchedLineFillsTheCallsRow();
    void ringWithASoundLoadsTheSoundLibraries();
    void callAnsweredOnItsSecondLineLeavesOneRow();
    void dialledCallWritesAnOutgoingRow();
    void refusedLineIsReportedWhileTheOthersListen();
    void connectionNamingALibraryFileLoadsNothing();
    void pluginReportsACallThroughItsConnection();
    void reverseLookupNamesAnUnknownCaller_data();
    void reverseLookupNamesAnUnknownCaller();
    void outlookFolderNamesTheCaller_data();
    void outlookFolderNamesTheCaller();
    void outlookJournalsCallsAndFilesNewCallers();
    void terminationSignalStopsMonitoringQuietly_data();
    void terminationSignalStopsMonitoringQuietly();
    void standbyAndResumeFollowLogind();
    void automationServesItsSessionBus();
    void automationOffLeavesTheProgramRunning_data();
    void automationOffLeavesTheProgramRunning();
    void busStartsKestrinOnDemand();
    void serverPushesCallsToItsClients();
    void serverPortThatCannotListenFailsTheStart_data();
    void serverPortThatCannotListenFailsTheStart();
    void serverConnectionTakesTheServersCalls();
    void serverConnectionRefusedPasswordShowsOneBox();
    void refusedReconnectionEndsTheRetriesAndLinesGoOn();
    void serverConnectionFollowsAnotherProgramsCalls();
};

void KestrinProgramTest::secondStartIsRefusedWhileTheFirstRuns()
{
    testing::TestEnvironment env;
    SaveMachineSetting("", "Debug", "1");
    const QString logFile = env.path("state/Kestrin/protocol.log");

    QProcess first;
    first.start(testing::TestEnvironment::binary("Kestrin"), {"/autostart"});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains(": Debug-Mode: ON\r\n"), 20000);
    QVERIFY2(readFile(logFile).contains("Kestrin/autostart\r\n"), qPrintable(readFile(logFile)));

    // Wait until the first copy holds the instance lock.
    QTRY_VERIFY_WITH_TIMEOUT(singleInstanceLockHeld(), 20000);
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
    QCOMPARE(commands.size(), 2);
    QVERIFY2(commands[0].endsWith("Kestrin/autostart") && commands[1].endsWith("Kestrin"),
             qPrintable(commands.join('\n')));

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

void KestrinProgramTest::newUserStartsOnTheDefaults()
{
    testing::TestEnvironment env;
    // A user with an empty home: no settings, no data folder, the standard places.
    const QString home = env.path("home");
    QVERIFY(QDir().mkpath(home));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"KESTRIN_USER_HIVE", "KESTRIN_DATA_HOME", "KESTRIN_STATE_DIR", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.remove(name);
    environment.insert("HOME", home);
    RunningKestrin kestrin(environment);
    QVERIFY(kestrin.process.waitForStarted());

    const QString database = home + "/.local/share/kestrin/data.db";
    QTRY_VERIFY_WITH_TIMEOUT(tablesOf(database).contains("Calls"), 20000);

    // Both virtual lines are asked for, and none is opened while nothing is monitored.
    QStringList journal;
    QTRY_VERIFY_WITH_TIMEOUT(!(journal = telephonyJournal(env.path("runtime"))).isEmpty(), 20000);
    QVERIFY2(journal.contains("TapiLineInitEx(callback,\"Kestrin\")"), qPrintable(journal.join(" ")));
    QVERIFY2(journal.contains("getDeviceName(0)") && journal.contains("getDeviceName(1)"), qPrintable(journal.join(" ")));
    QVERIFY(journal.filter("TapiLineOpen").isEmpty());
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void KestrinProgramTest::ringingWatchedLineFillsTheCallsRow_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("rowWhileRinging");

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
    mapPeopleTable("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    monitorOnStart({"Virtual Line 1"});

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());

    // Monitoring opens exactly the watched line.
    QStringList journal;
    QTRY_VERIFY_WITH_TIMEOUT(!(journal = telephonyJournal(env.path("runtime")).filter("TapiLineOpen")).isEmpty(), 20000);
    QCOMPARE(journal, QStringList{"TapiLineOpen(0,4,6,27,0)"});

    const QString rang = phone({"ring", "0", caller, "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    const QString handle = rang.mid(3);
    const QString calls = userDataFolder() + "data.db";
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{rowWhileRinging}, 20000);

    QVERIFY(phone({"answer", handle}).startsWith("OK"));
    QVERIFY(phone({"hangup", handle}).startsWith("OK"));
    QStringList completed = rowWhileRinging.split('|');
    completed[4] = completed[5] = completed[6] = "1";
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{completed.join('|')}, 20000);

    // The log follows the row.
    const QString logFile = env.path("state/Kestrin/protocol.log");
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
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4);
    file.close();
    SaveUserSetting("Options\\Devices\\Virtual Line 1", "Sound", sound);
    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);
    const qint64 pid = kestrin.process.processId();
    QVERIFY(!mappedFiles(pid).contains("libKestrinSound.so"));
    QVERIFY(!mappedFiles(pid).contains("libQt6Multimedia"));

    const QString rang = phone({"ring", "0", "0309999", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    QTRY_VERIFY_WITH_TIMEOUT(mappedFiles(pid).contains("libKestrinSound.so"), 20000);
    QVERIFY(mappedFiles(pid).contains("libQt6Multimedia"));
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
    QTRY_COMPARE_WITH_TIMEOUT(telephonyJournal(env.path("runtime")).filter("TapiLineOpen").size(), 2, 20000);

    const QString calls = userDataFolder() + "data.db";
    const QString first = phone({"ring", "0", "0309999", "--called", "5551"});
    QVERIFY2(first.startsWith("OK "), qPrintable(first));
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0309999|||5551|0|0|0"}, 20000);
    const QString second = phone({"ring", "1", "0309999", "--called", "5551"});
    QVERIFY2(second.startsWith("OK "), qPrintable(second));
    const QString secondHandle = second.mid(3);
    QVERIFY(phone({"answer", secondHandle}).startsWith("OK"));
    QVERIFY(phone({"hangup", secondHandle}).startsWith("OK"));

    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0309999|||5551|1|1|1"}, 20000);
    const QString logFile = env.path("state/Kestrin/protocol.log");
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

    const QString dialled = phone({"dial", "0", "0301234"});
    QVERIFY2(dialled.startsWith("OK "), qPrintable(dialled));
    const QString calls = userDataFolder() + "data.db";
    // The line has no own number: the caller is the line itself.
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"|Virtual Line 1||0301234|0|0|0"}, 20000);
    QCOMPARE(callsColumn(calls, "Incoming"), QStringList{"0"});
    const QString logLine = "[" + dialled.mid(3) + "] Outgoing call:  called: 0301234";
    QTRY_VERIFY_WITH_TIMEOUT(readFile(env.path("state/Kestrin/protocol.log")).contains(logLine), 20000);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void KestrinProgramTest::connectionNamingALibraryFileLoadsNothing()
{
    const QString driverFile = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
    if (!QFile::exists(driverFile))
        QSKIP("SQLite ODBC driver not installed");
    testing::TestEnvironment env;

    // A contacts table that the library could open and that knows the caller.
    const QString odbcFile = env.path("odbc.db");
    QVERIFY(createPeopleTable(odbcFile));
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
    QTRY_COMPARE_WITH_TIMEOUT(callRows(userDataFolder() + "data.db"), QStringList{"0301234|||5551|0|0|0"}, 20000);
    const QString refusal = "The ODBC driver \"" + driverFile + "\" is refused: a connection names its ODBC driver only "
                            "by a name that the ODBC driver manager has registered";
    // Refused as the call database at the start, then as the contacts table by the caller's lookup.
    const QString logFile = env.path("state/Kestrin/protocol.log");
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(logFile).contains("Unable to open database: " + refusal)
                                  && readFile(logFile).count(refusal) >= 2,
                              qPrintable(readFile(logFile)), 20000);
    const QString maps = readFile(QStringLiteral("/proc/%1/maps").arg(kestrin.process.processId()));
    QVERIFY(maps.contains("/Kestrin"));
    QVERIFY2(!maps.contains(driverFile), qPrintable(maps));
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void KestrinProgramTest::refusedLineIsReportedWhileTheOthersListen()
{
    testing::TestEnvironment env;
    // The provider's lines carry voice only: the second cannot be opened as a data modem.
    monitorOnStart({"Virtual Line 1", "Virtual Line 2"});
    SaveUserSetting("Options\\Devices\\Virtual Line 2", "AsDataModem", "1");

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());

    const QString report = "Unable to open TAPI Device Virtual Line 2 (ID: 1): media mode unsupported";
    QString errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += QString::fromUtf8(kestrin.process.readAllStandardError())).contains(report), 20000);
    QCOMPARE(telephonyJournal(env.path("runtime")).filter("TapiLineOpen"),
             QStringList({"TapiLineOpen(0,4,6,27,0)", "TapiLineOpen(1,16,6,27,0)"}));

    // Monitoring runs on the line that opened.
    const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    QTRY_COMPARE_WITH_TIMEOUT(callRows(userDataFolder() + "data.db"), QStringList{"0301234|||5551|0|0|0"}, 20000);

    errors += QString::fromUtf8(kestrin.process.readAllStandardError());
    QCOMPARE(errors.count(report), 1);
    const QString log = readFile(env.path("state/Kestrin/protocol.log"));
    QCOMPARE(log.count("RaiseError: " + report), 1);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void KestrinProgramTest::terminationSignalStopsMonitoringQuietly_data()
{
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
    QCOMPARE(runTool("kestrin-regsvr", {"-s", KESTTEST_MODULE}), 0);
    SaveUserSetting("ConnectionPlugins\\KestTest.Connection", "Name", "Test line");
    SaveUserSetting("ConnectionPlugins\\KestTest.Connection", "Enabled", "1");
    SaveUserSetting("NotificationPlugins\\KestTest.Notification", "Name", "Test notes");
    SaveUserSetting("NotificationPlugins\\KestTest.Notification", "Enabled", "1");
    monitorOnStart({"Virtual Line 1"});
    // No system bus: standby goes unwatched and the start goes on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + env.path("no-system-bus"));
    RunningKestrin kestrin(environment);
    QVERIFY(kestrin.process.waitForStarted());
    const QString logFile = env.path("state/Kestrin/protocol.log");
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("KestTest.Connection: Connect()"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);
    // The user's settings as stored; the file's bytes also change when its log is copied back.
    const auto userHive = [] { return registry::exportRegFile("HKEY_CURRENT_USER\\Software"); };
    const auto options = [&env] {
        const QString file = env.path("options.reg");
        if (runTool("kestrin-reg", {"export", file, "HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin\\Options"}) != 0)
            return QString();
        return readFile(file);
    };
    if (callWindowOpen) {
        const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
        QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
        // The plug-in is asked for its actions in the pass that then shows the window, with no
        // other event in between.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("KestTest.Notification: IncomingCall(" + rang.mid(3) + ")"),
                                 20000);
    }
    const QByteArray hiveWhileRunning = userHive();
    const QString optionsWhileRunning = options();
    QVERIFY(!optionsWhileRunning.isEmpty());

    kestrin.process.terminate();

    QVERIFY(kestrin.process.waitForFinished(20000));
    QCOMPARE(kestrin.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kestrin.process.exitCode(), 0);
    const QString errors = QString::fromUtf8(kestrin.process.readAllStandardError());
    QVERIFY2(!errors.contains("Kestrin: "), qPrintable(errors));
    const QString log = readFile(logFile);
    QCOMPARE(log.count("Standby and resume not watched: "), 1);
    QVERIFY2(log.indexOf("Stopping Kestrin monitor") < log.indexOf("KestTest.Connection: Disconnect()") &&
                 log.contains("Stopping Kestrin monitor"),
             qPrintable(log));
    // No settings are saved; a closing window may still store its placement.
    if (callWindowOpen)
        QCOMPARE(options(), optionsWhileRunning);
    else
        QCOMPARE(userHive(), hiveWhileRunning);
}

// logind announces standby and resume on a system bus of the test's own.
void KestrinProgramTest::standbyAndResumeFollowLogind()
{
    testing::TestEnvironment env;
    testing::PrivateDBus bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    QProcess logind;
    logind.setProcessEnvironment(environment);
    logind.start(QCoreApplication::applicationDirPath() + "/fake-logind", {});
    const auto nextLine = [&logind] {
        while (!logind.canReadLine()) {
            if (!logind.waitForReadyRead(20000))
                return QString();
        }
        return QString::fromUtf8(logind.readLine()).trimmed();
    };
    QCOMPARE(nextLine(), QString("ready"));

    monitorOnStart({"Virtual Line 1"});
    SaveUserSetting("Options", "SleepOnStartup", "0.2");
    RunningKestrin kestrin(environment);
    QVERIFY(kestrin.process.waitForStarted());
    const QString inhibitor = "inhibit sleep|Kestrin|Stopping the call monitor|delay";
    QCOMPARE(nextLine(), inhibitor);
    const QString runtime = env.path("runtime");
    QTRY_COMPARE_WITH_TIMEOUT(telephonyJournal(runtime).filter("TapiLineOpen").size(), 1, 20000);
    const QString logFile = env.path("state/Kestrin/protocol.log");

    // The machine sleeps once monitoring has stopped.
    const qsizetype closesBefore = telephonyJournal(runtime).count("TapiLineClose(0)");
    logind.write("sleep\n");
    QCOMPARE(nextLine(), QString("released"));
    QString log = readFile(logFile);
    QVERIFY2(log.indexOf("PC going to standby") < log.indexOf("Stopping Kestrin monitor") &&
                 log.contains("PC going to standby"),
             qPrintable(log));
    QCOMPARE(telephonyJournal(runtime).count("TapiLineClose(0)"), closesBefore + 1);

    logind.write("wake\n");
    QCOMPARE(nextLine(), inhibitor);
    QTRY_COMPARE_WITH_TIMEOUT(telephonyJournal(runtime).filter("TapiLineOpen").size(), 2, 20000);
    log = readFile(logFile);
    QVERIFY2(log.contains("PC waking up from standby"), qPrintable(log));
    QCOMPARE(log.count("Starting Kestrin monitor"), 2);
    QCOMPARE(kestrin.process.state(), QProcess::Running);

    logind.closeWriteChannel();
    QVERIFY(logind.waitForFinished(20000));
}

// The test module registered and listed as its installation would, next to a listed plug-in
// whose module is gone and one built for another interface version.
void KestrinProgramTest::pluginReportsACallThroughItsConnection()
{
    testing::TestEnvironment env;
    QCOMPARE(runTool("kestrin-regsvr", {"-s", KESTTEST_MODULE}), 0);
    SaveMachineSetting("", "InterfaceVersion", "2");
    const QString reg = env.path("plugins.reg");
    QFile regFile(reg);
    QVERIFY(regFile.open(QIODevice::WriteOnly));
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
    QCOMPARE(runTool("kestrin-reg", {"import", reg}), 0);
    monitorOnStart({});

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    const QString logFile = env.path("state/Kestrin/protocol.log");
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("KestTest.Connection: Connect()"), 20000);
    QString log = readFile(logFile);
    for (const char* line : {"Loading KestTest.Connection", "KestTest.Connection: Init()",
                             "Initializing notification addon: KestTest.Notification", "KestTest.Notification: Init()",
                             "Initializing addon: Test line (KestTest.Connection)"})
        QVERIFY2(log.contains(line), line);
    QCOMPARE(log.count("Unable to load plugin"), 1);
    QVERIFY2(log.contains("Unable to load plugin \"KestGone.Connection: "), qPrintable(log));
    QVERIFY2(!log.contains("KestOld"), qPrintable(log));

    // The plug-in reads its FIFO while connected.
    QFile fifo(env.path("runtime/kestrin-test-connection"));
    QVERIFY(fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QString calls = userDataFolder() + "data.db";
    fifo.write("incoming 7 0301234 5551\n");
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0301234|||5551|0|0|0"}, 20000);
    QCOMPARE(calledDevices(calls), QStringList{"Test line"});
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("KestTest.Notification: IncomingCall(7)"), 20000);

    fifo.write("answered 7\n");
    fifo.write("disconnected 7\n");
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0301234|||5551|1|1|1"}, 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(logFile).contains("KestTest.Notification: CallAnswered(7)"),
                              qPrintable(readFile(logFile)), 20000);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

namespace {

const QString automationName = "com.dulcamo.Kestrin";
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
    return gdbus(address, QStringList{"call", "--timeout", "120", "--dest", automationName, "--object-path",
                                      "/com/dulcamo/Kestrin/Application", "--method", applicationMethod + method} +
                              arguments);
}

QString getApplication(const QString& address)
{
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
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    RunningKestrin kestrin(environment);
    QVERIFY(kestrin.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);

    QCOMPARE(getApplication(bus.address()), QString("(objectpath '/com/dulcamo/Kestrin/Application',)"));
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
    QTRY_VERIFY_WITH_TIMEOUT((events += QString::fromUtf8(monitor.readAllStandardOutput())).contains("is owned by"), 20000);

    QVERIFY(phone({"ring", "0", "0301234"}).startsWith("OK "));
    const QRegularExpression incoming("evtIncomingCall \\((\\d+),\\)");
    QTRY_VERIFY_WITH_TIMEOUT(incoming.match(events += QString::fromUtf8(monitor.readAllStandardOutput())).hasMatch(),
                             20000);
    QVERIFY2(events.indexOf(".evtLog (") >= 0 && events.indexOf(".evtLog (") < events.indexOf(".evtIncomingCall ("),
             qPrintable(events));
    QCOMPARE(events.count(".evtIncomingCall ("), 1);
    const QString row = incoming.match(events).captured(1);
    QVERIFY(row.toInt() > 0);

    const QString record = callApplication(bus.address(), "GetCallByID", {row});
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
    const QRegularExpression oneWay(": ds-\\d$");
    QTRY_COMPARE_WITH_TIMEOUT(readFile(logFile).split("\r\n").filter(oneWay).size(), 5, 20000);
    QVERIFY(!readFile(logFile).contains("Automation call Log refused"));

    kestrin.process.terminate();
    QVERIFY(kestrin.process.waitForFinished(20000));
    QTRY_VERIFY_WITH_TIMEOUT((events += QString::fromUtf8(monitor.readAllStandardOutput())).contains(".evtExit ()"),
                             20000);
    monitor.kill();
    monitor.waitForFinished();
}

void KestrinProgramTest::automationOffLeavesTheProgramRunning_data()
{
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
    QCOMPARE(readFile(logFile).count("Automation server not started: "), 1);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
    QDBusConnection::disconnectFromBus("owner");
}

// The service file of the build, listed by a bus daemon, starts the program for a first call.
void KestrinProgramTest::busStartsKestrinOnDemand()
{
    testing::TestEnvironment env;
    const QString services =
        QFileInfo(testing::TestEnvironment::binary("Kestrin")).dir().absoluteFilePath("../share/dbus-1/services");
    QVERIFY(QFile::exists(services + "/com.dulcamo.Kestrin.service"));
    const QString address = "unix:path=" + env.path("session-bus");
    QFile config(env.path("session-bus.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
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
    daemon.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
    QVERIFY(daemon.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 20000);

    QCOMPARE(getApplication(address), QString("(objectpath '/com/dulcamo/Kestrin/Application',)"));
    const QString owner = gdbus(address, {"call", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                          "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", automationName});
    const QRegularExpressionMatch pid = QRegularExpression("^\\(uint32 (\\d+),\\)$").match(owner);
    QVERIFY2(pid.hasMatch(), qPrintable(owner));
    const qint64 started = pid.captured(1).toLongLong();
    QVERIFY(QFile::exists(QString("/proc/%1").arg(started)));
    QVERIFY(QFileInfo(QString("/proc/%1/exe").arg(started)).symLinkTarget().endsWith("/Kestrin"));
    QProcess::execute("kill", {"-TERM", QString::number(started)});
    QTRY_VERIFY_WITH_TIMEOUT(!gdbus(address, {"call", "--dest", "org.freedesktop.DBus", "--object-path",
                                              "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                                              automationName})
                                  .contains("true"),
                             20000);
    daemon.terminate();
    daemon.waitForFinished();
}

// A folder tree of contact cards in the data folder is the mail client's store: buffered at the
// start of monitoring, then asked for every caller.
void KestrinProgramTest::outlookFolderNamesTheCaller_data()
{
    QTest::addColumn<bool>("storeExists");
    QTest::newRow("store folder") << true;
    QTest::newRow("no store folder: no Outlook source") << false;
}

void KestrinProgramTest::outlookFolderNamesTheCaller()
{
    QFETCH(bool, storeExists);
    testing::TestEnvironment env;
    const QString store = userDataFolder() + (storeExists ? "outlook/" : "elsewhere/");
    QVERIFY(QDir().mkpath(store + "Contacts/Family"));
    const auto writeCard = [&store](const QString& name, const QByteArray& lines) {
        return writeContactCard(store + name, lines);
    };
    QVERIFY(writeCard("Contacts/Family/ann.vcf", "N:Lee;Ann;;;\r\nORG:ACME\r\nTEL;TYPE=HOME:+49 30 123456\r\n"));
    QVERIFY(writeCard("Contacts/Family/broken.vcf", "N:Broken;;;;\r\nthis line has no colon\r\nTEL:030 999999\r\n"));
    QVERIFY(writeCard("Contacts/bob.vcf", "N:Bob;;;;\r\nTEL;TYPE=CELL:040 1111111\r\n"));
    QFile junk(store + "Contacts/junk.vcf");
    QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("\x89PNG\r\n") > 0);
    junk.close();
    SaveUserSetting("Options", "DataSource", "2");
    monitorOnStart({"Virtual Line 1"});

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    const QString logFile = env.path("state/Kestrin/protocol.log");
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);
    if (storeExists) {
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("2 numbers buffered from Outlook"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tablesOf(userDataFolder() + "kssystem.db").contains("ContactBuffer"), 20000);
    }

    const QString rang = phone({"ring", "0", "030123456", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    const QString calls = userDataFolder() + "data.db";
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerID").size(), 1, 20000);
    if (!storeExists) {
        QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerName"), QStringList{""}, 20000);
        QVERIFY(!QFile::exists(userDataFolder() + "kssystem.db"));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerName"), QStringList{"Ann Lee"}, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerExtra"), QStringList{"ACME"}, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerGUID"), QStringList{"Contacts/Family/ann.vcf"}, 20000);
    QCOMPARE(callsColumn(calls, "CallerID"), QStringList{"+49 30 123456"});
    QVERIFY2(!readFile(logFile).contains("RaiseError"), qPrintable(readFile(logFile)));
}

// The value of the first property of that name in an iCalendar or vCard text, whatever its
// parameters ("" when it has none).
QString cardValue(const QString& text, const QString& property)
{
    for (const QString& line : text.split("\r\n")) {
        if (line.section(':', 0, 0).section(';', 0, 0) == property)
            return line.section(':', 1);
    }
    return {};
}

// A time of a Calls row as the journal writes it.
QString journalTime(const QString& stored)
{
    return QDateTime::fromString(stored, "yyyy-MM-dd HH:mm:ss").toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
}

void KestrinProgramTest::outlookJournalsCallsAndFilesNewCallers()
{
    testing::TestEnvironment env;
    const QString store = userDataFolder() + "outlook/";
    QVERIFY(QDir().mkpath(store + "Contacts/Family"));
    QVERIFY(writeContactCard(store + "Contacts/Family/ann.vcf", "N:Lee;Ann;;;\r\nORG:ACME\r\nTEL;TYPE=HOME:+49 30 123456\r\n"));
    SaveUserSetting("Options", "DataSource", "2");
    SaveUserSetting("Outlook", "AddToJournal", "1");
    SaveUserSetting("Outlook", "CreateNewContact", "1");
    SaveUserSetting("Outlook", "CreateIfName", "0");
    monitorOnStart({"Virtual Line 1"});

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    const QString logFile = env.path("state/Kestrin/protocol.log");
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("1 numbers buffered from Outlook"), 20000);

    // A known caller: one entry, named after the card, linked to it, with the call's start.
    const QString rang = phone({"ring", "0", "030123456", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    const QString calls = userDataFolder() + "data.db";
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerName"), QStringList{"Ann Lee"}, 20000);
    QDir journal(store + "Journal");
    QTRY_COMPARE_WITH_TIMEOUT(journal.entryList({"*.ics"}, QDir::Files).size(), 1, 20000);
    const QString entry = journal.filePath(journal.entryList({"*.ics"}, QDir::Files).first());
    QTRY_COMPARE_WITH_TIMEOUT(cardValue(readFile(entry), "SUMMARY"), "Incoming call from Ann Lee (ACME)", 20000);
    QString text = readFile(entry);
    const QString callDate = callsColumn(calls, "CallDate").value(0);
    QCOMPARE(cardValue(text, "DTSTART"), journalTime(callDate));
    QCOMPARE(cardValue(text, "X-KESTRIN-LINK"), "Contacts/Family/ann.vcf");
    QCOMPARE(cardValue(text, "X-KESTRIN-END"), "");

    // Answered and ended a second or more later (times are whole seconds): the same entry ends.
    QVERIFY(phone({"answer", rang.mid(3)}).startsWith("OK"));
    const QDateTime start = QDateTime::fromString(callDate, "yyyy-MM-dd HH:mm:ss");
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime() >= start.addSecs(2), 5000);
    QVERIFY(phone({"hangup", rang.mid(3)}).startsWith("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(!cardValue(readFile(entry), "X-KESTRIN-END").isEmpty(), 20000);
    QCOMPARE(cardValue(readFile(entry), "X-KESTRIN-END"), journalTime(callsColumn(calls, "CallEnd").value(0)));
    QCOMPARE(journal.entryList({"*.ics"}, QDir::Files).size(), 1);

    // An unknown caller gets a new card in the contacts folder, named in its Calls row.
    const QString unknown = phone({"ring", "0", "0309999", "--called", "5551"});
    QVERIFY2(unknown.startsWith("OK "), qPrintable(unknown));
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerGUID").size(), 2, 20000);
    QString entryId;
    QTRY_VERIFY_WITH_TIMEOUT(!(entryId = callsColumn(calls, "CallerGUID").value(1)).isEmpty(), 20000);
    QVERIFY2(QRegularExpression("^Contacts/[^/]+\\.vcf$").match(entryId).hasMatch(), qPrintable(entryId));
    QTRY_COMPARE_WITH_TIMEOUT(cardValue(readFile(store + entryId), "TEL"), "0309999", 20000);
    text = readFile(store + entryId);
    QCOMPARE(QFile(store + entryId).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QCOMPARE(cardValue(text, "TEL"), "0309999");
    QVERIFY2(cardValue(text, "N").startsWith("Unknown caller 0309999;"), qPrintable(text));
    QVERIFY2(!readFile(logFile).contains("RaiseError"), qPrintable(readFile(logFile)));
}

void KestrinProgramTest::reverseLookupNamesAnUnknownCaller_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("callerId"); // as stored
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QList<QByteArray>>("requests"); // the lines the directories received
    QTest::addColumn<QString>("logged");             // a line of the main log

    const QByteArray german = "GET /Controller?context=4&form_name=search_inv&action=43&page=5&ph=";
    QTest::newRow("German directory names the caller")
        << "030/1234567" << "0301234567" << "Erika Mustermann" << "Musterweg 1, 12345 Münster"
        << QList<QByteArray>{german + "0301234567 HTTP/1.1"}
        << "Reverse-Lookup: 030/1234567 in KestDasOertliche.CLookUp (Country: 49)";
    QTest::newRow("North-American number known to neither")
        << "+12125551234" << "+1 (212) 555-1234" << "" << "North America"
        << QList<QByteArray>{german + "%2B12125551234 HTTP/1.1",
                             "GET /listings.jsp?SRC=&STYPE=AP&PG=L&PP=N&CB=&A=212&X=555&P=1234&PS=15&search=Find+It "
                             "HTTP/1.1"}
        << "Reverse-Lookup: +12125551234 in KestVerizonWeb.CLookUp (Country: 1)";
    QTest::newRow("no number") << "anonymous" << "anonymous" << "" << "" << QList<QByteArray>()
                               << "No reverse lookup: CallerID too short for reverse lookup";
}

// The shipped directory plug-ins, registered and listed as an installation lists them, ask a
// local web server in place of the directories.
void KestrinProgramTest::reverseLookupNamesAnUnknownCaller()
{
    QFETCH(QString, caller);
    QFETCH(QString, callerId);
    QFETCH(QString, name);
    QFETCH(QString, extra);
    QFETCH(QList<QByteArray>, requests);
    QFETCH(QString, logged);
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(proxy);
    testing::TestEnvironment env;
    testing::FakeHttpServer directories(
        {{"/Controller?context=4&form_name=search_inv&action=43&page=5&ph=0301234567",
          testing::httpAnswer(200,
                              "<span class=\"preview\">Erika Mustermann</span>"
                              "<div class=\"strasse\">Musterweg 1,&nbsp;12345 M&#252;nster</div>",
                              "text/html; charset=utf-8")},
         {"/Controller?context=4&form_name=search_inv&action=43&page=5&ph=%2B12125551234",
          testing::httpAnswer(404, "not here")},
         {"/listings.jsp?SRC=&STYPE=AP&PG=L&PP=N&CB=&A=212&X=555&P=1234&PS=15&search=Find+It",
          testing::httpAnswer(200, "<p>No results</p>")}});
    QCOMPARE(runTool("kestrin-regsvr", {"-s", KESTDASOERTLICHE_MODULE}), 0);
    QCOMPARE(runTool("kestrin-regsvr", {"-s", KESTVERIZONWEB_MODULE}), 0);
    const QString shipped = QFileInfo(testing::TestEnvironment::binary("Kestrin")).absolutePath()
        + "/../share/kestrin/reverseplugins.reg";
    QCOMPARE(runTool("kestrin-reg", {"import", shipped}), 0);
    for (const char* section : {"KestDasOertliche", "KestVerizonWeb"})
        SaveMachineSetting(section, "BaseUrl", directories.url());
    SaveUserSetting("Options", "ReverseLookup", "1");
    SaveUserSetting("Options", "ReverseCountry", "Germany");
    SaveUserSetting("Options", "ReversePlugin", "KestDasOertliche.CLookUp");
    monitorOnStart({"Virtual Line 1"});

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);
    const QString rang = phone({"ring", "0", caller, "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    const QString calls = userDataFolder() + "data.db";
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerID"), QStringList{callerId}, 40000);
    const QString logFile = env.path("state/Kestrin/protocol.log");
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains(logged), 20000);
    // The row is named once the directories have answered.
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerExtra"), QStringList{extra}, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerName"), QStringList{name}, 20000);
    QCOMPARE(directories.requestLines(), requests);
    // With Debug on, the German plug-in's own log tells what it asked and what came back.
    const QString pluginLog = readFile(env.path("state/KestDasOertliche/protocol.log"));
    QCOMPARE(pluginLog.contains(directories.url("/Controller?")), !requests.isEmpty());
    // The directory's picture is installed, so the pass ends without a report.
    QVERIFY2(!readFile(logFile).contains("RaiseError"), qPrintable(readFile(logFile)));
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

namespace {

// A caller-ID server of one client at a time on loopback: greets each client with "connect"
// and answers its "listen" with listenReply.
struct FakeCallerIdServer : QObject {
    FakeCallerIdServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            client = server.nextPendingConnection();
            reader = wire::FrameReader(wire::ClientMessageLimits);
            connect(client, &QTcpSocket::readyRead, this, [this] {
                reader.append(client->readAll());
                while (auto message = reader.popMessage()) {
                    received.append(message->keyword());
                    if (message->keyword() == "listen") {
                        passwords.append(message->field(2));
                        client->write(listenReply);
                    }
                }
            });
            client->write(wire::encodeMessage("connect"));
        });
    }
    void send(const QString& keyword, const QStringList& fields)
    {
        client->write(wire::encodeMessage(keyword, fields));
    }

    QTcpServer server;
    QPointer<QTcpSocket> client;
    wire::FrameReader reader{wire::ClientMessageLimits};
    QStringList received;
    QStringList passwords;
    QByteArray listenReply;
};

// The server-connection plug-in registered and enabled as its setup does, pointed at port with
// password and reconnecting on its own; false when a tool failed.
bool useServerConnection(const QString& folder, quint16 port, const QString& password)
{
    if (runTool("kestrin-regsvr", {"-s", KESTCONNECTIONTAPISERVER_MODULE}) != 0)
        return false;
    SaveMachineSetting("", "InterfaceVersion", "2");
    QFile regFile(folder + "/serverconnection.reg");
    if (!regFile.open(QIODevice::WriteOnly))
        return false;
    regFile.write(QStringLiteral(R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Dulcamo\Kestrin\ConnectionPlugins\KestConnectionTapiServer.Connection]
"Name"="Kestrin Server"
"InterfaceVersion"="2"
"Enabled"="1"
"Server"="127.0.0.1"
"Port"="%1"
"AutoConnect"="1"
)").arg(port).toUtf8());
    regFile.close();
    if (runTool("kestrin-reg", {"import", regFile.fileName()}) != 0)
        return false;
    SaveUserSetting("ConnectionPlugins\\KestConnectionTapiServer.Connection", "Password", password, true);
    monitorOnStart({});
    return true;
}

} // namespace

void KestrinProgramTest::serverConnectionTakesTheServersCalls()
{
    testing::TestEnvironment env;
    FakeCallerIdServer server;
    QVERIFY(useServerConnection(env.root(), server.server.serverPort(), "s3cret-Pw7"));
    wire::RecordList oldCalls;
    oldCalls.append({"20070315143005", "20070315143105", "Line 1", "0309999", "Old Caller", "", "5551", "", "", "1", "1"});
    server.listenReply = wire::encodeMessage("accepted", oldCalls);
    const QString logFile = env.path("state/Kestrin/protocol.log");
    const QString calls = userDataFolder() + "data.db";
    {
        RunningKestrin kestrin;
        QVERIFY(kestrin.process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("Connected to 127.0.0.1"), 30000);
        QCOMPARE(server.passwords, QStringList{"s3cret-Pw7"});
        QCOMPARE(callsColumn(calls, "CallDate"), QStringList{"2007-03-15 14:30:05"});

        server.send("incomingcall", {"7", "0301234", "5551", "", "Anna", "1", ""});
        QTRY_COMPARE_WITH_TIMEOUT(calledDevices(calls), (QStringList{"Line 1", "Kestrin Server"}), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("[7] Incoming call from: Anna (0301234). Callee: 5551"), 20000);
        server.send("answered", {"7"});
        server.send("disconnect", {"7"});
        QTRY_COMPARE_WITH_TIMEOUT(callRows(calls).value(1).section('|', 3), "5551|1|1|1", 20000);

        server.client->close();
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("Kestrin Server was stopped"), 20000);
    }
    QVERIFY(!readFile(logFile).contains("s3cret-Pw7"));
    QVERIFY(userText("", "LastCall") > "20070315143005");

    // The same old call again after a restart is not stored twice.
    QVERIFY(QFile::remove(logFile));
    RunningKestrin again;
    QVERIFY(again.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("Connected to 127.0.0.1"), 30000);
    QCOMPARE(server.passwords.size(), 2);
    QCOMPARE(calledDevices(calls), (QStringList{"Line 1", "Kestrin Server"}));
}

void KestrinProgramTest::serverConnectionRefusedPasswordShowsOneBox()
{
    testing::TestEnvironment env;
    FakeCallerIdServer server;
    QVERIFY(useServerConnection(env.root(), server.server.serverPort(), "wrong-Pw7"));
    server.listenReply = wire::encodeMessage("wrongpass");
    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += kestrin.process.readAllStandardError()).contains("The Kestrin server rejected the password"),
                             30000);
    QCOMPARE(errors.count("The Kestrin server rejected the password"), 1);
    QCOMPARE(server.passwords, QStringList{"wrong-Pw7"});
    QVERIFY(!readFile(env.path("state/Kestrin/protocol.log")).contains("wrong-Pw7"));
}

// The link is lost, and the server refuses the password from then on: one attempt, one box,
// and the watched line is still heard meanwhile.
void KestrinProgramTest::refusedReconnectionEndsTheRetriesAndLinesGoOn()
{
    testing::TestEnvironment env;
    FakeCallerIdServer server;
    QVERIFY(useServerConnection(env.root(), server.server.serverPort(), "old-Pw7"));
    monitorOnStart({"Virtual Line 1"});
    server.listenReply = wire::encodeMessage("accepted");
    const QString logFile = env.path("state/Kestrin/protocol.log");
    const QString calls = userDataFolder() + "data.db";
    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("Connected to 127.0.0.1"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);

    server.listenReply = wire::encodeMessage("wrongpass");
    server.client->close();
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("Auto-Reconnect timer started"), 20000);
    QVERIFY(phone({"ring", "0", "0301234"}).startsWith("OK "));
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerID"), QStringList{"0301234"}, 20000);

    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT(
        (errors += kestrin.process.readAllStandardError()).contains("The Kestrin server rejected the password"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("Reconnecting Kestrin Server ended: the server refused the connection"),
                             20000);
    errors += kestrin.process.readAllStandardError();
    QCOMPARE(errors.count("The Kestrin server rejected the password"), 1);
    QCOMPARE(server.passwords, (QStringList{"old-Pw7", "old-Pw7"}));
    QCOMPARE(readFile(logFile).count("Trying to reconnect..."), 1);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

namespace {

const char* const instanceVariables[] = {"KESTRIN_USER_HIVE", "KESTRIN_MACHINE_HIVE", "KESTRIN_DATA_HOME",
                                         "KESTRIN_STATE_DIR", "XDG_RUNTIME_DIR"};

// The environment of a second program beside the test's own, its hives and folders under root.
QProcessEnvironment secondInstance(const QString& root)
{
    makePrivateFolder(root + "/runtime");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTRIN_USER_HIVE", root + "/user.hive");
    environment.insert("KESTRIN_MACHINE_HIVE", root + "/machine.hive");
    environment.insert("KESTRIN_DATA_HOME", root + "/data");
    environment.insert("KESTRIN_STATE_DIR", root + "/state");
    environment.insert("XDG_RUNTIME_DIR", root + "/runtime");
    return environment;
}

// While it lives, settings, folders and started tools are those of another instance.
class InstanceScope {
public:
    explicit InstanceScope(const QProcessEnvironment& instance)
    {
        for (const char* name : instanceVariables) {
            m_own.append({name, qgetenv(name)});
            qputenv(name, instance.value(name).toUtf8());
        }
        registry::reopenHives();
    }
    ~InstanceScope()
    {
        for (const auto& [name, value] : m_own)
            qputenv(name, value);
        registry::reopenHives();
    }
    Q_DISABLE_COPY(InstanceScope)

private:
    QList<QPair<const char*, QByteArray>> m_own;
};

} // namespace

// Two programs on one machine: the second hears the first one's line through its server.
void KestrinProgramTest::serverConnectionFollowsAnotherProgramsCalls()
{
    testing::TestEnvironment env;
    // The server program watches line 1 and knows Ann Lee.
    const QString contacts = env.path("contacts.db");
    QVERIFY(createPeopleTable(contacts));
    mapPeopleTable("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    monitorOnStart({"Virtual Line 1"});
    const quint16 port = enableServerOnFreePort("Kennwort-77");
    QVERIFY(port != 0);
    const QString serverLog = env.path("state/Kestrin/protocol.log");

    // The client program has hives and folders of its own and the plug-in pointed at the server.
    const QString clientRoot = env.path("client");
    const QProcessEnvironment clientEnvironment = secondInstance(clientRoot);
    QString clientCalls;
    QString clientLog;
    {
        InstanceScope asClient(clientEnvironment);
        QVERIFY(useServerConnection(clientRoot, port, "Kennwort-77"));
        SaveMachineSetting("", "InstalledVersion", "4.2.0");
        clientCalls = userDataFolder() + "data.db";
        clientLog = stateFolder() + "Kestrin/protocol.log";
    }

    RunningKestrin server;
    QVERIFY(server.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(serverLog).contains("Enabled server "), 20000);
    {
        RunningKestrin client(clientEnvironment);
        QVERIFY(client.process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readFile(clientLog).contains("Connected to 127.0.0.1"), 30000);

        const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
        QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
        const QString handle = rang.mid(3);
        QTRY_COMPARE_WITH_TIMEOUT(callRows(clientCalls), QStringList{"0301234|Ann Lee||5551|0|0|0"}, 20000);
        QCOMPARE(calledDevices(clientCalls), QStringList{"Kestrin Server"});
        QTRY_VERIFY_WITH_TIMEOUT(
            readFile(clientLog).contains("[" + handle + "] Incoming call from: Ann Lee (0301234). Callee: 5551"), 20000);

        QVERIFY(phone({"answer", handle}).startsWith("OK"));
        QVERIFY(phone({"hangup", handle}).startsWith("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(callRows(clientCalls), QStringList{"0301234|Ann Lee||5551|1|1|1"}, 20000);

        // The server program ends without a word to its clients.
        server.process.kill();
        QVERIFY(server.process.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(readFile(clientLog).contains("Kestrin Server was stopped"), 20000);
        QCOMPARE(client.process.state(), QProcess::Running);
    }
    QVERIFY(readFile(serverLog).contains("Client connected: "));
    QVERIFY(!readFile(serverLog).contains("Kennwort-77"));
    // Each start writes its log afresh.
    QVERIFY(QFile::remove(serverLog));
    server.process.start(testing::TestEnvironment::binary("Kestrin"), {});
    QVERIFY(server.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(serverLog).contains("Enabled server "), 20000);

    // A wrong password: one box on the client, no password in the server's log.
    {
        InstanceScope asClient(clientEnvironment);
        SaveUserSetting("ConnectionPlugins\\KestConnectionTapiServer.Connection", "Password", "Falsch-88", true);
    }
    QVERIFY(QFile::remove(clientLog));
    RunningKestrin refused(clientEnvironment);
    QVERIFY(refused.process.waitForStarted());
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT(
        (errors += refused.process.readAllStandardError()).contains("The Kestrin server rejected the password"), 30000);
    QCOMPARE(errors.count("The Kestrin server rejected the password"), 1);
    QVERIFY(!readFile(clientLog).contains("Connected to 127.0.0.1"));
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(serverLog).contains("Wrong password from: 127.0.0.1"),
                              qPrintable(readFile(serverLog)), 20000);
    const QString log = readFile(serverLog);
    QVERIFY(!log.contains("Kennwort-77"));
    QVERIFY(!log.contains("Falsch-88"));
    QCOMPARE(server.process.state(), QProcess::Running);
}

// The caller-ID server of a monitoring program, spoken to over loopback as a client would.
void KestrinProgramTest::serverPushesCallsToItsClients()
{
    testing::TestEnvironment env;
    const QString contacts = env.path("contacts.db");
    QVERIFY(createPeopleTable(contacts));
    mapPeopleTable("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    monitorOnStart({"Virtual Line 1"});
    const quint16 port = enableServerOnFreePort("Kennwort-77");
    QVERIFY(port != 0);

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    const auto connectProbe = [port](QTcpSocket& probe) {
        for (int attempt = 0; attempt < 200 && probe.state() != QAbstractSocket::ConnectedState; ++attempt) {
            probe.abort();
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (!probe.waitForConnected(100))
                QTest::qWait(100);
        }
        return probe.state() == QAbstractSocket::ConnectedState;
    };
    const auto readUntil = [](QTcpSocket& probe, QByteArray& received, const QByteArray& wanted) {
        for (int round = 0; round < 200 && !received.contains(wanted); ++round) {
            if (probe.bytesAvailable() > 0 || probe.waitForReadyRead(100))
                received += probe.readAll();
        }
        return received.contains(wanted);
    };
    const auto closedByServer = [](QTcpSocket& probe) {
        for (int round = 0; round < 200 && probe.state() == QAbstractSocket::ConnectedState; ++round) {
            probe.waitForReadyRead(100);
            probe.readAll();
        }
        return probe.state() != QAbstractSocket::ConnectedState;
    };

    QTcpSocket client;
    QVERIFY(connectProbe(client));
    QByteArray received;
    QVERIFY(readUntil(client, received, QByteArray("connect\0", 8)));
    QCOMPARE(received, QByteArray("connect\0", 8));
    client.write(QByteArray("listen\r\n\r\nKennwort-77\r\ntester\r\n\r\n4.2.0") + '\0');
    QVERIFY(readUntil(client, received, QByteArray("accepted\r\n\0", 11)));
    QCOMPARE(received, QByteArray("connect\0accepted\r\n\0", 19));

    // A wrong password, a flood without NUL and a request before "listen" are closed.
    QTcpSocket guesser;
    QVERIFY(connectProbe(guesser));
    guesser.write(QByteArray("listen\r\n\r\nRateMal-123\r\nother\r\n\r\n4.2.0") + '\0');
    QByteArray refused;
    QVERIFY(readUntil(guesser, refused, QByteArray("wrongpass\0", 10)));
    QVERIFY(closedByServer(guesser));
    QTcpSocket flood;
    QVERIFY(connectProbe(flood));
    flood.write(QByteArray(100 * 1024, 'x'));
    QVERIFY(closedByServer(flood));
    QTcpSocket early;
    QVERIFY(connectProbe(early));
    early.write(QByteArray("startcall\r\n500\r\n0309999\0", 24));
    QVERIFY(closedByServer(early));

    // The logged-in client hears of the call from beginning to end.
    const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    const QByteArray handle = rang.mid(3).toUtf8();
    QVERIFY(readUntil(client, received, "incomingcall\r\n" + handle + "\r\n"));
    const QByteArray call = received.mid(received.indexOf("incomingcall"));
    const QList<QByteArray> fields = call.left(call.indexOf('\0')).split('\n');
    QVERIFY(fields.size() >= 6);
    QCOMPARE(fields.at(1).trimmed(), handle);
    QCOMPARE(fields.at(5).trimmed(), QByteArray("Ann Lee"));
    QVERIFY(phone({"answer", rang.mid(3)}).startsWith("OK"));
    QVERIFY(readUntil(client, received, "answered\r\n" + handle + '\0'));
    QVERIFY(phone({"hangup", rang.mid(3)}).startsWith("OK"));
    QVERIFY(readUntil(client, received, "disconnect\r\n" + handle + '\0'));

    const QString log = readFile(env.path("state/Kestrin/protocol.log"));
    QVERIFY2(log.contains("Wrong password from: 127.0.0.1"), qPrintable(log));
    QVERIFY(!log.contains("RateMal-123"));
    QVERIFY(!log.contains("Kennwort-77"));
    QVERIFY(log.contains("Client 127.0.0.1 sent no message of the protocol, disconnecting"));
    QVERIFY(log.contains("Client 127.0.0.1 sent \"startcall\" before logging in, disconnecting"));
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void KestrinProgramTest::serverPortThatCannotListenFailsTheStart_data()
{
    QTest::addColumn<bool>("portInUse");
    QTest::newRow("no number") << false;
    QTest::newRow("in use") << true;
}

void KestrinProgramTest::serverPortThatCannotListenFailsTheStart()
{
    QFETCH(bool, portInUse);
    testing::TestEnvironment env;
    monitorOnStart({"Virtual Line 1"});
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    const QString port = portInUse ? QString::number(holder.serverPort()) : QString("abc");
    SaveUserSetting("Options\\Server", "Enabled", "1");
    SaveUserSetting("Options\\Server", "Port", port);

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    QString errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += QString::fromUtf8(kestrin.process.readAllStandardError())).contains(port), 20000);
    QVERIFY2(errors.contains(portInUse ? "The server cannot listen on port " : "The server port must be a number"),
             qPrintable(errors));
    // The start was undone: the line it opened is closed again.
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineClose").isEmpty(), 20000);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(KestrinProgramTest)
#include "tst_kestrinprogram.moc"
