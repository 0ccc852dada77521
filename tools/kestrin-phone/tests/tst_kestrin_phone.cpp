#include "common/SingleInstance.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/telephony/PhoneControlServer.h"
#include "platform/telephony/VirtualPhoneControl.h"

#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace kestrin::telephony;

namespace {

// A private world and a provider whose line 0 is open.
struct Fixture {
    kestrin::testing::TestEnvironment env;
    VirtualTapiProvider provider;
    VirtualPhoneControl control{provider};
    // Filled by the provider callback in arrival order; tests compare whole sequences of it.
    QList<TapiEvent> events;

    Fixture()
    {
        qint32 lines = 0;
        // The line count comes back through the reference. Every event the provider raises is
        // appended to events.
        provider.TapiLineInitEx([this](const TapiEvent& e) { events.append(e); }, lines, "Kestrin");
        provider.TapiLineOpen(0, MediaModeInteractiveVoice, PrivilegeOwnerAndMonitor, 27, 0);
    }
    // Clears the switch so the next test's server starts only if that test asks for it.
    ~Fixture() { qunsetenv(PhoneControlServer::SwitchVariable); }
    static QString runtimeFolder() { return qEnvironmentVariable("XDG_RUNTIME_DIR"); }
    std::unique_ptr<PhoneControlServer> start(QString* error = nullptr)
    {
        // startIfEnabled returns no server unless this variable is set, as controlOffMeansNoSocket
        // shows by calling it directly.
        qputenv(PhoneControlServer::SwitchVariable, "1");
        return PhoneControlServer::startIfEnabled(control, runtimeFolder(), error);
    }
};

struct Run {
    // Stays -1 when the tool does not finish within 10 s. A hung run then fails every comparison
    // instead of blocking the test.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool while this process's event loop keeps serving the socket.
Run phone(const QStringList& arguments)
{
    QProcess process;
    // QSignalSpy::wait runs the event loop, so the in-process server keeps answering the child
    // while the test waits.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(kestrin::testing::TestEnvironment::binary("kestrin-phone"), arguments);
    if (!finished.wait(10000))
        return {};
    // Trimming drops the trailing newline, so single-line outputs compare exactly.
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

// Reduces events to their call states, keeping arrival order.
QList<qint32> states(const QList<TapiEvent>& events)
{
    QList<qint32> result;
    for (const TapiEvent& e : events)
        result.append(e.callState);
    return result;
}

} // namespace

class TestKestrinPhone : public QObject {
    Q_OBJECT
private slots:
    // Without the switch variable no server starts and no socket file appears. The tool then says
    // "not running" until the test itself holds the instance lock, after which it names the
    // variable instead.
    void controlOffMeansNoSocket()
    {
        Fixture fixture;
        QVERIFY(!PhoneControlServer::startIfEnabled(fixture.control, Fixture::runtimeFolder()));
        QVERIFY(!QFile::exists(PhoneControlServer::socketPath(Fixture::runtimeFolder())));
        const Run notRunning = phone({"lines"});
        QCOMPARE(notRunning.exitCode, 1);
        QCOMPARE(notRunning.err, QString("kestrin-phone: Kestrin is not running."));
        // The program runs (it holds the instance lock) but without phone control.
        QCOMPARE(kestrin::acquireSingleInstanceLock(), kestrin::InstanceLock::Acquired);
        const Run controlOff = phone({"lines"});
        QCOMPARE(controlOff.exitCode, 1);
        QVERIFY2(controlOff.err.contains("KESTRIN_PHONE_CONTROL=1"), qPrintable(controlOff.err));
    }

    void ringArrivesAsOfferingAndHangUpAsDisconnectedThenIdle()
    {
        Fixture fixture;
        auto server = fixture.start();
        QVERIFY(server);
        // The caller name has spaces and quotes, so it checks that quoteWord on the tool side and
        // the server's parsing restore it exactly.
        const Run ring = phone({"ring", "0", "0301234", "--name", "Jane \"JD\" Doe"});
        QVERIFY2(ring.exitCode == 0, qPrintable(ring.err));
        QVERIFY(ring.out.startsWith("OK "));
        // The ring answer is "OK " followed by the new call's handle.
        const qint32 handle = ring.out.mid(3).toInt();
        // The answer comes once the program has the events the command caused.
        QCOMPARE(fixture.events.size(), 1);
        QCOMPARE(fixture.events[0].callState, qint32(CallStateOffering));
        QCOMPARE(fixture.events[0].handle, handle);
        QCOMPARE(fixture.provider.getCallRelevantInfos(0, fixture.events[0].callRef, ItemCallerName),
                 QString("Jane \"JD\" Doe"));

        QCOMPARE(phone({"hangup", QString::number(handle)}).exitCode, 0);
        // One hang-up of a ringing call yields two events, Disconnected and then Idle, after the
        // Offering.
        QCOMPARE(states(fixture.events), (QList<qint32>{CallStateOffering, CallStateDisconnected, CallStateIdle}));
        const Run calls = phone({"calls"});
        QCOMPARE(calls.exitCode, 0);
        QCOMPARE(calls.out, QString()); // one line per call, and there is none left
    }

    void helpAndUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Help exits 0 with the usage on stdout. No arguments exits 2 with the usage on stderr.
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("no arguments") << QStringList{} << 2;
    }

