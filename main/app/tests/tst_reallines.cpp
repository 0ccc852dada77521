/*
 * Runs the real program against simulated telephony hardware and checks what it stores. A fake
 * caller-ID modem on a pseudo-terminal and a local TCP listener acting as a router's call monitor
 * feed calls in. Machine-hive keys imported through kestrin-reg tell the program where those
 * devices are, and user settings choose which lines it watches. Each test starts the program,
 * waits until it has reached the device, sends call traffic, then checks the rows in the user's
 * data.db, the protocol log or standard error, and that the program is still running.
 */
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/testsupport/ListenPort.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/app/tests/ProgramTesting.h"
#include "platform/telephony/tests/FakeModem.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace kestrin;
using testing::callRows;
using testing::createPeopleTable;
using testing::FakeModem;
using testing::mapPeopleTable;
using testing::monitorOnStart;
using testing::phone;
using testing::readFile;
using testing::runTool;
using testing::RunningKestrin;

namespace {

// Imports a .reg file holding one machine-hive key with the given values, as the README's
// examples are imported.
bool importMachineKey(const QString& file, const QString& key, const QList<QPair<QString, QString>>& values)
{
    // The text is the header line, a blank line, the key's section and one quoted name=value line
    // per value; for example {"RingGap", "3"} becomes "RingGap"="3" under
    // [HKEY_LOCAL_MACHINE\Software\Telephony\Modems\USB].
    QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\" + key.toUtf8() + "]\n";
    for (const auto& [name, value] : values)
        text += "\"" + name.toUtf8() + "\"=\"" + value.toUtf8() + "\"\n";
    QFile reg(file);
    // The chain stops at the first failure, so a failed open or short write returns false without
    // running the tool; the comma expression closes the file before the tool reads it and yields
    // true to go on.
    return reg.open(QIODevice::WriteOnly) && reg.write(text) == text.size() && (reg.close(), true)
           && runTool("kestrin-reg", {"import", file}) == 0;
}

// A user whose contacts know Ann Lee at 0301234 and who watches the named line from the start.
void annLeeWatching(testing::TestEnvironment& env, const QString& line)
{
    const QString contacts = env.path("contacts.db");
    // On failure QVERIFY returns from this helper only; the test is marked failed but its caller
    // carries on.
    QVERIFY(createPeopleTable(contacts));
    mapPeopleTable("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    monitorOnStart({line});
}

// Rows whose caller number is NULL, the one form of "no number".
int withheldRows(const QString& file)
{
    // -1 stands for a database that would not open or a query that failed, kept apart from a real
    // count of 0.
    int rows = -1;
    {
        // The inner scope destroys the connection and query before removeDatabase, which otherwise
        // warns that the connection is still in use; the fixed name lets later calls reuse the
        // slot.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "withheld");
        db.setDatabaseName(file);
        // Read-only, so counting leaves untouched the file the running program writes to.
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec("SELECT COUNT(*) FROM Calls WHERE CallerID IS NULL") && query.next())
                rows = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase("withheld");
    return rows;
}

// The commands the program sends once it has opened the modem, in this order; waiting for them
// shows the modem is ready for call data.
const QByteArrayList ModemInit{"ATZ", "AT+VCID=1"};
const QString ModemLine = "Modem (usb-modem)";
const QString CallEnded = "Disconnected call from Ann Lee";

} // namespace

// The real program on real lines: a caller-ID modem played on a pseudo-terminal, a router's
// call monitor played by a local listener.
class RealLinesTest : public QObject {
    Q_OBJECT
private slots:
    void modemCallIsStored_data();
    void modemCallIsStored();
    void modemAbsentAtStartThenUnpluggedMidCall();
    void modemTheUserMayNotOpenIsReportedWhileTheOthersListen();
    void routerCallIsStored();
};

void RealLinesTest::modemCallIsStored_data()
{
    // Two rows: the caller-ID block arrives before the first RING or after it.
    QTest::addColumn<bool>("blockFirst");
    QTest::newRow("caller ID before the first RING") << true;
    QTest::newRow("caller ID after the first RING") << false;
}

