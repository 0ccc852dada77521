/*
 * Tests the caller-ID server end to end. A loaded engine on virtual lines runs the server on a
 * free loopback port, and Probe clients speak the NUL-ended protocol to it while the test moves
 * the server's clock by hand. Server builds the engine, form and server in that order and tears
 * down the probes, the form, then the server. connectProbe and loggedIn wait for the greeting and
 * the acceptance. Each test drives sockets, pushes, rows of Calls or the virtual phone, then
 * checks the bytes each probe received, the main log, the session counts and the phone's journal
 * of line routines.
 */
#include "main/server/CallerIdServer.h"

#include "main/engine/MainForm.h"

#include "common/Base64.h"
#include "common/Component.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "common/testsupport/ListenPort.h"
#include "common/testsupport/StubPlugins.h"
#include "common/wire/FrameReader.h"
#include "common/wire/WireDate.h"
#include "common/wire/WireCallIdentity.h"
#include "common/wire/WireMessage.h"
#include "common/wire/WirePicture.h"
#include "main/engine/tests/EngineWithDirectory.h"
#include "platform/database/SqlValues.h"

#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace kestrin;

namespace {

// Server sets this in both password fields, so a default listen logs in.
const QString Password = QStringLiteral("s3cret");
// Saved as the installed version. A listen that names another version is refused, with this
// version in the answer.
const QString Version = QStringLiteral("2.5.1");

// A client on loopback that keeps every byte the server sends; from: its own loopback address.
class Probe {
public:
    explicit Probe(quint16 port, const QString& from = {})
    {
        // With reading off, bytes stay in the socket. Together with a read buffer of 1, this lets
        // the kernel buffers fill, and the server's unsent bytes pile up.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            if (reading)
                received += socket.readAll();
        });
        // Binding to another loopback address gives the server a different peer address for each
        // probe.
        if (!from.isEmpty())
            socket.bind(QHostAddress(from));
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    void listen(const QString& listenNumbers = {}, const QString& host = QStringLiteral("tester"),
                const QString& lastCall = {}, const QString& password = Password)
    {
        // Field order: listen numbers, password, host, last call, version.
        send(wire::encodeMessage("listen", {listenNumbers, password, host, lastCall, Version}));
    }
    // The messages received so far, each without its NUL.
    QList<QByteArray> messages() const
    {
        // Splitting on NUL leaves the bytes after the last NUL as the last item: empty when every
        // message is complete, or a partial message. Either way it is dropped.
        QList<QByteArray> found = received.split('\0');
        found.removeLast();
        return found;
    }
    bool got(const QByteArray& message) const { return messages().contains(message); }
    QList<QByteArray> withKeyword(const QByteArray& keyword) const
    {
        QList<QByteArray> found;
        for (const QByteArray& message : messages()) {
            // A match needs the exact keyword, or the keyword followed by the field separator. A
            // keyword that is a prefix of another therefore does not match.
            if (message == keyword || message.startsWith(keyword + "\r\n"))
                found << message;
        }
        return found;
    }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }

    QTcpSocket socket;
    QByteArray received;
    bool reading = true;
};

// A connection plug-in that offers fixed outgoing devices.
class DevicePlugin : public testing::StubConnectionPlugin {
public:
    explicit DevicePlugin(QStringList names)
        : m_names(std::move(names))
    {
    }
    sdk::PluginResult<std::shared_ptr<sdk::OutgoingDeviceList>> OutgoingCallDevices() noexcept override
    {
        auto list = std::make_shared<sdk::OutgoingDeviceList>();
        for (const QString& name : m_names)
            list->Add(7, name);
        return list;
    }

private:
    QStringList m_names;
};

// A loaded engine on the virtual lines whose caller-ID server listens on a free port, on a
// clock the test moves; with a directory, the German directory plug-in names unknown callers
// from it.
struct Server : testing::EngineOnVirtualLines {
    explicit Server(ServerLimits limits = {}, const QList<telephony::VirtualLine>& lines = {},
                    const testing::FakeHttpServer* directory = nullptr)
    {
        // The lines are set before the form is built, so the form loads with them.
        if (!lines.isEmpty())
            control.setLines(lines);
        if (directory)
            testing::useDirectory(*directory);
        SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
        SaveMachineSetting(QString(), "InstalledVersion", Version);
        form = std::make_unique<MainForm>(tapi, QStringList());
        server = std::make_unique<CallerIdServer>(*form, limits);
        // The server reads the test's now as its clock. A test moves time by assigning now instead
        // of waiting.
        server->setClock([this] { return now; });
        server->install(*form);
        form->Form_Load();
        form->options().txtPassword.setValue(Password);
        form->options().txtPassword2.setValue(Password);
    }
    ~Server()
    {
        // Probes go first, so their sockets close while the server still exists; then the form,
        // then the server.
        probes.clear();
        form.reset();
        server.reset();
    }

    // StartServer takes the port as text, as it is typed in the options.
    void start() { server->StartServer(QString::number(freePort())); }
    // Monitoring of line 0 starts, the server ticked on port.
    void monitor(const QString& port = QString::number(freePort()))
    {
        form->options().lstTapiDevices.setChecked(0, true);
        form->options().cbKestServer.setValue(true);
        form->options().txtPort.setValue(port);
        form->btnStartStop_Click();
    }

    static quint16 freePort() { return testing::unusedListenPort(); }

    Probe& connectProbe(const QString& from = {})
    {
        // The unique_ptr keeps each Probe at a fixed address, which its constructor's lambda
        // captures as this.
        probes.push_back(std::make_unique<Probe>(server->port(), from));
        Probe& probe = *probes.back();
        // QTRY macros return from the enclosing function on failure. Wrapping them in a void
        // lambda lets a helper that returns a reference use them.
        [&] { QTRY_VERIFY(probe.got("connect")); }();
        return probe;
    }
    // A probe whose listen was accepted.
    Probe& loggedIn(const QString& listenNumbers = {}, const QString& host = QStringLiteral("tester"))
    {
        Probe& probe = connectProbe();
        const int before = server->clientCount();
        probe.listen(listenNumbers, host);
        // Waits both for the server's count to rise and for the probe's answer.
        [&] { QTRY_COMPARE(server->clientCount(), before + 1); }();
        [&] { QTRY_VERIFY(!probe.withKeyword("accepted").isEmpty()); }();
        return probe;
    }

    void push(const QString& keyword, const QStringList& fields, const QString& number, const QString& id,
              bool logMisses = true)
    {
        form->callerIdServer().PushToClients(keyword, fields, number, id, logMisses);
    }

    void setMSNs(const QList<CMSN>& entries)
    {
        // Cleared first, so each test's entries replace whatever was listed before.
        server->msns().Clear();
        for (const CMSN& entry : entries)
            server->msns().AddItem(entry);
    }

    QStringList logLines() const { return form->mainLog().model()->lines(); }
    QString log() const { return logLines().join('\n'); }

    // Every queued event.
    static void settle()
    {
        // Twenty rounds also run events that queue further events, such as a queued recheck that
        // queues a step.
        for (int round = 0; round < 20; ++round)
            QCoreApplication::processEvents();
    }

    qint64 now = 0;
    std::unique_ptr<CallerIdServer> server;
    std::vector<std::unique_ptr<Probe>> probes;
};

QByteArray frame(const QString& keyword, const QStringList& fields = {})
{
    // The encoded message without its trailing NUL, the form in which Probe::messages lists it.
    QByteArray bytes = wire::encodeMessage(keyword, fields);
    bytes.chop(1);
    return bytes;
}

} // namespace

class CallerIdServerTest : public QObject {
    Q_OBJECT

    // One directory for the whole run: the plug-in's module, loaded once, keeps the address of
    // its first lookup.
    std::unique_ptr<testing::FakeHttpServer> m_directory;

private slots:
    void initTestCase();
    void greetsAndAccepts();
    void refusals_data();
    void refusals();
    void wrongPasswordStaysOutOfTheLog();
    void fullServer();
    void sessionsAreKeyedByConnection();
    void sameMachineLoginReplacesItsOldSession();
    void waitingConnectionsAreCapped();
    void slowLoginsLeaveRoomForAnotherAddress();
    void closedForBytesThatAreNoMessage_data();
    void closedForBytesThatAreNoMessage();
    void requestBeforeLoginCloses();
    void splitMessagesAreRead();
    void keepAlive_data();
    void keepAlive();
    void pushRule_data();
    void pushRule();
    void unacceptedSessionMissesNameItsAddress();
    void fanOutFramesOnce();
    void pushLeavesWithinThePass();
    void readerThatStopsIsAborted();
    void pausedReaderGetsEveryFrameInOrder();
    void answerAndEndFollowTheStart();
    void replay_data();
    void replay();
    void replayGoesAsTheClientTakesIt();
    void liveCallsOfTheReplay_data();
    void liveCallsOfTheReplay();
    void rejectCall_data();
    void rejectCall();
    void outgoingDevices();
    void startFailures_data();
    void startFailures();
    void stopClosesEveryClient();
    void heldReadingLeavesTheBytesWithTheSender();
    void dialsAreBounded();
    void failingRequestsShareTheSessionsBurst_data();
    void failingRequestsShareTheSessionsBurst();
    void clientThatDoesNotReadIsNotRead();
    void floodIsCarriedOutInTurns();
    void floodsAreLoggedInBursts();
    void greetingsJoinTheConnectionsBurst();
};

