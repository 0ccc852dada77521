#include "common/Paths.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"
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
    void refusedLineIsReportedWhileTheOthersListen();
    void connectionNamingALibraryFileLoadsNothing();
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

QTEST_GUILESS_MAIN(KestrinProgramTest)
#include "tst_kestrinprogram.moc"