void RealLinesTest::modemCallIsStored()
{
    QFETCH(bool, blockFirst);
    testing::TestEnvironment env;
    FakeModem modem(env.path("usb-modem"));
    modem.plug();
    QVERIFY(importMachineKey(env.path("modem.reg"), "Software\\Telephony\\Modems\\USB",
                             {{"Device", env.path("usb-modem")}, {"OwnNumber", "5551"}, {"RingGap", "3"}}));
    annLeeWatching(env, ModemLine);

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(modem.commands, ModemInit, 20000);

    const QByteArray block = "NMBR = 0301234\r\n\r\n";
    if (blockFirst) {
        modem.send(block + "RING\r\n");
    } else {
        modem.send("RING\r\n");
        // The pause lets the program take the RING alone before the number follows, so the row
        // must still get the number.
        QTest::qWait(300);
        modem.send(block);
    }
    const QString calls = userDataFolder() + "data.db";
    // The contact is found from the number: 0301234 yields Ann Lee with id 7.
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0301234|Ann Lee|7|5551|0|0|0"}, 20000);
    // No more RINGs: the call ends after the gap, unanswered (an unanswered row keeps no end).
    QTRY_VERIFY_WITH_TIMEOUT(readFile(env.path("state/Kestrin/protocol.log")).contains(CallEnded), 20000);
    // Ending the unanswered call leaves the row as it was.
    QCOMPARE(callRows(calls), QStringList{"0301234|Ann Lee|7|5551|0|0|0"});
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void RealLinesTest::modemAbsentAtStartThenUnpluggedMidCall()
{
    testing::TestEnvironment env;
    const QString device = env.path("usb-modem");
    FakeModem modem(device);
    QVERIFY(importMachineKey(env.path("modem.reg"), "Software\\Telephony\\Modems\\USB",
                             {{"Device", device}, {"OwnNumber", "5551"}}));
    annLeeWatching(env, ModemLine);

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    const QString logFile = env.path("state/Kestrin/protocol.log");
    // The device does not exist yet; the program must wait for it rather than fail.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains(ModemLine + ": waiting for " + device), 20000);

    modem.plug();
    QTRY_COMPARE_WITH_TIMEOUT(modem.commands, ModemInit, 20000);
    modem.send("NMBR=0301234\r\n\r\nRING\r\n");
    const QString calls = userDataFolder() + "data.db";
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0301234|Ann Lee|7|5551|0|0|0"}, 20000);

    // Unplugging during the call must end the call and report the device gone, without ending the
    // program.
    modem.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains(CallEnded), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains(ModemLine + ": " + device + " gone"), 20000);

    modem.plug();
    QTRY_COMPARE_WITH_TIMEOUT(modem.commands, ModemInit, 20000);
    modem.send("RING\r\n");
    // The replugged modem is opened again, and a RING with no number still adds a second row.
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls).size(), 2, 20000);
    const QString log = readFile(logFile);
    // Only the start logs waiting; the first plug and the replug each log the device as there,
    // hence 1 and 2.
    QCOMPARE(log.count(ModemLine + ": waiting for"), 1);
    QCOMPARE(log.count(ModemLine + ": " + device + " is there"), 2);
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void RealLinesTest::modemTheUserMayNotOpenIsReportedWhileTheOthersListen()
{
    // Root opens any file: the program runs without the right to pass over file modes.
    const QString launcher = QStandardPaths::findExecutable("setpriv");
    if (launcher.isEmpty())
        QSKIP("setpriv not installed");
    testing::TestEnvironment env;
    const QString device = env.path("usb-modem");
    FakeModem modem(device);
    modem.plug();
    // Empty permissions give mode 0000, matching the mode the report names.
    QVERIFY(QFile::setPermissions(device, {}));
    const QFileInfo deviceFile(device);
    QVERIFY(importMachineKey(env.path("modem.reg"), "Software\\Telephony\\Modems\\USB", {{"Device", device}}));
    monitorOnStart({"Virtual Line 1", ModemLine});

    // setpriv clears the inheritable and bounding capability sets, so even as root the program
    // cannot override the file's mode.
    RunningKestrin kestrin(QProcessEnvironment::systemEnvironment(),
                           {launcher, "--inh-caps=-all", "--bounding-set=-all", "--"});
    QVERIFY(kestrin.process.waitForStarted());
    // No group may open it: joining one would not help.
    const QString report = "Unable to open TAPI Device " + ModemLine + " (ID: 2): no access to " + device
                           + " (owner \"" + deviceFile.owner() + "\", group \"" + deviceFile.group()
                           + "\", mode 0000); its permissions must change";
    // readAllStandardError drains what it returns, so each poll appends to errors; the text is
    // neither lost between retries nor counted twice later.
    QString errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += QString::fromUtf8(kestrin.process.readAllStandardError())).contains(report),
                             20000);

    // The virtual line listens.
    const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    // No contacts exist in this test, so the name and contact id stay empty.
    QTRY_COMPARE_WITH_TIMEOUT(callRows(userDataFolder() + "data.db"), QStringList{"0301234|||5551|0|0|0"}, 20000);
    errors += QString::fromUtf8(kestrin.process.readAllStandardError());
    QCOMPARE(errors.count(report), 1);
    QVERIFY(!errors.contains("join the group"));
    // The modem never received a command, as the program never opened it.
    QVERIFY(modem.commands.isEmpty());
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void RealLinesTest::routerCallIsStored()
{
    testing::TestEnvironment env;
    QTcpServer router;
    QVERIFY(router.listen(QHostAddress::LocalHost));
    QPointer<QTcpSocket> monitor;
    // The lambda keeps the newest connection; the QPointer turns null if that socket is deleted.
    connect(&router, &QTcpServer::newConnection, [&] { monitor = router.nextPendingConnection(); });
    QVERIFY(importMachineKey(env.path("router.reg"), "Software\\Telephony\\Routers\\Home",
                             {{"Host", "127.0.0.1"}, {"Port", QString::number(router.serverPort())}}));
    annLeeWatching(env, "Router call monitor (127.0.0.1)");
    // Rules that give a number back as it was; they make up none for a withheld caller.
    SaveUserSetting("Options\\Devices\\Router call monitor (127.0.0.1)", "CutIncoming", "0");
    SaveUserSetting("Options\\Devices\\Router call monitor (127.0.0.1)", "PrependIncoming", "0");

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(monitor, 20000);
    const QString calls = userDataFolder() + "data.db";
    monitor->write("15.12.26 10:00:00;RING;0;0301234;5551;SIP0;\n");
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0301234|Ann Lee|7|5551|0|0|0"}, 20000);
    monitor->write("15.12.26 10:00:05;CONNECT;0;10;0301234;\r\n15.12.26 10:01:05;DISCONNECT;0;60;\r\n");
    // After CONNECT and DISCONNECT the last three fields turn from 0 to 1.
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls), QStringList{"0301234|Ann Lee|7|5551|1|1|1"}, 20000);

    // A withheld caller has no number: NULL, as on every other line.
    monitor->write("15.12.26 10:02:00;RING;1;;5551;SIP0;\n");
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls).size(), 2, 20000);
    // The empty caller field is stored as NULL, not as an empty string.
    QCOMPARE(withheldRows(calls), 1);
    QCOMPARE(kestrin.process.state(), QProcess::Running);

    // A second router on the host, whose key sorts first: Home's line keeps its tick and rules
    // under the name that carries its port, and says so once.
    kestrin.process.kill();
    QVERIFY(kestrin.process.waitForFinished());
    QVERIFY(importMachineKey(env.path("attic.reg"), "Software\\Telephony\\Routers\\Attic",
                             {{"Host", "127.0.0.1"}, {"Port", QString::number(testing::unusedListenPort())}}));
    const QString log = env.path("state/Kestrin/protocol.log");
    // Removing the log makes the rename message checked below come from this start only.
    QFile::remove(log);
    // Reset so the wait below sees the new connection, not the one from the first run.
    monitor = nullptr;
    kestrin.process.start(testing::TestEnvironment::binary("Kestrin"), {});
    QVERIFY(kestrin.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(monitor, 20000);
    // With two routers on one host, Home's line name carries its port.
    const QString home = QStringLiteral("Router call monitor (127.0.0.1:%1)").arg(router.serverPort());
    QVERIFY2(readFile(log).contains("The options of line Router call monitor (127.0.0.1) are now those of line " + home),
             qPrintable(readFile(log)));
    // The settings saved under the old name, the Monitor tick and PrependIncoming, now sit under
    // the new one.
    QCOMPARE(userText("Options\\Devices\\" + home, "Monitor"), QString("1"));
    QCOMPARE(userText("Options\\Devices\\" + home, "PrependIncoming"), QString("0"));
    monitor->write("15.12.26 10:03:00;RING;2;0301234;5551;SIP0;\n");
    QTRY_COMPARE_WITH_TIMEOUT(callRows(calls).size(), 3, 20000);
    // The renamed line still looks up Ann Lee for the third call.
    QCOMPARE(callRows(calls).last(), QString("0301234|Ann Lee|7|5551|0|0|0"));
}

QTEST_MAIN(RealLinesTest)
#include "tst_reallines.moc"