void CallerIdServerTest::initTestCase()
{
    // The proxy variables are unset, so requests to the fake directory go straight to loopback.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    // Two queries: one number that the directory names, and one for which it finds nothing.
    m_directory = std::make_unique<testing::FakeHttpServer>(QMap<QByteArray, QByteArray>{
        {testing::QueryPath + "0301111111", testing::resultPage("<span class=\"preview\">Erika Mustermann</span>")},
        {testing::QueryPath + "0302222", testing::resultPage("<p>Kein Treffer</p>")}});
}

void CallerIdServerTest::greetsAndAccepts()
{
    Server s;
    s.start();
    QVERIFY(s.log().contains("Enabled server"));
    Probe& probe = s.connectProbe();
    // Only the greeting with its NUL: 8 bytes.
    QCOMPARE(probe.received, QByteArray("connect\0", 8));

    probe.listen();
    // An accepted without a list is keyword, separator and NUL, 11 bytes, so 19 bytes in all.
    QTRY_COMPARE(probe.received, QByteArray("connect\0accepted\r\n\0", 19));
    QCOMPARE(s.server->clientCount(), 1);
    QCOMPARE(s.server->clientList().rowCount(), 1);
    QCOMPARE(s.server->clientList().index(0, ClientListModel::HostColumn).data().toString(), "tester");
    QCOMPARE(s.server->clientList().index(0, ClientListModel::AddressColumn).data().toString(), "127.0.0.1");
    QVERIFY(s.log().contains("Client connected: tester (127.0.0.1)"));
}

void CallerIdServerTest::refusals_data()
{
    QTest::addColumn<QByteArray>("listen");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QByteArray>("refusal");

    const auto listen = [](const QString& password, const QString& version) {
        return wire::encodeMessage("listen", {"", password, "pc", "", version});
    };
    // The password is checked first: a wrong one answers wrongpass even with a wrong version on a
    // full server. The version comes next, then room.
    QTest::newRow("wrong password") << listen("guess", Version) << false << frame("wrongpass");
    QTest::newRow("wrong password, wrong version, full server") << listen("guess", "0.1") << true << frame("wrongpass");
    QTest::newRow("empty password") << listen("", Version) << false << frame("wrongpass");
    // A listen with a single field carries no password and counts as a wrong one.
    QTest::newRow("no password field") << wire::encodeMessage("listen", {""}) << false << frame("wrongpass");
    // wrongprotocol carries the server's version as its field.
    QTest::newRow("wrong version") << listen(Password, "0.1") << false << frame("wrongprotocol", {Version});
    QTest::newRow("wrong version, full server") << listen(Password, "0.1") << true << frame("wrongprotocol", {Version});
    QTest::newRow("full server") << listen(Password, Version) << true << frame("maxreached");
}

void CallerIdServerTest::refusals()
{
    QFETCH(QByteArray, listen);
    QFETCH(bool, full);
    QFETCH(QByteArray, refusal);
    ServerLimits limits;
    limits.maxClients = 1;
    // No delay before the refusal, so the test need not wait for it.
    limits.wrongPasswordDelayMs = 0;
    Server s(limits);
    s.start();
    // With maxClients 1, one accepted client makes the server full.
    if (full)
        s.loggedIn({}, "first");

    Probe& probe = s.connectProbe();
    probe.send(listen);
    QTRY_VERIFY(probe.closed());
    // The refusal's bytes reached the probe before the close.
    QCOMPARE(probe.messages(), QList<QByteArray>({"connect", refusal}));
    QCOMPARE(s.server->clientCount(), full ? 1 : 0);
    QCOMPARE(s.server->clientList().rowCount(), full ? 1 : 0);
}

void CallerIdServerTest::wrongPasswordStaysOutOfTheLog()
{
    Server s;
    // logMode writes the data received. The password must appear only masked.
    component().logMode = true;
    s.start();
    Probe& probe = s.connectProbe();
    probe.listen({}, "pc", {}, "Geheim-Versuch");
    QTRY_VERIFY(probe.closed());
    component().logMode = false;

    QCOMPARE(probe.messages().last(), QByteArray("wrongpass"));
    QVERIFY(s.log().contains("Wrong password from: 127.0.0.1"));
    QVERIFY(s.log().contains("Data from 127.0.0.1: listen |  | ***** | pc"));
    QVERIFY(!s.log().contains("Geheim-Versuch"));
}

void CallerIdServerTest::fullServer()
{
    ServerLimits limits;
    limits.maxClients = 2;
    Server s(limits);
    s.start();
    Probe& first = s.loggedIn({}, "one");
    s.loggedIn({}, "two");

    Probe& third = s.connectProbe();
    third.listen({}, "three");
    QTRY_VERIFY(third.closed());
    QCOMPARE(third.messages().last(), QByteArray("maxreached"));
    // The refused client may be named by its claimed host or by its address.
    QVERIFY(s.log().contains("Client three rejected: Maximum number of clients reached")
            || s.log().contains("Client 127.0.0.1 rejected: Maximum number of clients reached"));

    // The first client's close frees a place, which a fourth client then takes.
    first.socket.disconnectFromHost();
    QTRY_COMPARE(s.server->clientCount(), 1);
    s.loggedIn({}, "four");
    QCOMPARE(s.server->clientCount(), 2);
}

void CallerIdServerTest::sessionsAreKeyedByConnection()
{
    Server s;
    s.start();
    Probe& accepted = s.loggedIn();
    // A second connection of the same address, never logged in, and one of another machine.
    Probe& intruder = s.connectProbe();
    Probe& other = s.loggedIn({}, "other-pc");
    QCOMPARE(s.server->clientCount(), 2);

    // Call 7 goes to every accepted session. The unaccepted second connection of the same address
    // gets nothing, which shows that sessions are told apart by connection, not by address.
    s.push("incomingcall", {"7", "0301", "5551", "Home", "Anna", "1", ""}, "5551", "7");
    const QByteArray call = frame("incomingcall", {"7", "0301", "5551", "Home", "Anna", "1", ""});
    QTRY_VERIFY(accepted.got(call));
    QTRY_VERIFY(other.got(call));
    QVERIFY(!intruder.got(call));

    intruder.socket.disconnectFromHost();
    // After the intruder closes, two sessions remain and pushes to the others go on.
    QTRY_COMPARE(s.server->sessions().Count(), 2);
    s.push("answered", {"7"}, "5551", "7");
    QTRY_VERIFY(accepted.got(frame("answered", {"7"})));
    QCOMPARE(s.server->clientList().rowCount(), 2);
}

void CallerIdServerTest::sameMachineLoginReplacesItsOldSession()
{
    Server s;
    s.start();
    Probe& old = s.loggedIn({}, "PC1");
    Probe& fresh = s.connectProbe();
    // Host names compare without case: "pc1" replaces the session of "PC1".
    fresh.listen({}, "pc1");
    QTRY_VERIFY(old.closed());
    QTRY_VERIFY(!fresh.withKeyword("accepted").isEmpty());
    QVERIFY(!fresh.closed());
    QCOMPARE(s.server->clientCount(), 1);
    QCOMPARE(s.server->clientList().rowCount(), 1);
}

void CallerIdServerTest::waitingConnectionsAreCapped()
{
    ServerLimits limits;
    // Three per address fill that address's share while the total of 4 still has room.
    limits.maxWaiting = 4;
    limits.maxWaitingPerAddress = 3;
    Server s(limits);
    s.start();
    for (int i = 0; i < 3; ++i)
        s.connectProbe();
    // A fourth connection of the same address is closed without a greeting.
    Probe beyond(s.server->port());
    QTRY_VERIFY(beyond.closed());
    QVERIFY(beyond.received.isEmpty());
    QCOMPARE(s.log().count("Refused connection from 127.0.0.1"), 1);
    // The second refusal falls in the same log window, so it is only counted.
    Probe another(s.server->port());
    QTRY_VERIFY(another.closed());
    // The flood is counted, not logged line by line.
    QCOMPARE(s.log().count("Refused connection from 127.0.0.1"), 1);

    // A logged-in client makes room and still gets its calls.
    s.probes.front()->listen();
    // Accepting one connection leaves two waiting, so a new connection of the address is greeted.
    QTRY_COMPARE(s.server->clientCount(), 1);
    Probe& next = s.connectProbe();
    QVERIFY(!next.closed());
}

