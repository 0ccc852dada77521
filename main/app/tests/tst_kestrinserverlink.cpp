#include "common/Paths.h"
#include "common/Settings.h"
#include "common/testsupport/FakeHttpServer.h"
#include "common/testsupport/ListenPort.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/wire/FrameReader.h"
#include "common/wire/WireDate.h"
#include "common/wire/WireMessage.h"
#include "common/wire/WireRecords.h"
#include "main/app/tests/ProgramTesting.h"
#include "platform/database/SqlValues.h"
#include "platform/database/testsupport/TestDatabases.h"
#include "platform/registry/Registry.h"

#include <QLocalSocket>
#include <QSqlError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <memory>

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
using testing::telephonyJournal;

namespace {

// Settings of a server on a free port with the given password, version 4.2.0; the port.
quint16 enableServerOnFreePort(const QString& password)
{
    const quint16 port = testing::unusedListenPort();
    SaveUserSetting("Options\\Server", "Enabled", "1");
    SaveUserSetting("Options\\Server", "Port", QString::number(port));
    SaveUserSetting("Options\\Server", "Pass", password, true);
    SaveMachineSetting("", "InstalledVersion", "4.2.0");
    return port;
}

} // namespace

// The real program's caller-ID server, and its server-connection plug-in taking the calls of
// another server.
class KestrinServerLinkTest : public QObject {
    Q_OBJECT

private slots:
    void serverPushesCallsToItsClients();
    void serverPortThatCannotListenFailsTheStart_data();
    void serverPortThatCannotListenFailsTheStart();
    void serverConnectionTakesTheServersCalls();
    void serverConnectionRefusedPasswordShowsOneBox();
    void refusedReconnectionEndsTheRetriesAndLinesGoOn();
    void serverConnectionFollowsAnotherProgramsCalls();
    void callHandledLiveIsNotReplayedAsASecondRow();
    void oneClientRowPerCall_data();
    void oneClientRowPerCall();
    void clientStoppedWhileItRings_data();
    void clientStoppedWhileItRings();
    void rowsOfThePreviousVersionAreTheCallsReplayed();
    void withheldCallsOfOneSecondAreTwoCalls();
    void callHeldBackByTheServersLookup_data();
    void callHeldBackByTheServersLookup();
};

