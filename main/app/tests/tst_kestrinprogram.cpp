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

} // namespace

// The real program, started as a user would start it.
class KestrinProgramTest : public QObject {
    Q_OBJECT

private slots:
    void secondStartIsRefusedWhileTheFirstRuns();
    void newUserStartsOnTheDefaults();
    void ringingWatchedLineFillsTheCallsRow_data();
    void ringingWatchedLineFillsTheCallsRow();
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
    environment.insert("KESTRIN_PHONE_CONTROL", "1");

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(testing::TestEnvironment::binary("Kestrin"), {});
    QVERIFY(program.waitForStarted());

    const QString database = home + "/.local/share/kestrin/data.db";
    QTRY_VERIFY_WITH_TIMEOUT(tablesOf(database).contains("Calls"), 20000);

    // Both virtual lines are asked for, and none is opened while nothing is monitored.
    QStringList journal;
    QTRY_VERIFY_WITH_TIMEOUT(!(journal = telephonyJournal(env.path("runtime"))).isEmpty(), 20000);
    QVERIFY2(journal.contains("TapiLineInitEx(callback,\"Kestrin\")"), qPrintable(journal.join(" ")));
    QVERIFY2(journal.contains("getDeviceName(0)") && journal.contains("getDeviceName(1)"), qPrintable(journal.join(" ")));
    QVERIFY(journal.filter("TapiLineOpen").isEmpty());
    QCOMPARE(program.state(), QProcess::Running);

    program.kill();
    program.waitForFinished();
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
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "contacts");
        db.setDatabaseName(contacts);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("CREATE TABLE People (ID INTEGER, First TEXT, Last TEXT, Phone TEXT)"));
        QVERIFY(query.exec("INSERT INTO People VALUES (7, 'Ann', 'Lee', '0301234')"));
    }
    QSqlDatabase::removeDatabase("contacts");
    for (const auto& [name, value] : QList<QPair<QString, QString>>{
             {"ConnectString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts},
             {"DBTable", "People"},
             {"PrimKey", "ID"},
             {"FirstName", "First"},
             {"LastName", "Last"},
             {"Number1", "Phone"}})
        SaveUserSetting("Data", name, value);
    SaveUserSetting("Options", "DataSource", "1");
    SaveUserSetting("Options", "ConnectOnStart", "1");
    SaveUserSetting("Options\\Devices\\Virtual Line 1", "Monitor", "1");
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
    SaveMachineSetting("", "Debug", "1");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTRIN_PHONE_CONTROL", "1");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(testing::TestEnvironment::binary("Kestrin"), {});
    QVERIFY(program.waitForStarted());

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
    QCOMPARE(program.state(), QProcess::Running);

    program.kill();
    program.waitForFinished();
}

QTEST_GUILESS_MAIN(KestrinProgramTest)
#include "tst_kestrinprogram.moc"