// Every waiting place is held by slow logins of four addresses: a client of a fifth gets in at
// its first try, in the place of the oldest connection of a busiest address.
void CallerIdServerTest::slowLoginsLeaveRoomForAnotherAddress()
{
    ServerLimits limits;
    // Room for every connection line, so the log burst cannot hide the line checked below.
    limits.connectionLogLines = 100;
    Server s(limits);
    s.start();
    QList<Probe*> slow;
    // Four addresses with 8 connections each fill both the default 32 waiting places and the limit
    // of 8 per address.
    for (int address = 2; address <= 5; ++address) {
        for (int i = 0; i < 8; ++i) {
            slow << &s.connectProbe(QString("127.0.0.%1").arg(address));
            // A partial listen keeps each connection waiting, unaccepted.
            slow.last()->send("lis");
        }
    }
    QCOMPARE(s.server->sessions().Count(), 32);
    // A ninth connection of an address already at its limit is closed without a greeting.
    Probe ninth(s.server->port(), "127.0.0.2");
    QTRY_VERIFY(ninth.closed());
    QVERIFY(ninth.received.isEmpty());

    // A fifth address is accepted at its first try. The oldest connection of the first busiest
    // address in connection order gives up its place.
    Probe& client = s.connectProbe("127.0.0.6");
    client.listen();
    QTRY_VERIFY(!client.withKeyword("accepted").isEmpty());
    QCOMPARE(s.server->clientCount(), 1);
    QTRY_VERIFY(slow.first()->closed());
    QVERIFY(s.log().contains("The oldest waiting connection of 127.0.0.2 gives its place to 127.0.0.6"));
    for (Probe* other : slow.mid(1))
        QVERIFY(!other->closed());

    // Full again (7, 8, 8, 8 and 1): the address that gave a place takes one of a busier one.
    s.connectProbe("127.0.0.6");
    // Waiting counts are now 7, 8, 8, 8 and 1, and the 7 reaches 8 with this connection. The
    // busiest before it were the three addresses at 8, and the oldest of them is slow.at(8). 32
    // waiting plus the accepted client make 33 sessions.
    s.connectProbe("127.0.0.2");
    QTRY_VERIFY(slow.at(8)->closed());
    QCOMPARE(s.server->sessions().Count(), 33);
}

void CallerIdServerTest::closedForBytesThatAreNoMessage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // One byte more than a message may hold, with no NUL to end it.
    QTest::newRow("64 KiB + 1 without NUL") << QByteArray(64 * 1024 + 1, 'a');
    QTest::newRow("17 fields") << QByteArray("ping") + QByteArray("\r\nx").repeated(17) + QByteArray(1, '\0');
    // 0xC3 must be followed by a continuation byte, and 0x28 is none.
    QTest::newRow("invalid UTF-8") << QByteArray("listen\r\n\xC3\x28\0", 11);
}

void CallerIdServerTest::closedForBytesThatAreNoMessage()
{
    QFETCH(QByteArray, bytes);
    Server s;
    s.start();
    Probe& probe = s.connectProbe();
    probe.send(bytes);
    QTRY_VERIFY(probe.closed());
    QVERIFY(s.log().contains("Client 127.0.0.1 sent no message of the protocol, disconnecting"));
    QCOMPARE(s.server->sessions().Count(), 0);
}

void CallerIdServerTest::requestBeforeLoginCloses()
{
    Server s;
    s.start();
    s.form->options().lstTapiDevices.setChecked(0, true);
    s.form->btnStartStop_Click();
    // Cleared, so the journal holds only what the probe causes.
    s.control.clearJournal();
    Probe& probe = s.connectProbe();
    probe.send(wire::encodeMessage("startcall", {"500", "0301234"}));
    QTRY_VERIFY(probe.closed());
    QVERIFY(s.log().contains("Client 127.0.0.1 sent \"startcall\" before logging in, disconnecting"));
    const auto dials = [&s] {
        int found = 0;
        for (const telephony::JournalEntry& entry : s.control.journal())
            found += entry.routine == "TapiLineDial";
        return found;
    };
    QCOMPARE(dials(), 0);

    // Once logged in, the client may dial.
    Probe& client = s.loggedIn();
    client.send(wire::encodeMessage("startcall", {"500", "0309999"}));
    QTRY_COMPARE(dials(), 1);
    QVERIFY(s.log().contains("Client tester asks to dial 0309999"));
}

void CallerIdServerTest::splitMessagesAreRead()
{
    Server s;
    s.start();
    Probe& probe = s.connectProbe();
    const QByteArray listen = wire::encodeMessage("listen", {"", Password, "bytewise", "", Version});
    // One byte per send, with the event loop run between them, so the server reads the listen in
    // as many pieces.
    for (char byte : listen) {
        probe.send(QByteArray(1, byte));
        Server::settle();
    }
    QTRY_COMPARE(s.server->clientCount(), 1);
    // Two messages and an empty one in one read.
    probe.send(QByteArray("ping\0\0dropcall\r\n3\0", 19));
    QTRY_VERIFY(s.log().contains("Kestrin Server 127.0.0.1 sent an unknown command: dropcall"));
    QVERIFY(!probe.closed());
}

void CallerIdServerTest::keepAlive_data()
{
    QTest::addColumn<bool>("login");
    QTest::addColumn<qint64>("pingAt");
    QTest::addColumn<qint64>("tickAt");
    QTest::addColumn<bool>("dropped");

    // Default limits: 120 s of silence for an accepted client, 30 s from connect to listen. A
    // pingAt of -1 means no ping.
    QTest::newRow("silent client at 121 s") << true << qint64(-1) << qint64(121000) << true;
    QTest::newRow("silent client at 119 s") << true << qint64(-1) << qint64(119000) << false;
    QTest::newRow("pinging client at 121 s") << true << qint64(90000) << qint64(121000) << false;
    QTest::newRow("no login at 31 s") << false << qint64(-1) << qint64(31000) << true;
    // A ping does not stand in for a login: the 30 s still run from the connect.
    QTest::newRow("no login but pings at 31 s") << false << qint64(20000) << qint64(31000) << true;
    QTest::newRow("no login at 29 s") << false << qint64(-1) << qint64(29000) << false;
}

void CallerIdServerTest::keepAlive()
{
    QFETCH(bool, login);
    QFETCH(qint64, pingAt);
    QFETCH(qint64, tickAt);
    QFETCH(bool, dropped);
    Server s;
    s.start();
    Probe& probe = login ? s.loggedIn() : s.connectProbe();
    if (pingAt >= 0) {
        // The ping records the moved clock as the session's last sign of life.
        s.now = pingAt;
        probe.send(wire::encodeMessage("ping"));
        Server::settle();
        QTRY_VERIFY(s.server->sessions().Count() == 1);
    }
    s.now = tickAt;
    // The tick is called by hand and compares now with each session's times.
    s.server->keepAliveTick();
    if (dropped) {
        QTRY_VERIFY(probe.closed());
        QCOMPARE(probe.messages().last(), QByteArray("timeout"));
    } else {
        Server::settle();
        QVERIFY(!probe.closed());
    }
    // The listener goes on accepting.
    s.connectProbe();
}

void CallerIdServerTest::pushRule_data()
{
    QTest::addColumn<QString>("listenNumbers");
    QTest::addColumn<QString>("msn");
    QTest::addColumn<QString>("clients");
    QTest::addColumn<QString>("called");
    QTest::addColumn<bool>("served");
    QTest::addColumn<QString>("host");

    // Columns: the client's listen numbers, the MSN entry's numbers and clients, the called
    // number, whether the client gets the call, and the host it claims.
    QTest::newRow("listen numbers hold it") << "0301;0302" << "*" << "*" << "0302" << true << "tester";
    // An element must equal the number: 03020 is not 0302.
    QTest::newRow("whole listen elements only") << "0301;0302" << "*" << "*" << "03020" << false << "tester";
    // Empty listen numbers take every number.
    QTest::newRow("no listen numbers") << "" << "*" << "*" << "03020" << true << "tester";
    // The blank after ';' is ignored.
    QTest::newRow("MSN list with a blank after ;") << "" << "0301; 0302" << "*" << "0302" << true << "tester";
    QTest::newRow("number outside the MSN") << "" << "0301" << "*" << "0302" << false << "tester";
    QTest::newRow("clients by host") << "" << "*" << "other; TESTER" << "0302" << true << "tester";
    QTest::newRow("clients by address") << "" << "*" << "10.0.0.9;127.0.0.1" << "0302" << true << "tester";
    QTest::newRow("another client") << "" << "*" << "other;10.0.0.9" << "0302" << false << "tester";
    // '*' means every number only when it is the whole list.
    QTest::newRow("asterisk inside a list") << "" << "0301;*" << "*" << "0302" << false << "tester";
    // The peer is 127.0.0.1: an address entry holds against a claimed host name.
    QTest::newRow("claimed host reads as the address") << "" << "*" << "10.0.0.9" << "0302" << false << "10.0.0.9";
    // An empty host does not match an empty element; the client is then named by its address.
    QTest::newRow("empty host, list with an empty element") << "" << "*" << "a;" << "0302" << false << "";
    QTest::newRow("peer address") << "" << "*" << "a;127.0.0.1" << "0302" << true << "";
}