// The caller-ID server of a monitoring program, spoken to over loopback as a client would.
void KestrinServerLinkTest::serverPushesCallsToItsClients()
{
    testing::TestEnvironment env;
    const QString contacts = env.path("contacts.db");
    QVERIFY(createPeopleTable(contacts));
    mapPeopleTable("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    monitorOnStart({"Virtual Line 1"});
    const quint16 port = enableServerOnFreePort("Kennwort-77");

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
    // Answer and end name the call by its id, then by the server's row of it.
    QVERIFY(readUntil(client, received, "answered\r\n" + handle + "\r\n"));
    QVERIFY(phone({"hangup", rang.mid(3)}).startsWith("OK"));
    QVERIFY(readUntil(client, received, "disconnect\r\n" + handle + "\r\n"));

    const QString log = readFile(env.path("state/Kestrin/protocol.log"));
    QVERIFY2(log.contains("Wrong password from: 127.0.0.1"), qPrintable(log));
    QVERIFY(!log.contains("RateMal-123"));
    QVERIFY(!log.contains("Kennwort-77"));
    QVERIFY(log.contains("Client 127.0.0.1 sent no message of the protocol, disconnecting"));
    QVERIFY(log.contains("Client 127.0.0.1 sent \"startcall\" before logging in, disconnecting"));
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

void KestrinServerLinkTest::serverPortThatCannotListenFailsTheStart_data()
{
    QTest::addColumn<bool>("portInUse");
    QTest::newRow("no number") << false;
    QTest::newRow("in use") << true;
}

void KestrinServerLinkTest::serverPortThatCannotListenFailsTheStart()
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

void KestrinServerLinkTest::serverConnectionTakesTheServersCalls()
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

void KestrinServerLinkTest::serverConnectionRefusedPasswordShowsOneBox()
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
void KestrinServerLinkTest::refusedReconnectionEndsTheRetriesAndLinesGoOn()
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

// Relays loopback connections to a port, from a thread of its own so that it goes on while the
// test waits for a tool; cut() ends every connection through it, as a lost network would, and
// later ones are relayed again.
class Relay {
    class Worker : public QObject {
    public:
        quint16 open(quint16 target)
        {
            m_target = target;
            m_listener = new QTcpServer(this);
            m_listener->listen(QHostAddress::LocalHost, 0);
            connect(m_listener, &QTcpServer::newConnection, this, [this] {
                while (QTcpSocket* inner = m_listener->nextPendingConnection()) {
                    auto* outer = new QTcpSocket(inner);
                    outer->connectToHost(QHostAddress::LocalHost, m_target);
                    connect(inner, &QTcpSocket::readyRead, outer, [inner, outer] { outer->write(inner->readAll()); });
                    connect(outer, &QTcpSocket::readyRead, inner, [inner, outer] { inner->write(outer->readAll()); });
                    connect(inner, &QTcpSocket::disconnected, outer, &QTcpSocket::disconnectFromHost);
                    connect(outer, &QTcpSocket::disconnected, inner, &QTcpSocket::disconnectFromHost);
                }
            });
            return m_listener->serverPort();
        }
        void cut()
        {
            for (QTcpSocket* socket : m_listener->findChildren<QTcpSocket*>())
                socket->abort();
        }
        void close() { delete std::exchange(m_listener, nullptr); }

    private:
        quint16 m_target = 0;
        QTcpServer* m_listener = nullptr;
    };

public:
    explicit Relay(quint16 target)
    {
        m_worker.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&m_worker, [&] { m_port = m_worker.open(target); }, Qt::BlockingQueuedConnection);
    }
    ~Relay()
    {
        QMetaObject::invokeMethod(&m_worker, [this] { m_worker.close(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }
    void cut()
    {
        QMetaObject::invokeMethod(&m_worker, [this] { m_worker.cut(); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    Worker m_worker;
    quint16 m_port = 0;
};

// A server program on this machine that watches line 1 with the password "Kennwort-77", and a
// client program with hives and folders of its own whose plug-in is pointed at the server, or
// at a relay to it.
struct ServerAndClient {
    explicit ServerAndClient(testing::TestEnvironment& env, bool relayed = false)
        : serverLog(env.path("state/Kestrin/protocol.log"))
        , clientEnvironment(secondInstance(env.path("client")))
    {
        monitorOnStart({"Virtual Line 1"});
        serverCalls = userDataFolder() + "data.db";
        const quint16 serverPort = enableServerOnFreePort("Kennwort-77");
        if (relayed)
            relay = std::make_unique<Relay>(serverPort);
        const quint16 port = relayed ? relay->port() : serverPort;
        InstanceScope asClient(clientEnvironment);
        configured = useServerConnection(env.path("client"), port, "Kennwort-77");
        SaveMachineSetting("", "InstalledVersion", "4.2.0");
        clientCalls = userDataFolder() + "data.db";
        clientLog = stateFolder() + "Kestrin/protocol.log";
    }

    // The server program's log says it listens, within 20 s.
    bool serverListening() const
    {
        return QTest::qWaitFor([this] { return readFile(serverLog).contains("Enabled server "); }, 20000);
    }
    // The server program started and listening.
    bool serverUp(RunningKestrin& server) const { return server.process.waitForStarted() && serverListening(); }
    // The client program started and connected the given number of times.
    bool clientUp(RunningKestrin& client, int times = 1) const
    {
        return client.process.waitForStarted() && clientConnected(times);
    }
    // The client program's log says it connected the given number of times, within a minute.
    bool clientConnected(int times = 1) const
    {
        return QTest::qWaitFor([&] { return readFile(clientLog).count("Connected to 127.0.0.1") >= times; }, 60000);
    }

    QString serverLog;
    QString serverCalls;
    QProcessEnvironment clientEnvironment;
    QString clientCalls;
    QString clientLog;
    bool configured = false;
    std::unique_ptr<Relay> relay;
};


// The Calls of a database as "CallerID|Answered|CallDate|CallEnd" (times "yyyyMMddHHmmss",
// empty when none), in row order: an SQLite file, or a PostgreSQL schema of the test server.
QStringList callTimes(const QString& file, const testing::PostgresSchema* schema = nullptr)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(schema ? "QPSQL" : "QSQLITE", "call-times");
        if (schema) {
            db.setHostName(qEnvironmentVariable("KESTRIN_TEST_PGHOST"));
            db.setPort(qEnvironmentVariable("KESTRIN_TEST_PGPORT").toInt());
            db.setDatabaseName(qEnvironmentVariable("KESTRIN_TEST_PGDATABASE"));
            db.setUserName(qEnvironmentVariable("KESTRIN_TEST_PGUSER"));
            db.setPassword(qEnvironmentVariable("KESTRIN_TEST_PGPASSWORD"));
        } else {
            db.setDatabaseName(file);
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
        }
        QSqlQuery query(db);
        const QString table = schema ? schema->name() + ".Calls" : QString("Calls");
        if (db.open() && query.exec("SELECT CallerID, Answered, CallDate, CallEnd FROM " + table + " ORDER BY CallID")) {
            while (query.next())
                rows << QStringList{query.value(0).toString(), QString::number(query.value(1).toBool()),
                                    wire::FormatCallDate(dateTimeFromSql(query.value(2)), true),
                                    wire::FormatCallDate(dateTimeFromSql(query.value(3)), true)}
                            .join('|');
        }
    }
    QSqlDatabase::removeDatabase("call-times");
    return rows;
}

// The client's calls on a PostgreSQL schema of their own, as the README creates the table; with
// writerOnly, reached by a role that may read and write the table but not alter it.
std::unique_ptr<testing::PostgresSchema> clientCallsOnPostgres(const QProcessEnvironment& client, bool writerOnly)
{
    auto schema = std::make_unique<testing::PostgresSchema>();
    if (!schema->exec(testing::postgresCallsTable()).isEmpty())
        return nullptr;
    if (writerOnly && (!schema->exec("GRANT USAGE ON SCHEMA " + schema->name() + " TO " + testing::postgresWriter()).isEmpty()
                       || !schema->exec("GRANT SELECT, INSERT, UPDATE, DELETE ON Calls TO " + testing::postgresWriter()).isEmpty()))
        return nullptr;
    InstanceScope asClient(client);
    SaveUserSetting("Options", "CallsConnection", writerOnly ? schema->uri(testing::postgresWriter()) : schema->uri());
    return schema;
}

// Commands to the phone control of the program whose runtime folder is given, sent at once on
// one connection: rings on two lines fall in one second. The answers, one per command.
QStringList phoneAtOnce(const QString& runtimeFolder, const QStringList& commands)
{
    QLocalSocket socket;
    socket.connectToServer(runtimeFolder + "/kestrin-phone");
    if (!socket.waitForConnected(20000))
        return {};
    socket.write((commands.join('\n') + '\n').toUtf8());
    QStringList answers;
    while (answers.size() < commands.size() && (socket.canReadLine() || socket.waitForReadyRead(20000))) {
        while (socket.canReadLine())
            answers << QString::fromUtf8(socket.readLine()).trimmed();
    }
    return answers;
}
} // namespace

// Two programs on one machine: the second hears the first one's line through its server.
void KestrinServerLinkTest::serverConnectionFollowsAnotherProgramsCalls()
{
    testing::TestEnvironment env;
    // The server program knows Ann Lee.
    const QString contacts = env.path("contacts.db");
    QVERIFY(createPeopleTable(contacts));
    mapPeopleTable("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    const ServerAndClient programs(env);
    QVERIFY(programs.configured);
    const auto& [serverLog, serverCalls, clientEnvironment, clientCalls, clientLog, configured, relay] = programs;

    RunningKestrin server;

    QVERIFY(programs.serverUp(server));
    {
        RunningKestrin client(clientEnvironment);
        QVERIFY(programs.clientUp(client));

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
    QVERIFY(programs.serverListening());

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

// The one-machine recipe: the client accepts every number, the line gives no called number. A
// call rung and hung up at once comes back in the replay after the server restarts (it is of
// the second of the client's last call) and is known as the call held already.
void KestrinServerLinkTest::callHandledLiveIsNotReplayedAsASecondRow()
{
    testing::TestEnvironment env;
    const ServerAndClient programs(env);
    QVERIFY(programs.configured);
    const auto& [serverLog, serverCalls, clientEnvironment, clientCalls, clientLog, configured, relay] = programs;
    RunningKestrin server;
    QVERIFY(programs.serverUp(server));
    RunningKestrin client(clientEnvironment);
    QVERIFY(programs.clientUp(client));

    const QString rang = phone({"ring", "0", "0301234"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    QVERIFY(phone({"hangup", rang.mid(3)}).startsWith("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(clientCalls, "CalledID"), QStringList{"Virtual Line 1"}, 20000);
    // The client handled it: its LastCall is of that second.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            InstanceScope asClient(clientEnvironment);
            return !userText("", "LastCall").isEmpty();
        }(),
        20000);

    server.process.kill();
    QVERIFY(server.process.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(clientLog).contains("Kestrin Server was stopped"), 20000);
    server.process.start(testing::TestEnvironment::binary("Kestrin"), {});
    QVERIFY(server.process.waitForStarted());
    QVERIFY(programs.clientConnected(2));
    QCOMPARE(callsColumn(clientCalls, "CallerID"), QStringList{"0301234"});
    QCOMPARE(calledDevices(clientCalls), QStringList{"Kestrin Server"});
}

void KestrinServerLinkTest::oneClientRowPerCall_data()
{
    QTest::addColumn<QString>("story");
    QTest::newRow("caller id after the ring") << "caller id late";
    QTest::newRow("client started while it rings") << "client late";
    QTest::newRow("link lost, the call ends meanwhile") << "link lost, ended";
    QTest::newRow("link lost, the call goes on") << "link lost, going on";
    QTest::newRow("client killed, the call ends meanwhile") << "killed, ended";
    QTest::newRow("client killed, back while the call goes on") << "killed, going on";
    QTest::newRow("client quit, back after the call's end") << "quit, ended";
    QTest::newRow("caller id after the answer") << "caller id after the answer";
}

// However the client hears of a call (told again once the caller id came, before or after the
// answer, told when it joins while the phone rings, or once it is back after its link was lost or
// it was killed or quit), it holds one row of it, answered and ended, as the server does; where
// its replay told it, with the server's start or end.
void KestrinServerLinkTest::oneClientRowPerCall()
{
    QFETCH(QString, story);
    testing::TestEnvironment env;
    const QString contacts = env.path("contacts.db");
    QVERIFY(createPeopleTable(contacts));
    mapPeopleTable("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    const ServerAndClient programs(env, true);
    QVERIFY(programs.configured);
    const auto& [serverLog, serverCalls, clientEnvironment, clientCalls, clientLog, configured, relay] = programs;
    {
        // The client took calls before: the last one yesterday.
        InstanceScope asClient(clientEnvironment);
        SaveUserSetting("", "LastCall", wire::FormatCallDate(QDateTime::currentDateTime().addDays(-1), true));
    }
    RunningKestrin server;
    QVERIFY(programs.serverUp(server));
    std::unique_ptr<RunningKestrin> client;
    const auto startClient = [&] {
        client = std::make_unique<RunningKestrin>(clientEnvironment);
        return programs.clientUp(*client);
    };
    const bool lateClient = story == "client late";
    if (!lateClient)
        QVERIFY(startClient());

    const bool callerAfterAnswer = story == "caller id after the answer";
    QStringList ring{"ring", "0", callerAfterAnswer ? "" : "0301234", "--called", "5551"};
    if (story == "caller id late")
        ring << "--withhold";
    const QString rang = phone(ring);
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    const QString handle = rang.mid(3);
    const QString caller = callerAfterAnswer ? "||" : "0301234|Ann Lee|";
    QTRY_COMPARE_WITH_TIMEOUT(callRows(serverCalls), QStringList{caller + (callerAfterAnswer ? "" : "7") + "|5551|0|0|0"},
                              20000);
    if (lateClient)
        QVERIFY(startClient());
    QTRY_COMPARE_WITH_TIMEOUT(callRows(clientCalls), QStringList{caller + "|5551|0|0|0"}, 20000);
    QVERIFY(phone({"answer", handle}).startsWith("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(callRows(clientCalls), QStringList{caller + "|5551|1|0|0"}, 20000);
    if (callerAfterAnswer) {
        QVERIFY(phone({"callerid", handle, "0301234"}).startsWith("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(callRows(clientCalls), QStringList{"0301234|Ann Lee||5551|1|0|0"}, 20000);
    }

    if (story.startsWith("link lost")) {
        relay->cut();
        QTRY_VERIFY_WITH_TIMEOUT(readFile(clientLog).contains("Kestrin Server was stopped"), 20000);
    } else if (story.startsWith("killed") || story.startsWith("quit")) {
        if (story.startsWith("quit")) {
            client->process.terminate();
            QVERIFY(client->process.waitForFinished(20000));
            // The client ended the call as it quit.
            QCOMPARE(callRows(clientCalls), QStringList{"0301234|Ann Lee||5551|1|1|1"});
        }
        client.reset();
        QVERIFY(QFile::remove(clientLog));
    }
    const bool endsMeanwhile = story.endsWith("ended");
    if (endsMeanwhile)
        QVERIFY(phone({"hangup", handle}).startsWith("OK"));
    if (story.startsWith("killed") || story.startsWith("quit")) {
        if (endsMeanwhile)
            QTRY_COMPARE_WITH_TIMEOUT(callRows(serverCalls), QStringList{"0301234|Ann Lee|7|5551|1|1|1"}, 20000);
        QVERIFY(startClient());
    } else if (story.startsWith("link lost")) {
        QVERIFY(programs.clientConnected(2));
    }
    if (!endsMeanwhile)
        QVERIFY(phone({"hangup", handle}).startsWith("OK"));

    const QStringList oneRow{"0301234|Ann Lee||5551|1|1|1"};
    QTRY_COMPARE_WITH_TIMEOUT(callRows(clientCalls), oneRow, 30000);
    QCOMPARE(callRows(serverCalls), QStringList{"0301234|Ann Lee|7|5551|1|1|1"});
    if (lateClient || story == "killed, going on")
        QCOMPARE(callsColumn(clientCalls, "CallDate"), callsColumn(serverCalls, "CallDate"));
    if (endsMeanwhile) {
        QCOMPARE(callsColumn(clientCalls, "CallEnd"), callsColumn(serverCalls, "CallEnd"));
        QCOMPARE(callsColumn(clientCalls, "CallDuration"), callsColumn(serverCalls, "CallDuration"));
    }
    QCOMPARE(client->process.state(), QProcess::Running);
}

void KestrinServerLinkTest::clientStoppedWhileItRings_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("killed");
    QTest::addColumn<bool>("backWhileItRings");
    QTest::addColumn<bool>("answered");
    for (const char* database : {"SQLite", "PostgreSQL", "PostgreSQL, a role that may not alter Calls"}) {
        QTest::addRow("%s: quit while it rings, back after its end", database) << database << false << false << true;
        QTest::addRow("%s: killed while it rings, back after its end", database) << database << true << false << true;
        QTest::addRow("%s: killed while it rings, never answered", database) << database << true << false << false;
        QTest::addRow("%s: killed while it rings, back while it rings", database) << database << true << true << true;
    }
}

// A client stopped while a call rings (before any message of the call but its ring) holds one
// row of it once it is back, with the server's start, answer and end, whatever database holds
// its calls.
void KestrinServerLinkTest::clientStoppedWhileItRings()
{
    QFETCH(QString, database);
    QFETCH(bool, killed);
    QFETCH(bool, backWhileItRings);
    QFETCH(bool, answered);
    testing::TestEnvironment env;
    const ServerAndClient programs(env);
    QVERIFY(programs.configured);
    const auto& [serverLog, serverCalls, clientEnvironment, clientCalls, clientLog, configured, relay] = programs;
    std::unique_ptr<testing::PostgresSchema> schema;
    if (database != "SQLite") {
        if (!testing::postgresAvailable())
            QSKIP("no test PostgreSQL server");
        schema = clientCallsOnPostgres(clientEnvironment, database.contains("may not alter"));
        QVERIFY(schema);
    }
    {
        InstanceScope asClient(clientEnvironment);
        SaveUserSetting("", "LastCall", wire::FormatCallDate(QDateTime::currentDateTime().addDays(-1), true));
    }
    const auto clientRows = [&] { return callTimes(clientCalls, schema.get()); };
    RunningKestrin server;
    QVERIFY(programs.serverUp(server));
    std::unique_ptr<RunningKestrin> client;
    const auto startClient = [&] {
        client = std::make_unique<RunningKestrin>(clientEnvironment);
        return programs.clientUp(*client);
    };
    QVERIFY(startClient());

    const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    const QString handle = rang.mid(3);
    QTRY_COMPARE_WITH_TIMEOUT(clientRows().size(), 1, 20000);
    if (killed)
        client->process.kill();
    else
        client->process.terminate();
    QVERIFY(client->process.waitForFinished(20000));
    client.reset();
    QVERIFY(QFile::remove(clientLog));
    if (backWhileItRings)
        QVERIFY(startClient());
    if (answered)
        QVERIFY(phone({"answer", handle}).startsWith("OK"));
    QVERIFY(phone({"hangup", handle}).startsWith("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(serverLog).contains("Disconnected call from 0301234"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(callTimes(serverCalls).value(0).endsWith('|') != answered, 20000);
    if (!backWhileItRings)
        QVERIFY(startClient());

    const QStringList serverRows = callTimes(serverCalls);
    QCOMPARE(serverRows.size(), 1);
    QVERIFY2(serverRows[0].startsWith(answered ? "0301234|1|" : "0301234|0|"), qPrintable(serverRows[0]));
    QTRY_COMPARE_WITH_TIMEOUT(clientRows(), serverRows, 30000);
    QCOMPARE(client->process.state(), QProcess::Running);
}

// A client whose calls the previous version stored (rows that name no call, in a table without
// the column that keeps the names) holds each call the server replays to it once.
void KestrinServerLinkTest::rowsOfThePreviousVersionAreTheCallsReplayed()
{
    testing::TestEnvironment env;
    const ServerAndClient programs(env);
    QVERIFY(programs.configured);
    const auto& [serverLog, serverCalls, clientEnvironment, clientCalls, clientLog, configured, relay] = programs;
    RunningKestrin server;
    QVERIFY(programs.serverUp(server));
    {
        RunningKestrin client(clientEnvironment);
        QVERIFY(programs.clientUp(client));
        const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
        QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
        QVERIFY(phone({"answer", rang.mid(3)}).startsWith("OK"));
        QVERIFY(phone({"hangup", rang.mid(3)}).startsWith("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(!callTimes(serverCalls).value(0).endsWith('|'), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(callTimes(clientCalls), callTimes(serverCalls), 20000);
        client.process.terminate();
        QVERIFY(client.process.waitForFinished(20000));
    }
    {
        // As the previous version left the table: no names of calls, no column for them.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "previous-version");
        db.setDatabaseName(clientCalls);
        QSqlQuery query(db);
        QVERIFY(db.open());
        QVERIFY2(query.exec("DROP INDEX Calls_ServerCall") && query.exec("ALTER TABLE Calls DROP COLUMN ServerCall"),
                 qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase("previous-version");
    QVERIFY(QFile::remove(clientLog));
    RunningKestrin client(clientEnvironment);
    QVERIFY(programs.clientUp(client));
    // The login's replay (from 10 s before the last call handled) carried the call: its row
    // takes the server's name of it.
    QTRY_VERIFY_WITH_TIMEOUT(!callsColumn(clientCalls, "ServerCall").value(0).isEmpty(), 20000);
    QCOMPARE(callTimes(clientCalls), callTimes(serverCalls));
}

// Two withheld calls in one second on two of the server's lines while the client is away: the
// client holds both.
void KestrinServerLinkTest::withheldCallsOfOneSecondAreTwoCalls()
{
    testing::TestEnvironment env;
    const ServerAndClient programs(env);
    QVERIFY(programs.configured);
    const auto& [serverLog, serverCalls, clientEnvironment, clientCalls, clientLog, configured, relay] = programs;
    monitorOnStart({"Virtual Line 1", "Virtual Line 2"});
    {
        InstanceScope asClient(clientEnvironment);
        SaveUserSetting("", "LastCall", wire::FormatCallDate(QDateTime::currentDateTime().addDays(-1), true));
    }
    RunningKestrin server;
    QVERIFY(programs.serverUp(server));
    // Until a pair falls in one second (each pair's rings are given at once).
    bool oneSecond = false;
    for (int pair = 0; pair < 5 && !oneSecond; ++pair) {
        const QStringList rang =
            phoneAtOnce(env.path("runtime"), {"ring 0 \"\" --called 5551", "ring 1 \"\" --called 5551"});
        QCOMPARE(rang.size(), 2);
        for (const QString& answer : rang) {
            QVERIFY2(answer.startsWith("OK "), qPrintable(answer));
            QVERIFY(phone({"hangup", answer.mid(3)}).startsWith("OK"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(callTimes(serverCalls).size(), 2 * (pair + 1), 20000);
        const QStringList rows = callTimes(serverCalls).mid(2 * pair);
        oneSecond = rows[0] == rows[1];
    }
    QVERIFY(oneSecond);
    QVERIFY2(callTimes(serverCalls).value(0).startsWith("|0|"), qPrintable(callTimes(serverCalls).join(" / ")));

    RunningKestrin client(clientEnvironment);
    QVERIFY(programs.clientUp(client));
    QTRY_COMPARE_WITH_TIMEOUT(callTimes(clientCalls), callTimes(serverCalls), 20000);
}

void KestrinServerLinkTest::callHeldBackByTheServersLookup_data()
{
    QTest::addColumn<bool>("directoryAnswers");
    QTest::newRow("the server's directory answers after the call's end") << true;
    QTest::newRow("the server's directory never answers") << false;
}

// The server tells of a call only once its directory answered (or its lookup gave up): a call
// answered and ended meanwhile is held by the client with the server's start and end, not as a
// call of no length after its end.
void KestrinServerLinkTest::callHeldBackByTheServersLookup()
{
    QFETCH(bool, directoryAnswers);
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(proxy);
    testing::TestEnvironment env;
    const QByteArray asked = "/Controller?context=4&form_name=search_inv&action=43&page=5&ph=0301234567";
    testing::FakeHttpServer directory({{asked, testing::httpAnswer(200, "<p>No results</p>")}});
    directory.hold(asked);
    QCOMPARE(runTool("kestrin-regsvr", {"-s", KESTDASOERTLICHE_MODULE}), 0);
    const QString shipped = QFileInfo(testing::TestEnvironment::binary("Kestrin")).absolutePath()
        + "/../share/kestrin/reverseplugins.reg";
    QCOMPARE(runTool("kestrin-reg", {"import", shipped}), 0);
    SaveMachineSetting("KestDasOertliche", "BaseUrl", directory.url());
    SaveUserSetting("Options", "ReverseLookup", "1");
    SaveUserSetting("Options", "ReverseCountry", "Germany");
    SaveUserSetting("Options", "ReversePlugin", "KestDasOertliche.CLookUp");
    const ServerAndClient programs(env);
    QVERIFY(programs.configured);
    const auto& [serverLog, serverCalls, clientEnvironment, clientCalls, clientLog, configured, relay] = programs;
    RunningKestrin server;
    QVERIFY(programs.serverUp(server));
    RunningKestrin client(clientEnvironment);
    QVERIFY(programs.clientUp(client));

    const QString rang = phone({"ring", "0", "0301234567", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    QTRY_VERIFY_WITH_TIMEOUT(!directory.requestLines().isEmpty(), 20000);
    // Seconds apart, as people answer and hang up, and a directory answers.
    QTest::qWait(2000);
    QVERIFY(phone({"answer", rang.mid(3)}).startsWith("OK"));
    QTest::qWait(2000);
    QVERIFY(phone({"hangup", rang.mid(3)}).startsWith("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(!callTimes(serverCalls).value(0).endsWith('|'), 20000);
    // The client has heard nothing of the call yet.
    QCOMPARE(callTimes(clientCalls), QStringList());
    if (directoryAnswers) {
        QTest::qWait(2000);
        directory.release(asked);
    }
    QTRY_COMPARE_WITH_TIMEOUT(callTimes(clientCalls).size(), 1, 40000);
    QTRY_COMPARE_WITH_TIMEOUT(callTimes(clientCalls), callTimes(serverCalls), 20000);
    QVERIFY2(callTimes(serverCalls).value(0).startsWith("0301234567|1|"), qPrintable(callTimes(serverCalls).value(0)));
}

QTEST_GUILESS_MAIN(KestrinServerLinkTest)
#include "tst_kestrinserverlink.moc"
