#include "common/Paths.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"
#include "common/testsupport/PrivateDBus.h"
#include "common/testsupport/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace kestrin;

namespace {

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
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

// The Calls rows of a database file: CallerID|CallerName|CallerGUID|CalledID|Answered|CallEnd set|CallDuration set.
QStringList callRows(const QString& file)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "calls");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery query(db);
            query.exec("SELECT CallerID, CallerName, CallerGUID, CalledID, Answered, CallEnd, CallDuration FROM Calls "
                       "ORDER BY CallID");
            while (query.next())
                rows << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                    query.value(3).toString(), QString::number(query.value(4).toBool()),
                                    QString::number(!query.value(5).isNull()),
                                    QString::number(!query.value(6).isNull())}
                            .join('|');
        }
    }
    QSqlDatabase::removeDatabase("calls");
    return rows;
}

// The values of one column of Calls, in row order.
QStringList callsColumn(const QString& file, const QString& column)
{
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "column");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        QSqlQuery query(db);
        if (db.open() && query.exec("SELECT " + column + " FROM Calls ORDER BY CallID")) {
            while (query.next())
                values << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase("column");
    return values;
}

// Runs a tool of the build with arguments; its exit code, -1 when it did not end.
int runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(testing::TestEnvironment::binary(tool), arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// CalledDevice of every Calls row of a database file.
QStringList calledDevices(const QString& file)
{
    QStringList devices;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "devices");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        QSqlQuery query(db);
        if (db.open() && query.exec("SELECT CalledDevice FROM Calls ORDER BY CallID"))
            while (query.next())
                devices << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase("devices");
    return devices;
}

// Runs kestrin-phone against the running program; its output, trimmed.
QString phone(const QStringList& arguments)
{
    QProcess tool;
    tool.start(testing::TestEnvironment::binary("kestrin-phone"), arguments);
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return "failed: " + QString::fromUtf8(tool.readAllStandardError());
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Settings of a user who monitors the named virtual lines from the start, with logging on.
void monitorOnStart(const QStringList& lines)
{
    for (const QString& line : lines)
        SaveUserSetting("Options\\Devices\\" + line, "Monitor", "1");
    SaveUserSetting("Options", "ConnectOnStart", "1");
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
    SaveMachineSetting("", "Debug", "1");
}

// A contacts file whose table People knows Ann Lee (key 7) at 0301234.
bool createPeopleTable(const QString& file)
{
    bool created = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "people");
        db.setDatabaseName(file);
        QSqlQuery query(db);
        created = db.open() && query.exec("CREATE TABLE People (ID INTEGER, First TEXT, Last TEXT, Phone TEXT)") &&
                  query.exec("INSERT INTO People VALUES (7, 'Ann', 'Lee', '0301234')");
    }
    QSqlDatabase::removeDatabase("people");
    return created;
}

// The contact source maps People of the given connection.
void mapPeopleTable(const QString& connectString)
{
    for (const auto& [name, value] : QList<QPair<QString, QString>>{{"ConnectString", connectString},
                                                                   {"DBTable", "People"},
                                                                   {"PrimKey", "ID"},
                                                                   {"FirstName", "First"},
                                                                   {"LastName", "Last"},
                                                                   {"Number1", "Phone"}})
        SaveUserSetting("Data", name, value);
    SaveUserSetting("Options", "DataSource", "1");
}

// The real program with its phone control on, ended when the test ends.
struct RunningKestrin {
    explicit RunningKestrin(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        environment.insert("KESTRIN_PHONE_CONTROL", "1");
        process.setProcessEnvironment(environment);
        process.start(testing::TestEnvironment::binary("Kestrin"), {});
    }
    ~RunningKestrin()
    {
        process.kill();
        process.waitForFinished();
    }

    QProcess process;
};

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
    void callAnsweredOnItsSecondLineLeavesOneRow();
    void dialledCallWritesAnOutgoingRow();
    void refusedLineIsReportedWhileTheOthersListen();
    void connectionNamingALibraryFileLoadsNothing();
    void pluginReportsACallThroughItsConnection();
    void terminationSignalStopsMonitoringQuietly();
    void standbyAndResumeFollowLogind();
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

    const QString log = readFile(env.path("state/Kestrin/protocol.log"));
    QVERIFY2(log.contains("[" + handle + "] Incoming call from: "), qPrintable(log));
    QVERIFY2(log.contains("[" + handle + "] Disconnected call from "), qPrintable(log));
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
    const QString log = readFile(env.path("state/Kestrin/protocol.log"));
    QVERIFY2(log.contains("[" + secondHandle + "] Ignoring call: already in queue ([" + first.mid(3) + "]"),
             qPrintable(log));
    QVERIFY2(log.contains("[" + first.mid(3) + "] Disconnected call from 0309999"), qPrintable(log));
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
    QTRY_VERIFY_WITH_TIMEOUT(readFile(env.path("state/Kestrin/protocol.log")).contains("Unable to open database: " + refusal), 20000);
    const QString log = readFile(env.path("state/Kestrin/protocol.log"));
    QVERIFY2(log.count(refusal) >= 2, qPrintable(log));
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

// The system ends a monitoring program (log-off, shutdown, kill -TERM).
void KestrinProgramTest::terminationSignalStopsMonitoringQuietly()
{
    testing::TestEnvironment env;
    QProcess regsvr;
    regsvr.start(testing::TestEnvironment::binary("kestrin-regsvr"),
                 {"-s", QCoreApplication::applicationDirPath() + "/modules/KestTest.so"});
    QVERIFY(regsvr.waitForFinished(20000));
    QVERIFY2(regsvr.exitCode() == 0, regsvr.readAllStandardError().constData());
    SaveUserSetting("ConnectionPlugins\\KestTest.Connection", "Name", "Test line");
    SaveUserSetting("ConnectionPlugins\\KestTest.Connection", "Enabled", "1");
    monitorOnStart({"Virtual Line 1"});
    // No system bus: standby goes unwatched and the start goes on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + env.path("no-system-bus"));
    RunningKestrin kestrin(environment);
    QVERIFY(kestrin.process.waitForStarted());
    const QString logFile = env.path("state/Kestrin/protocol.log");
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("KestTest.Connection: Connect()"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);
    const auto userHive = [&env] {
        QFile hive(env.path("user.hive"));
        return hive.open(QIODevice::ReadOnly) ? hive.readAll() : QByteArray();
    };
    const QByteArray hiveWhileRunning = userHive();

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
    log = readFile(logFile);
    QVERIFY2(log.contains("KestTest.Notification: CallAnswered(7)"), qPrintable(log));
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(KestrinProgramTest)
#include "tst_kestrinprogram.moc"