void CallerIdServerTest::pushRule()
{
    QFETCH(QString, listenNumbers);
    QFETCH(QString, msn);
    QFETCH(QString, clients);
    QFETCH(QString, called);
    QFETCH(bool, served);
    QFETCH(QString, host);
    Server s;
    s.start();
    // One MSN entry named Office, with this row's numbers and clients.
    s.setMSNs({{"Office", msn, clients}});
    Probe& probe = s.loggedIn(listenNumbers, host);

    // Call 9 is pushed and then ended. Both messages follow one rule, so a served client gets one
    // of each and any other client gets none.
    s.push("incomingcall", {"9", "0401", called, "Office", "", "0", ""}, called, "9");
    s.push("disconnect", {"9"}, called, "9");
    Server::settle();
    QTRY_COMPARE(probe.withKeyword("disconnect").size(), served ? 1 : 0);
    QCOMPARE(probe.withKeyword("incomingcall").size(), served ? 1 : 0);
    const QString target = host.isEmpty() ? "127.0.0.1" : host;
    // A miss names the client's host, or its address when the host is empty.
    QCOMPARE(s.log().contains("[9] " + target + " does not match filter for " + called), !served);
}

void CallerIdServerTest::unacceptedSessionMissesNameItsAddress()
{
    Server s;
    s.start();
    Probe& probe = s.connectProbe();
    // A session that has not logged in misses the call and is named by its address.
    s.push("incomingcall", {"4", "0401", "5551", "", "", "0", ""}, "5551", "4");
    Server::settle();
    QCOMPARE(probe.withKeyword("incomingcall").size(), 0);
    QVERIFY(s.log().contains("[4] 127.0.0.1 does not match filter for 5551"));
}

void CallerIdServerTest::fanOutFramesOnce()
{
    Server s;
    s.start();
    // 50 clients, then a ring that carries a 5000-byte picture.
    for (int i = 0; i < 50; ++i)
        s.loggedIn({}, QString("pc%1").arg(i));
    QStringList fields{"12", "0401", "5551", "Home", "Anna", "1", ""};
    fields += wire::pictureFields("jpg", QByteArray(5000, 'p'));
    // framesEncoded rising by exactly one shows that one encoding served all 50 sessions.
    const int before = s.server->pushes().framesEncoded();
    s.push("incomingcall", fields, "5551", "12");
    QCOMPARE(s.server->pushes().framesEncoded(), before + 1);

    const QByteArray expected = frame("incomingcall", fields);
    for (const auto& probe : s.probes)
        QTRY_VERIFY(probe->got(expected));
}

void CallerIdServerTest::pushLeavesWithinThePass()
{
    Server s;
    s.start();
    Probe& reader = s.loggedIn({}, "reader");
    Probe& gone = s.loggedIn({}, "gone");
    // The server's event loop does not run until the end: only the reader's socket is waited on.
    gone.socket.abort();
    const QStringList fields{"12", "0401", "5551", "", "", "0", ""};
    const QList<QByteArray> expected{frame("incomingcall", fields), frame("disconnect", {"12"})};
    s.push("incomingcall", fields, "5551", "12");
    s.push("disconnect", {"12"}, "5551", "12");
    // waitForReadyRead blocks without running the server's event loop, so the frames must have
    // left during the push calls themselves.
    while (reader.withKeyword("incomingcall").size() + reader.withKeyword("disconnect").size() < 2
           && reader.socket.waitForReadyRead(10000)) {
    }
    // mid(2) skips connect and accepted.
    QCOMPARE(reader.messages().mid(2), expected);
    // The client that left is let go on a later turn.
    QTRY_COMPARE(s.server->clientCount(), 1);
    QVERIFY(!reader.closed());
}

void CallerIdServerTest::readerThatStopsIsAborted()
{
    ServerLimits limits;
    // 256 KiB of unsent bytes drops a client, while each ring carries a 48 KiB picture.
    limits.maxUnsentBytes = 256 * 1024;
    Server s(limits);
    s.start();
    Probe& reading = s.loggedIn({}, "reader");
    Probe& stuck = s.loggedIn({}, "stuck");
    stuck.reading = false;
    // A read buffer of 1 with reading off lets the probe's kernel buffers fill, so the server's
    // bytes for it pile up.
    stuck.socket.setReadBufferSize(1);

    const QStringList fields = QStringList{"1", "0401", "5551", "", "", "0", ""}
                               + wire::pictureFields("png", QByteArray(48 * 1024, 'x'));
    const QString stopped = "Client stuck does not read, disconnecting";
    int pushed = 0;
    // Up to 2000 pushes with the event loop run between them, until the drop line appears.
    for (; pushed < 2000 && !s.log().contains(stopped); ++pushed) {
        s.push("incomingcall", fields, "5551", QString::number(pushed));
        QCoreApplication::processEvents();
    }
    QVERIFY(s.log().contains(stopped));
    // Reading again, the probe finds its connection gone.
    stuck.socket.setReadBufferSize(0);
    stuck.reading = true;
    // The lifted limit and readAll drain what the kernel held, then the close is seen.
    stuck.received += stuck.socket.readAll();
    QTRY_VERIFY(stuck.closed());
    // The reading client got every push, including those sent after the stuck one was dropped.
    QTRY_COMPARE(reading.withKeyword("incomingcall").size(), pushed);
    QVERIFY(!reading.closed());
}

void CallerIdServerTest::pausedReaderGetsEveryFrameInOrder()
{
    ServerLimits limits;
    // 64 MiB is above 160 rings of 48 KiB each (7.5 MiB), so the paused client is never dropped.
    limits.maxUnsentBytes = 64 * 1024 * 1024;
    Server s(limits);
    s.start();
    Probe& paused = s.loggedIn({}, "paused");
    paused.reading = false;
    paused.socket.setReadBufferSize(1);
    // Far more than the kernel holds for a connection: the rest queues behind what it took.
    QList<QByteArray> expected;
    for (int call = 0; call < 160; ++call) {
        // Each picture is filled with a letter taken from the call number, so a frame out of place
        // would show.
        const QStringList fields = QStringList{QString::number(call), "0401", "5551", "", "", "0", ""}
                                   + wire::pictureFields("png", QByteArray(48 * 1024, char('a' + call % 26)));
        expected << frame("incomingcall", fields);
        s.push("incomingcall", fields, "5551", QString::number(call));
        QCoreApplication::processEvents();
    }
    paused.socket.setReadBufferSize(0);
    paused.reading = true;
    paused.received += paused.socket.readAll();
    QTRY_COMPARE_WITH_TIMEOUT(paused.withKeyword("incomingcall").size(), expected.size(), 20000);
    // The order is compared as well as the count.
    QVERIFY(paused.withKeyword("incomingcall") == expected);
    QVERIFY(!paused.closed());
}

void CallerIdServerTest::answerAndEndFollowTheStart()
{
    Server s;
    s.start();
    // Listens to the own number only: the start is tested on it, answer and end on the
    // dialled number.
    Probe& probe = s.loggedIn("5551");
    // Outgoing call 21 from 5551 to 0301. Its answer and end are tested on 0301, which the listen
    // numbers lack, and still follow because the start was pushed.
    s.push("outgoingcall", {"21", "5551", "Home", "0301", ""}, "5551", "21", false);
    s.push("answered", {"21"}, "0301", "21", false);
    s.push("disconnect", {"21"}, "0301", "21", false);
    // Without a pushed start the rule decides.
    s.push("answered", {"22"}, "0301", "22", false);
    // connect, accepted and the three messages of call 21: 5.
    QTRY_COMPARE(probe.messages().size(), 5);
    QCOMPARE(probe.messages().mid(2), QList<QByteArray>({frame("outgoingcall", {"21", "5551", "Home", "0301", ""}),
                                                        frame("answered", {"21"}), frame("disconnect", {"21"})}));
    // Still 5 after settling: the answer of call 22, whose start was never pushed, is dropped by
    // the rule.
    Server::settle();
    QCOMPARE(probe.messages().size(), 5);
}