    // Neither needs a running program.
    void helpAndUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        kestrin::testing::TestEnvironment env;
        const Run run = phone(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // The stream that must hold the usage depends on the exit code; the other stream must be
        // empty.
        QVERIFY2((exitCode == 0 ? run.out : run.err).startsWith("usage: kestrin-phone"), qPrintable(run.out + run.err));
        QCOMPARE((exitCode == 0 ? run.err : run.out), QString());
    }

    void malformedCommandsAreRefusedAndInjectNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // The first seven rows are caught by the tool before connecting and exit 2. The last two
        // reach the server and exit 1.
        QTest::newRow("line not a number") << QStringList{"ring", "zero", "0301234"} << 2 << "line must be a number";
        QTest::newRow("missing caller") << QStringList{"ring", "0"} << 2 << "ring takes 2 argument(s), not 1";
        QTest::newRow("unknown option") << QStringList{"ring", "0", "0301234", "--loud"} << 2
                                        << "unknown option --loud";
        QTest::newRow("unknown command") << QStringList{"explode", "0"} << 2 << "unknown command explode";
        QTest::newRow("negative handle") << QStringList{"answer", "-5"} << 2 << "handle must be a number";
        QTest::newRow("control character") << QStringList{"ring", "0", "030\x01"} << 2
                                           << "caller holds control characters";
        // 200 characters exceed the 128-character limit named in the message.
        QTest::newRow("over-long text") << QStringList{"ring", "0", QString(200, '1')} << 2
                                        << "caller is longer than 128 characters";
        // The expected period is the one the tool appends to the server's reason.
        QTest::newRow("unknown line") << QStringList{"ring", "9", "0301234"} << 1 << "there is no line 9.";
        QTest::newRow("unknown call") << QStringList{"hangup", "12345"} << 1 << "there is no call 12345.";
    }

    // A usage error shows the usage; a refusal says why in a sentence, not in protocol words.
    void malformedCommandsAreRefusedAndInjectNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        Fixture fixture;
        auto server = fixture.start();
        QVERIFY(server);
        const Run run = phone(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // Checks a prefix, because a usage error continues with the usage text.
        QVERIFY2(run.err.startsWith("kestrin-phone: " + message), qPrintable(run.err));
        QCOMPARE(run.err.contains("usage: kestrin-phone"), exitCode == 2);
        QVERIFY2(!run.err.contains("ERR"), qPrintable(run.err));
        // Whether refused locally or by the server, no call may exist and no event may wait.
        QVERIFY(fixture.control.calls().isEmpty());
        QCOMPARE(fixture.control.pendingEvents(), 0);
    }

    void refusalsNameTheCallAndItsState()
    {
        Fixture fixture;
        auto server = fixture.start();
        QVERIFY(server);
        // The handle is whatever follows "OK " in the ring's output.
        const QString handle = phone({"ring", "0", "0301234"}).out.mid(3);
        QCOMPARE(phone({"answer", handle}).exitCode, 0);
        const Run again = phone({"answer", handle});
        QCOMPARE(again.exitCode, 1);
        // The call is already connected, so a second answer is refused, and the sentence names
        // both the handle and the state.
        QCOMPARE(again.err, "kestrin-phone: call " + handle + " cannot be answered in state connected.");
        // A rung call came in rather than being dialled, so busy is refused for it.
        QCOMPARE(phone({"busy", handle}).err,
                 "kestrin-phone: call " + handle + " was not dialled: only a dialled call can be made busy.");
    }

    void linesShowTheirIdNextToTheirName()
    {
        Fixture fixture;
        auto server = fixture.start();
        QVERIFY(server);
        const Run lines = phone({"lines"});
        QCOMPARE(lines.exitCode, 0);
        const QStringList entries = lines.out.split(u'\n');
        // One output line per line object, two lines in all for this provider.
        QCOMPARE(entries.size(), 2);
        // The "line" and "name" keys open each object because objectText puts them first.
        QVERIFY2(entries[0].startsWith(R"({"line":0,"name":"Virtual Line 1",)"), qPrintable(entries[0]));
        QVERIFY2(entries[1].startsWith(R"({"line":1,"name":"Virtual Line 2",)"), qPrintable(entries[1]));
        // Each output line parses alone as a complete JSON object.
        QVERIFY(QJsonDocument::fromJson(entries[1].toUtf8()).isObject());
    }

    void endlessLineIsCutOff()
    {
        Fixture fixture;
        auto server = fixture.start();
        QVERIFY(server);
        // Talks to the socket directly, bypassing the tool, to send bytes that never end in a
        // newline.
        QLocalSocket socket;
        socket.connectToServer(server->socketPath());
        QVERIFY(socket.waitForConnected(3000));
        socket.write(QByteArray(4096, 'x'));
        // QTRY polls while running the event loop, so the in-process server can read, reply and
        // close.
        QTRY_VERIFY(socket.canReadLine());
        QCOMPARE(socket.readLine(), QByteArray("ERR line too long\n"));
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    }

    void refusesAFolderOthersCanEnter()
    {
        Fixture fixture;
        // These Qt permission flags give group and others read and enter rights on the runtime
        // folder.
        QFile::setPermissions(Fixture::runtimeFolder(), QFileDevice::Permissions(0x7755));
        QString error;
        QVERIFY(!fixture.start(&error));
        // The server must refuse to start, report "not private" and leave no socket behind.
        QVERIFY2(error.contains("not private"), qPrintable(error));
        QVERIFY(!QFile::exists(PhoneControlServer::socketPath(Fixture::runtimeFolder())));
    }
};

QTEST_GUILESS_MAIN(TestKestrinPhone)
#include "tst_kestrin_phone.moc"
