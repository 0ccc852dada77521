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

} // namespace

// The real program, started as a user would start it.
class KestrinProgramTest : public QObject {
    Q_OBJECT

private slots:
    void secondStartIsRefusedWhileTheFirstRuns();
    void newUserStartsOnTheDefaults();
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

QTEST_GUILESS_MAIN(KestrinProgramTest)
#include "tst_kestrinprogram.moc"