void CallerIdServerTest::replay_data()
{
    QTest::addColumn<QString>("lastCall");
    QTest::addColumn<QString>("listenNumbers");
    QTest::addColumn<QStringList>("callers");

    // Expected callers in date order, then id order.
    QTest::newRow("since the morning") << "20240506080000" << "" << QStringList{"0301", "5551"};
    // The listen numbers match none of the rows' numbers.
    QTest::newRow("listen numbers apply") << "20240506080000" << "5552" << QStringList{};
    QTest::newRow("since noon") << "20240506120000" << "" << QStringList{"5551"};
    // A month of 13 rolls into the next year, so the day-earlier row is in the list too.
    QTest::newRow("month 13 rolls over") << "20231306080000" << "" << QStringList{"0300", "0301", "5551"};
    // An unreadable last call gives an empty list.
    QTest::newRow("unreadable") << "abc" << "" << QStringList{};
}

void CallerIdServerTest::replay()
{
    QFETCH(QString, lastCall);
    QFETCH(QString, listenNumbers);
    QFETCH(QStringList, callers);
    Server s;
    // One MSN entry, 5551, for every client.
    s.setMSNs({{"Office", "5551", "*"}});
    const QSqlDatabase db = s.form->gCallsConnection().database();
    QSqlQuery insert(db);
    insert.prepare("INSERT INTO Calls (CallID, CallDate, CallEnd, CalledDevice, CallerID, CallerName, CalledID, "
                   "CalledName, Incoming, Answered, CallerExtra) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    const auto row = [&](int id, QDateTime start, QVariant end, QString caller, QString callerName, QString called,
                         bool incoming) {
        insert.addBindValue(id);
        insert.addBindValue(sqlDateTime(db, start));
        insert.addBindValue(end);
        insert.addBindValue("Line 1");
        insert.addBindValue(caller);
        insert.addBindValue(callerName);
        insert.addBindValue(called);
        insert.addBindValue("Office");
        insert.addBindValue(sqlBool(incoming));
        insert.addBindValue(sqlBool(true));
        insert.addBindValue("extra");
        QVERIFY(insert.exec());
    };
    const QDateTime morning(QDate(2024, 5, 6), QTime(9, 0));
    // Row 1 lies a day early; rows 2 and 3 are in the morning; rows 4 and 5 four hours later. Row
    // 3 was called on 5559, and row 5 was dialled from 5559, so neither passes the MSN.
    row(1, morning.addDays(-1), QVariant(), "0300", "Yesterday", "5551", true);
    // A name with a line break and a bar, both characters the protocol uses, goes out with each of
    // them as a space.
    row(2, morning, sqlDateTime(db, morning.addSecs(60)), "0301", "Anna\r\nB|C", "5551", true);
    row(3, morning, QVariant(), "0302", "Refused", "5559", true);
    row(4, morning.addSecs(4 * 3600), QVariant(), "5551", "Own", "0401", false);
    row(5, morning.addSecs(4 * 3600), QVariant(), "5559", "Other own", "5551", false);
    s.start();

    Probe& probe = s.connectProbe();
    probe.listen(listenNumbers, "tester", lastCall);
    QTRY_VERIFY(!probe.withKeyword("accepted").isEmpty());
    QCOMPARE(s.server->clientCount(), 1);
    // The NUL is put back, so FrameReader sees a whole message.
    const QByteArray accepted = probe.withKeyword("accepted").constFirst() + QByteArray(1, '\0');
    wire::FrameReader reader(wire::ClientMessageLimits);
    reader.append(accepted);
    const QList<QStringList> records = reader.popMessage()->records(1);
    QStringList found;
    for (const QStringList& record : records) {
        // The 13 columns, then the call's identity: its row and stored start.
        QCOMPARE(record.size(), 14);
        QCOMPARE(wire::callIdentityStart(record.at(13)), wire::ParseCallDate(record.at(0), true));
        found << record.at(3);
    }
    QCOMPARE(found, callers);
    if (callers.contains("0301")) {
        const QStringList anna = records.at(found.indexOf("0301"));
        // Start and end are written as digits of date and time. The identity is row id 2, a slash,
        // then the stored start.
        QCOMPARE(anna.at(0), "20240506090000");
        QCOMPARE(anna.at(1), "20240506090100");
        QCOMPARE(anna.at(4), "Anna B C");
        QCOMPARE(anna.at(9), "1");
        QCOMPARE(anna.at(13), "2/20240506090000");
        // The last record is row 4: it has no end, and as an outgoing call it shows 0 in the
        // Incoming column.
        QCOMPARE(records.constLast().at(1), QString());
        QCOMPARE(records.constLast().at(9), "0");
    }
}

// Old calls are read and sent a page at a time as the client takes them: one that does not read
// holds little unread, and the server goes on with its other clients meanwhile.
void CallerIdServerTest::replayGoesAsTheClientTakesIt()
{
    ServerLimits limits;
    // Small pages and a small unsent limit, so 40000 rows take many steps.
    limits.replayRowsPerTurn = 50;
    limits.replayUnsentBytes = 16 * 1024;
    Server s(limits);
    s.setMSNs({{"Office", "5551", "*"}});
    const QSqlDatabase db = s.form->gCallsConnection().database();
    constexpr int Rows = 40000;
    const QString name(400, 'n');
    QSqlQuery insert(db);
    // One transaction around the inserts keeps 40000 of them quick.
    QVERIFY(QSqlDatabase(db).transaction());
    insert.prepare("INSERT INTO Calls (CallID, CallDate, CallerID, CallerName, CalledID, Incoming) VALUES (?,?,?,?,?,1)");
    const QDateTime first(QDate(2024, 5, 6), QTime(9, 0));
    for (int row = 1; row <= Rows; ++row) {
        insert.addBindValue(row);
        insert.addBindValue(sqlDateTime(db, first.addSecs(row)));
        insert.addBindValue(QString::number(row));
        insert.addBindValue(name);
        insert.addBindValue("5551");
        QVERIFY(insert.exec());
    }
    QVERIFY(QSqlDatabase(db).commit());
    s.start();
    Probe& other = s.loggedIn({}, "other");
    Probe& slow = s.connectProbe();
    slow.reading = false;
    // The slow client reads nothing, so its kernel buffers fill.
    slow.socket.setReadBufferSize(1);
    slow.listen({}, "slow", "20240506080000");

    // Once the kernel holds all it takes, the rest waits unread in the server: a page at most.
    const auto session = [&]() -> CConnection* {
        for (const QPointer<CConnection>& candidate : s.server->sessions().items()) {
            if (candidate && candidate->HostName == "slow")
                return candidate;
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(session() && session()->unsentBytes() > 0, 60000);
    // Rough size of a page: 50 rows × (400 name characters + 100 for the other fields) = 25000
    // bytes. A page is read only while the unsent bytes are at or below the limit, so they exceed
    // it by at most one page.
    const qint64 page = limits.replayRowsPerTurn * (name.size() + 100);
    QVERIFY2(session()->unsentBytes() <= limits.replayUnsentBytes + page, qPrintable(QString::number(session()->unsentBytes())));

    // More than the answer leaves unread waits behind it: the answer goes on all the same.
    const QStringList ring = QStringList{"12", "0401", "5551", "", "", "0", ""}
                             + wire::pictureFields("png", QByteArray(2 * limits.replayUnsentBytes, 'p'));
    // A ring with a picture twice the limit. It waits behind the answer for the slow client but
    // reaches the other client at once.
    s.push("incomingcall", ring, "5551", "12");
    QTRY_COMPARE_WITH_TIMEOUT(other.withKeyword("incomingcall").size(), 1, 60000);

    slow.socket.setReadBufferSize(0);
    slow.reading = true;
    slow.received += slow.socket.readAll();
    // connect, the whole accepted answer, then the ring: 3.
    QTRY_COMPARE_WITH_TIMEOUT(slow.messages().size(), 3, 60000);
    QCOMPARE(slow.messages().at(2), frame("incomingcall", ring));
    // Limits large enough to read the whole answer.
    wire::FrameReader reader(wire::FrameLimits{64 * 1024 * 1024, 16});
    reader.append(slow.messages().at(1) + QByteArray(1, '\0'));
    const QList<QStringList> records = reader.popMessage()->records(1);
    QCOMPARE(records.size(), Rows);
    QCOMPARE(records.first().at(3), "1");
    QCOMPARE(records.last().at(3), QString::number(Rows));
    QVERIFY(!slow.closed());
}

void CallerIdServerTest::liveCallsOfTheReplay_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("lookupPending");
    QTest::addColumn<bool>("inTheReplay");
    QTest::addColumn<bool>("lookedUp"); // in the directory, whose answer comes after the row
    // lookedUp means the directory plug-in names the caller; its answer comes after the call's row
    // is written.
    QTest::newRow("ringing") << false << false << true << true;
    QTest::newRow("answered") << true << false << true << true;
    QTest::newRow("its lookup pending") << false << true << true << true;
    QTest::newRow("begun before the client's last call") << false << false << false << true;
    // Without the directory, the ring is pushed before its row is stored.
    QTest::newRow("pushed before its row") << false << false << true << false;
}

// A client logging in while a call goes on hears of its start first (waiting for the pass that
// names it), whenever it began, then of its answer and end, as the clients that were there from
// the start; the call is in its old calls when it began after the client's last call.
void CallerIdServerTest::liveCallsOfTheReplay()
{
    QFETCH(bool, answered);
    QFETCH(bool, lookupPending);
    QFETCH(bool, inTheReplay);
    QFETCH(bool, lookedUp);
    testing::FakeHttpServer& directory = *m_directory;
    const QByteArray query = testing::QueryPath + "0301111111";
    // Holding the query keeps the call's pass under way while the late client logs in.
    if (lookupPending)
        directory.hold(query);
    Server s({}, {}, lookedUp ? &directory : nullptr);
    s.setMSNs({{"Office", "*", "*"}});
    s.monitor();
    QVERIFY(s.server->isListening());
    Probe& watcher = s.loggedIn({}, "watcher");

    // The time of the ring, so the last call can be set a minute before or a minute after it.
    const QDateTime rung = currentDateTime();
    telephony::VirtualPhoneControl::Offer offer;
    offer.caller = "0301111111";
    offer.called = "5551";
    const QByteArray handle = QByteArray::number(s.control.ring(0, offer));
    // While the lookup is held no push comes, so the test waits for the request to reach the
    // directory.
    if (lookupPending)
        QTRY_VERIFY(directory.requestLines().join('\n').contains(query));
    else
        QTRY_COMPARE(watcher.withKeyword("incomingcall").size(), 1);
    if (answered) {
        s.control.answer(handle.toInt());
        QTRY_COMPARE(watcher.withKeyword("answered").size(), 1);
    }

    Probe& late = s.connectProbe();
    // A last call before the ring puts the call's row in the list, one after it leaves the row
    // out.
    const QDateTime lastCall = inTheReplay ? rung.addSecs(-60) : rung.addSecs(60);
    late.listen({}, "late", wire::FormatCallDate(lastCall, true));
    if (lookupPending) {
        // The late client is counted as a client, while its list still waits for the pass.
        // Releasing the lookup ends that wait.
        QTRY_COMPARE(s.server->clientCount(), 2);
        directory.release(query);
    }
    QTRY_COMPARE(late.withKeyword("accepted").size(), 1);
    if (!answered)
        s.control.answer(handle.toInt());
    s.control.hangUp(handle.toInt());
    QTRY_COMPARE(watcher.withKeyword("disconnect").size(), 1);
    // A call after the login comes to every client.
    offer.caller = "0302222";
    const QByteArray next = QByteArray::number(s.control.ring(0, offer));
    // The next call's start reaches the late client like any other call's.
    QTRY_COMPARE(late.withKeyword("incomingcall\r\n" + next).size(), 1);

    // Each message by its keyword and first field.
    QStringList seen;
    // section(0, 1) keeps the keyword and the first field, the call id.
    for (const QByteArray& message : late.messages())
        seen << QString::fromUtf8(message).section("\r\n", 0, 1);
    const QString id = QString::fromUtf8(handle);
    // The start comes before accepted, whenever the call began. An answer given before the login
    // comes with it; a later answer comes after accepted.
    QStringList expected{"connect", "incomingcall\r\n" + id};
    if (answered)
        expected << "answered\r\n" + id;
    expected << "accepted";
    if (!answered)
        expected << "answered\r\n" + id;
    expected << "disconnect\r\n" + id;
    expected << "incomingcall\r\n" + QString::fromUtf8(next);
    // accepted carries the list, so only its keyword is compared.
    for (QString& line : seen) {
        if (line.startsWith("accepted"))
            line = "accepted";
    }
    QCOMPARE(seen, expected);
    const QByteArray start = late.withKeyword("incomingcall").constFirst();
    // Splitting on '\n' and trimming drops the '\r' of each separator. Index 5 is the caller's
    // name field, filled only by the directory.
    QCOMPARE(start.split('\n').value(5).trimmed(), lookedUp ? QByteArray("Erika Mustermann") : QByteArray());
    QCOMPARE(late.withKeyword("accepted").constFirst().contains("0301111111"), inTheReplay);
    // The call's row names it on every message and in the list.
    const QString identity =
        QString::fromUtf8(late.withKeyword("disconnect").constFirst().split('\n').value(wire::CallStateIdentityField)).trimmed();
    QCOMPARE(wire::callIdentityStart(identity).isValid(), true);
    QCOMPARE(QString::fromUtf8(start.split('\n').value(wire::CallIdentityField)).trimmed(), identity);
    // In the list, the identity is the last field of the call's record.
    if (inTheReplay)
        QVERIFY(late.withKeyword("accepted").constFirst().contains("|" + identity.toUtf8() + "\xFF"));
    // So did the first push of the ring, sent before the row was written.
    const QByteArray firstPush = watcher.withKeyword("incomingcall").constFirst();
    QCOMPARE(QString::fromUtf8(firstPush.split('\n').value(wire::CallIdentityField)).trimmed(), identity);
    // The end comes with the end the row stores.
    QSqlQuery row(s.form->gCallsConnection().database());
    // The part of the identity before '/' is the row's CallID.
    QVERIFY(row.exec("SELECT CallID, CallEnd FROM Calls WHERE CallerID='0301111111'") && row.next());
    QCOMPARE(identity.section(u'/', 0, 0), row.value(0).toString());
    const QByteArray end = late.withKeyword("disconnect").constFirst().split('\n').value(wire::CallStateEndField);
    // The disconnect carries the end that the row stores, in the wire's date format.
    QCOMPARE(QString::fromUtf8(end).trimmed(), wire::FormatCallDate(dateTimeFromSql(row.value(1)), true));
    QVERIFY(!end.trimmed().isEmpty());
}

void CallerIdServerTest::rejectCall_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("rejected");
    QTest::newRow("the ringing pushed call") << "ringing" << true;
    QTest::newRow("unknown id") << "unknown" << false;
    QTest::newRow("ended call") << "ended" << false;
    QTest::newRow("not pushed to this client") << "other" << false;
}

void CallerIdServerTest::rejectCall()
{
    QFETCH(QString, which);
    QFETCH(bool, rejected);
    Server s;
    s.monitor();
    QVERIFY(s.server->isListening());
    // Listening to 9999 only keeps the ring away from this client in the "other" case.
    Probe& probe = s.loggedIn(which == "other" ? "9999" : "");

    telephony::VirtualPhoneControl::Offer offer;
    offer.caller = "0301234";
    offer.called = "5551";
    const qint32 handle = s.control.ring(0, offer);
    QTRY_COMPARE(probe.withKeyword("incomingcall").size(), which == "other" ? 0 : 1);
    if (which == "other")
        QTRY_VERIFY(s.log().contains("does not match filter"));
    if (which == "ended") {
        s.control.hangUp(handle);
        QTRY_COMPARE(probe.withKeyword("disconnect").size(), 1);
    }
    s.control.clearJournal();
    // 4711 names no call.
    const QString id = which == "unknown" ? "4711" : QString::number(handle);
    probe.send(wire::encodeMessage("rejectcall", {id}));
    // Waits for either outcome's log line.
    QTRY_VERIFY(s.log().contains("Rejecting call on") || s.log().contains("cannot reject call " + id));

    QStringList answers;
    for (const telephony::JournalEntry& entry : s.control.journal()) {
        if (entry.routine == "TapiLineAnswer")
            answers << entry.arguments.join(',');
    }
    // A rejection answers the call exactly once, with the arguments 0 and the handle, and later
    // drops it. Every other case calls neither routine.
    QCOMPARE(answers, rejected ? QStringList{"0," + QString::number(handle)} : QStringList());
    if (rejected) {
        QTRY_VERIFY(std::any_of(s.control.journal().cbegin(), s.control.journal().cend(),
                                [](const telephony::JournalEntry& entry) { return entry.routine == "TapiLineDrop"; }));
    }
    QVERIFY(!probe.closed());
}

void CallerIdServerTest::outgoingDevices()
{
    // Of the four lines only Line A is offered: two are skipped by their names, and Line B by its
    // settings.
    const QList<telephony::VirtualLine> lines{{"Line A"}, {"IPCONF1"}, {"H3230"}, {"Line B", 0x4, false}};
    Server s({}, lines);
    s.start();
    Probe& probe = s.loggedIn();
    probe.send(wire::encodeMessage("getoutgoingdevices"));
    QTRY_COMPARE(probe.withKeyword("outgoingdevices").size(), 1);
    QCOMPARE(probe.withKeyword("outgoingdevices").constFirst(),
             QByteArray("outgoingdevices\r\n500|Line A (Kestrin Server)\xFF"));

    // A plug-in added after start. Its three devices all get id 1, its position plus one, and
    // follow the line.
    s.form->colConnectionPlugins().Add("Fake.Connection",
                                       std::make_shared<DevicePlugin>(QStringList{"Phone 1", "Phone 2", "Phone 3"}));
    probe.send(wire::encodeMessage("getoutgoingdevices"));
    QTRY_COMPARE(probe.withKeyword("outgoingdevices").size(), 2);
    QCOMPARE(probe.withKeyword("outgoingdevices").constLast(),
             QByteArray("outgoingdevices\r\n500|Line A (Kestrin Server)\xFF" "1|Phone 1 (Kestrin Server)\xFF"
                        "1|Phone 2 (Kestrin Server)\xFF" "1|Phone 3 (Kestrin Server)\xFF"));
}

void CallerIdServerTest::startFailures_data()
{
    QTest::addColumn<QString>("port");
    // Each text is refused as a port. "busy" is replaced by a port that a QTcpServer holds.
    QTest::newRow("letters") << "abc";
    QTest::newRow("zero") << "0";
    QTest::newRow("too high") << "65536";
    QTest::newRow("empty") << "";
    QTest::newRow("sign") << "+5773";
    QTest::newRow("in use") << "busy";
}

void CallerIdServerTest::startFailures()
{
    QFETCH(QString, port);
    Server s;
    QTcpServer holder;
    if (port == "busy") {
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        port = QString::number(holder.serverPort());
    }
    s.monitor(port);

    QVERIFY(!s.server->isListening());
    // Neither the server nor monitoring is running, one box names the port, and no line is open.
    QVERIFY(!s.form->Active().value());
    QCOMPARE(s.env.boxes().texts().size(), 1);
    QVERIFY(s.env.boxes().texts().constFirst().contains(port));
    QVERIFY(s.control.openLines().isEmpty());
}

void CallerIdServerTest::stopClosesEveryClient()
{
    Server s;
    const QString port = QString::number(Server::freePort());
    s.monitor(port);
    QVERIFY(s.server->isListening());
    Probe& accepted = s.loggedIn();
    Probe& waiting = s.connectProbe();

    // The setting and the flag keep the stop from asking about connected clients.
    SaveUserSetting("Warnings", "DontAskExitWithConnectedClients", "1");
    s.form->monitoring().bNoStopQuestion = true;
    s.form->btnStartStop_Click();
    QTRY_VERIFY(accepted.closed());
    QTRY_VERIFY(waiting.closed());
    QVERIFY(!s.server->isListening());
    QVERIFY(s.log().contains("Stopped server"));
    QVERIFY(s.log().contains("Disconnected tester"));
    QCOMPARE(s.server->clientList().rowCount(), 0);

    // Starting again listens on the same port and accepts logins.
    s.form->btnStartStop_Click();
    QVERIFY(s.server->isListening());
    QCOMPARE(QString::number(s.server->port()), port);
    s.loggedIn();
}

void CallerIdServerTest::heldReadingLeavesTheBytesWithTheSender()
{
    ServerLimits limits;
    // A minute's delay keeps the session after the wrong password, with its reading held.
    limits.wrongPasswordDelayMs = 60 * 1000;
    Server s(limits);
    s.start();
    Probe& probe = s.connectProbe();
    probe.listen({}, "pc", {}, "guess");
    QTRY_VERIFY(s.log().contains("Wrong password from"));
    // 48 MiB, far beyond what kernel buffers hold.
    probe.socket.write(QByteArray(48 * 1024 * 1024, 'x'));
    QTest::qWait(1000);

    const QPointer<CConnection> session = s.server->sessions().items().constFirst();
    QVERIFY(session);
    const auto* socket = session->findChild<QTcpSocket*>();
    QVERIFY(socket);
    // The server's socket holds at most one message's worth plus one byte.
    QVERIFY(socket->bytesAvailable() <= wire::ClientMessageLimits.maxMessageBytes + 1);
    // More than the kernel's buffers hold: the rest waits at the sender.
    QVERIFY(probe.socket.bytesToWrite() > 0);
}

void CallerIdServerTest::dialsAreBounded()
{
    ServerLimits limits;
    limits.maxDialsPerSession = 2;
    // 2 live dials per session, 3 in all.
    limits.maxDials = 3;
    // Log room for every line, so the counts below are exact.
    limits.sessionLogLines = 1000;
    Server s(limits);
    s.monitor();
    QVERIFY(s.server->isListening());
    Probe& first = s.loggedIn({}, "first");
    Probe& second = s.loggedIn({}, "second");
    const auto dialsBy = [&s](const QString& host) { return s.log().count("Client " + host + " asks to dial"); };
    // Many dials in one write, then a request whose answer shows they were all read.
    const auto flood = [](Probe& probe, int dials) {
        const int answered = probe.withKeyword("outgoingdevices").size();
        QByteArray bytes;
        for (int i = 0; i < dials; ++i)
            bytes += wire::encodeMessage("startcall", {"500", "030" + QString::number(i)});
        // getoutgoingdevices comes last, so its answer shows that every dial before it was read.
        probe.send(bytes + wire::encodeMessage("getoutgoingdevices"));
        QTRY_COMPARE(probe.withKeyword("outgoingdevices").size(), answered + 1);
    };

    flood(first, 50);
    // first gets 2 dials, and the other 48 are refused.
    QCOMPARE(dialsBy("first"), 2);
    QCOMPARE(s.log().count("Refused dial for first: too many calls dialled for clients"), 48);
    flood(second, 50);
    // second gets only 1, because the total of 3 is reached.
    QCOMPARE(dialsBy("second"), 1);
    QTRY_COMPARE(s.log().count("Outgoing call:"), 3);

    // The end of a call makes room for one more.
    s.control.hangUp(s.control.calls().constFirst().handle);
    // Ending the oldest call frees its dial, which belonged to first. first then gets one more,
    // reaching 3, while second still finds the total full.
    QTRY_COMPARE(s.log().count("Disconnected call from"), 1);
    flood(first, 50);
    QCOMPARE(dialsBy("first"), 3);
    flood(second, 50);
    QCOMPARE(dialsBy("second"), 1);

    // Dials whose calls were never seen ending stop counting in time.
    s.now += limits.dialLifetimeMs;
    // The clock moves by a whole lifetime. Every dial expires, since none of their calls was seen
    // ending, and second gets its 2 again, 3 in all.
    flood(second, 50);
    QCOMPARE(dialsBy("second"), 3);
}

void CallerIdServerTest::failingRequestsShareTheSessionsBurst_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("dial");
    QTest::addColumn<bool>("deviceSelected");
    QTest::addColumn<QString>("line");

    // The line refuses an empty number; with no outgoing device selected the dial fails before
    // reaching the line; rejectcall names no ringing call.
    QTest::newRow("empty number") << wire::encodeMessage("startcall", {"0", ""}) << true << true
                                  << "Outgoing call on device 0=Virtual Line 1 refused";
    QTest::newRow("no outgoing device") << wire::encodeMessage("startcall", {"0", "0301"}) << true << false
                                        << "Dialling 0301 failed: Invalid property array index";
    QTest::newRow("unknown call") << wire::encodeMessage("rejectcall", {"1"}) << false << true
                                  << "Client tester cannot reject call 1: no such ringing call";
}

// A flood of failing requests costs one burst of lines per window and its count, opens no box,
// and the dials among them count as dials.
void CallerIdServerTest::failingRequestsShareTheSessionsBurst()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, dial);
    QFETCH(bool, deviceSelected);
    QFETCH(QString, line);
    ServerLimits limits;
    // 5 lines per 2 s window.
    limits.sessionLogLines = 5;
    limits.logWindowMs = 2000;
    Server s(limits);
    s.start();
    Probe& probe = s.loggedIn();
    if (!deviceSelected)
        s.form->options().cmbOutgoingDevice.setCurrentIndex(-1);
    s.control.clearJournal();
    const auto dials = [&s] {
        int found = 0;
        for (const telephony::JournalEntry& entry : s.control.journal())
            found += entry.routine == "TapiLineDial";
        return found;
    };
    const auto send = [&probe](const QByteArray& bytes) {
        const int answered = probe.withKeyword("outgoingdevices").size();
        probe.send(bytes + wire::encodeMessage("getoutgoingdevices"));
        QTRY_COMPARE(probe.withKeyword("outgoingdevices").size(), answered + 1);
    };
    const qsizetype before = s.logLines().size();
    component().debugMode = true;
    // The guard turns debug mode off on every exit, including a failed check.
    const auto debugOff = qScopeGuard([] { component().debugMode = false; });

    // 500 failing requests in a single write.
    send(request.repeated(500));

    const QStringList flood = s.logLines().mid(before);
    QVERIFY2(flood.size() <= limits.sessionLogLines, qPrintable(flood.join('\n')));
    QVERIFY2(!flood.filter(line).isEmpty(), qPrintable(flood.join('\n')));
    // With a device selected, the first two dials reach the line even though it refuses them, up
    // to the per-session limit of 2. Without a device, none does.
    QCOMPARE(dials(), dial && deviceSelected ? limits.maxDialsPerSession : 0);
    QVERIFY(s.env.boxes().texts().isEmpty());
    const QRegularExpression count("\\(\\d+ more lines of client tester not logged\\)$");
    // The count line comes when the window closes, by its timer alone.
    QTRY_VERIFY_WITH_TIMEOUT(!s.logLines().mid(before).filter(count).isEmpty(), 15000);
    if (!dial)
        return;

    // The failed dials count: a good one waits until they are freed, sooner than a call's.
    s.form->options().cmbOutgoingDevice.setCurrentIndex(0);
    s.control.clearJournal();
    // Refused: the failed dials still count against the limit.
    send(wire::encodeMessage("startcall", {"0", "0309999"}));
    QCOMPARE(dials(), 0);
    QVERIFY(s.log().contains("Refused dial for tester: too many calls dialled for clients"));
    // The refused lifetime of 10 s frees them, much sooner than the 90 s of a handed-on dial.
    s.now += limits.refusedDialLifetimeMs;
    send(wire::encodeMessage("startcall", {"0", "0309999"}));
    QCOMPARE(dials(), 1);
}

// A client that sends requests and reads none of the answers: once its answers wait unsent,
// its requests wait unread, in its socket and then at the client; it is served again once it
// reads.
void CallerIdServerTest::clientThatDoesNotReadIsNotRead()
{
    ServerLimits limits;
    // Above 64 KiB of unsent answers, the client's requests are no longer read.
    limits.maxUnsentWhileReading = 64 * 1024;
    Server s(limits);
    s.start();
    Probe& flooding = s.loggedIn({}, "flooding");
    flooding.reading = false;
    flooding.socket.setReadBufferSize(1);
    // Small kernel buffers, so that what they hold is soon full on both sides.
    const QPointer<CConnection> session = s.server->sessions().items().constFirst();
    auto* socket = session->findChild<QTcpSocket*>();
    for (QTcpSocket* end : {socket, &flooding.socket}) {
        // 8 KiB buffers on both ends, so both fill soon.
        end->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 8192);
        end->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8192);
    }
    const QByteArray request = wire::encodeMessage("getoutgoingdevices");
    // 256 KiB worth of requests in one write.
    const int requests = 256 * 1024 / int(request.size());
    flooding.socket.write(request.repeated(requests));

    // Waits until the server's unsent bytes pass the limit.
    QTRY_VERIFY_WITH_TIMEOUT(socket->bytesToWrite() > limits.maxUnsentWhileReading, 20000);
    Server::settle();
    const qint64 unsent = socket->bytesToWrite();
    QTest::qWait(200);
    // Nothing more was answered, nor was the client dropped for not reading.
    QCOMPARE(socket->bytesToWrite(), unsent);
    // The client still holds bytes its kernel did not take.
    QVERIFY(flooding.socket.bytesToWrite() > 0);
    QVERIFY(!s.log().contains("does not read"));
    // Others are served meanwhile.
    Probe& other = s.loggedIn({}, "other");
    other.send(request);
    QTRY_COMPARE(other.withKeyword("outgoingdevices").size(), 1);

    // Reading, with room in the kernel again.
    for (QTcpSocket* end : {socket, &flooding.socket}) {
        // Larger buffers again, so the backlog can drain.
        end->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1024 * 1024);
        end->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1024 * 1024);
    }
    flooding.socket.setReadBufferSize(0);
    flooding.reading = true;
    flooding.received += flooding.socket.readAll();
    // Every request is answered once the client reads.
    QTRY_COMPARE_WITH_TIMEOUT(int(flooding.received.count("outgoingdevices")), requests, 60000);
    QVERIFY(!flooding.closed());
}

// A flood of messages is carried out a few at a time, with other events in between.
void CallerIdServerTest::floodIsCarriedOutInTurns()
{
    ServerLimits limits;
    // At most 8 messages are carried out per turn.
    limits.messagesPerTurn = 8;
    Server s(limits);
    s.start();
    Probe& probe = s.loggedIn();
    const QPointer<CConnection> session = s.server->sessions().items().constFirst();
    int handled = 0;
    int handledBeforeOthers = -1;
    // The first message queues a zero timer. It records how many messages were handled when other
    // events got their turn.
    QObject::connect(session, &CConnection::messageReceived, [&] {
        if (++handled == 1)
            QTimer::singleShot(0, [&] { handledBeforeOthers = handled; });
    });

    probe.send(wire::encodeMessage("ping").repeated(200));

    QTRY_COMPARE(handled, 200);
    QTRY_VERIFY(handledBeforeOthers >= 1);
    QVERIFY2(handledBeforeOthers <= limits.messagesPerTurn, qPrintable(QString::number(handledBeforeOthers)));
}

void CallerIdServerTest::floodsAreLoggedInBursts()
{
    ServerLimits limits;
    // 3 session lines and 2 connection lines per 5 s window.
    limits.sessionLogLines = 3;
    limits.connectionLogLines = 2;
    limits.logWindowMs = 5000;
    Server s(limits);
    s.start();
    // A name no resolver takes is cut in the log.
    const QString name(255, 'n');
    // A 1000-character host name is cut to 255 in the log.
    Probe& probe = s.loggedIn({}, QString(1000, 'n'));
    QVERIFY(s.log().contains("Client connected: " + name + " (127.0.0.1)"));
    QVERIFY(!s.log().contains(name + 'n'));

    // Connections that go without logging in.
    for (int i = 0; i < 5; ++i) {
        // Five connections aborted before login. Only the window's lines are logged; their
        // disconnections are not.
        Probe& vanishing = s.connectProbe();
        vanishing.socket.abort();
        QTRY_COMPARE(s.server->sessions().Count(), 1);
    }
    QCOMPARE(s.log().count("Connection request:"), 2);
    QCOMPARE(s.log().count("Client disconnected:"), 0);

    QByteArray unknown;
    for (int i = 0; i < 100; ++i)
        unknown += wire::encodeMessage("hello");
    probe.send(unknown + wire::encodeMessage("getoutgoingdevices"));
    QTRY_VERIFY(!probe.withKeyword("outgoingdevices").isEmpty());
    // 3 of the 100 unknown commands are logged, and the other 97 are counted.
    QCOMPARE(s.log().count("sent an unknown command: hello"), 3);
    // The counts are written when the windows end, without a later line.
    const QString heldBack = "(97 more lines of client " + name + " not logged)";
    QTRY_VERIFY_WITH_TIMEOUT(s.log().contains(heldBack), 15000);
    // Both counts come from the timers alone, with no later line to carry them.
    QTRY_VERIFY_WITH_TIMEOUT(s.log().contains("(9 more lines of connections not logged)"), 15000);

    // Nor is a flood's count lost when its client goes.
    probe.send(unknown);
    // A second flood in a new window, then the client leaves. Closing its burst writes the count
    // without waiting for the timer.
    QTRY_COMPARE(s.log().count("sent an unknown command: hello"), 6);
    probe.socket.disconnectFromHost();
    QTRY_COMPARE(s.log().count(heldBack), 2);
}

// With the Log switch on, connections that come and go cost one burst of lines with their
// greetings in it, and the count of the rest.
void CallerIdServerTest::greetingsJoinTheConnectionsBurst()
{
    ServerLimits limits;
    limits.connectionLogLines = 3;
    limits.logWindowMs = 8000;
    Server s(limits);
    component().logMode = true;
    const auto logOff = qScopeGuard([] { component().logMode = false; });
    s.start();
    for (int i = 0; i < 5; ++i) {
        Probe& vanishing = s.connectProbe();
        vanishing.socket.abort();
        QTRY_COMPARE(s.server->sessions().Count(), 0);
    }
    // A request, a greeting and a disconnection each.
    QCOMPARE(s.log().count("Sending \"connect\""), 1);
    // Five connections with three lines each make 15. Three are logged and 12 counted.
    QTRY_VERIFY_WITH_TIMEOUT(s.log().contains("(12 more lines of connections not logged)"), 20000);
}

// A main without a GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(CallerIdServerTest)
#include "tst_calleridserver.moc"
