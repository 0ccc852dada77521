// The caller-ID server pushing one "incomingcall" to 1, 48 and 256 logged-in clients on
// loopback, without and with a 30 KB picture: from the push until the last client holds the
// whole message. The clients run in a process of their own (bench_fanout_client). Reference,
// the floor: the same bytes written to as many connected sockets by a plain loop of write()
// calls, read by the same client program. And the whole way in the real program: from a phone
// control ring until the first and until the last logged-in client holds its "incomingcall",
// the callers named from a contacts table of 100,000 rows, known and unknown by turns, once with
// a quiet disk and once while another process writes and fsyncs a file in a loop; references,
// a plain relay that reads the message from one socket and writes it to as many clients, its
// runs taken by turns with the rings and its runs back to back, and for the busy disk the same
// figure with a quiet one. The relay run back to back is also shown against its runs by turns.
#include "BenchServer.h"
#include "BenchSupport.h"
#include "RunningProgram.h"

#include "main/engine/MainForm.h"
#include "main/server/CallerIdServer.h"

#include "common/Settings.h"
#include "common/wire/WireMessage.h"
#include "common/wire/WirePicture.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <memory>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

using namespace kestrin;

namespace {

using bench::Password;
using bench::Version;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The client program and the lines it prints; the event loop runs while it is waited for, so
// the server goes on sending.
class ClientProcess {
public:
    ClientProcess(quint16 port, int clients, bool plain)
    {
        QStringList arguments{QStringLiteral("--port"), QString::number(port), QStringLiteral("--clients"),
                              QString::number(clients)};
        arguments << (plain ? QStringList{QStringLiteral("--plain")}
                            : QStringList{QStringLiteral("--password"), Password, QStringLiteral("--version"), Version});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(bench::programPath(QStringLiteral("bench_fanout_client")), arguments);
        if (!m_process.waitForStarted())
            bench::fail(QStringLiteral("the client program did not start"));
    }
    ~ClientProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    QByteArray nextLine()
    {
        const QDeadlineTimer deadline(60000);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                bench::fail(QStringLiteral("the clients stopped answering"));
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return m_process.readLine().trimmed();
    }
    // The steady clock when the last and when the first client held the next message.
    struct Done {
        qint64 lastNs = 0;
        qint64 firstNs = 0;
    };
    Done nextDone()
    {
        const QList<QByteArray> words = nextLine().split(' ');
        if (words.value(0) != "DONE" || words.size() != 4)
            bench::fail(QStringLiteral("unexpected answer from the clients"));
        return {words.value(2).toLongLong(), words.value(3).toLongLong()};
    }

private:
    QProcess m_process;
};

// Writes all of bytes to a socket that may take them in parts.
void writeAll(int socket, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written = ::write(socket, bytes.constData() + sent, size_t(bytes.size() - sent));
        if (written > 0) {
            sent += written;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{socket, POLLOUT, 0};
            ::poll(&writable, 1, 1000);
        } else if (written < 0 && errno != EINTR) {
            bench::fail(QStringLiteral("a plain write failed"));
        }
    }
}

// As many plain connections as clients, to the client program in plain mode.
class PlainClients {
    // The accepted sockets are its children: it goes after them.
    QTcpServer m_listener;

public:
    explicit PlainClients(int clients)
    {
        m_listener.setMaxPendingConnections(clients);
        if (!m_listener.listen(QHostAddress::LocalHost, 0))
            bench::fail(QStringLiteral("no plain listener"));
        process = std::make_unique<ClientProcess>(m_listener.serverPort(), clients, true);
        const QDeadlineTimer deadline(60000);
        while (int(sockets.size()) < clients) {
            if (!m_listener.waitForNewConnection(int(deadline.remainingTime())))
                bench::fail(QStringLiteral("the plain clients did not connect: ") + m_listener.errorString());
            while (QTcpSocket* socket = m_listener.nextPendingConnection())
                sockets.emplace_back(socket);
        }
        if (process->nextLine() != "READY")
            bench::fail(QStringLiteral("the plain clients are not ready"));
    }
    ~PlainClients()
    {
        // The clients end before their connections close.
        process.reset();
    }

    void writeToAll(const QByteArray& bytes)
    {
        for (const auto& socket : sockets)
            writeAll(int(socket->socketDescriptor()), bytes);
    }

    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::unique_ptr<ClientProcess> process;
};

// The floor: the frame written to every connection by a plain loop.
double plainLoopMs(const QByteArray& frame, int clients, int runs)
{
    PlainClients plain(clients);
    bench::Samples samples;
    for (int run = 0; run < runs; ++run) {
        const qint64 start = steadyNs();
        plain.writeToAll(frame);
        samples.add(double(plain.process->nextDone().lastNs - start) / 1e6);
    }
    return samples.p50();
}

// Times from a start until the first and until the last client held a message.
struct Arrivals {
    bench::Samples first, last;

    void add(qint64 startNs, ClientProcess::Done done)
    {
        first.add(double(done.firstNs - startNs) / 1e6);
        last.add(double(done.lastNs - startNs) / 1e6);
    }
};

// A plain relay: what one socket brings in is written to every client, from writing it into
// that socket until the last client holds it.
class Relay {
public:
    Relay(const QByteArray& frame, int clients)
        : m_frame(frame)
        , m_plain(clients)
    {
        if (!m_inlet.listen(QHostAddress::LocalHost, 0))
            bench::fail(QStringLiteral("no relay inlet"));
        m_source.connectToHost(QHostAddress::LocalHost, m_inlet.serverPort());
        if (!m_source.waitForConnected(10000) || !m_inlet.waitForNewConnection(10000))
            bench::fail(QStringLiteral("the relay's source did not connect"));
        m_input.reset(m_inlet.nextPendingConnection());
        QObject::connect(m_input.get(), &QTcpSocket::readyRead, [this] { m_plain.writeToAll(m_input->readAll()); });
    }

    void once(Arrivals& arrivals)
    {
        const qint64 start = steadyNs();
        m_source.write(m_frame);
        m_source.flush();
        arrivals.add(start, m_plain.process->nextDone());
    }

private:
    QByteArray m_frame;
    PlainClients m_plain;
    QTcpServer m_inlet;
    QTcpSocket m_source;
    std::unique_ptr<QTcpSocket> m_input;
};

// The real program's rings until the last logged-in client holds the call, by caller and disk.
// The relay's reference is taken by turns with the quiet rings, so that both start from the
// same idle machine; run back to back, it finds everything it needs still in the caches.
struct RingFigures {
    Arrivals known, unknown, busyKnown, busyUnknown, relay, relayBackToBack;
};

// The real program as the server, from a phone-control ring until the first and the last of
// `clients` logged-in clients holds the call; its own start and monitoring are not timed.
RingFigures ringToLastClient(const QString& runtime, const QString& loadFile, int clients, int contacts, int runs,
                             const QByteArray& relayFrame)
{
    QTcpServer finder;
    finder.listen(QHostAddress::LocalHost, 0);
    const quint16 port = finder.serverPort();
    finder.close();
    SaveMachineSetting(QString(), QStringLiteral("InstalledVersion"), Version);
    SaveUserSetting(QStringLiteral("Warnings"), QStringLiteral("WarnSettingsLocked"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options\\Devices\\Virtual Line 1"), QStringLiteral("Monitor"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ConnectOnStart"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("DataSource"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options\\Server"), QStringLiteral("Enabled"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options\\Server"), QStringLiteral("Port"), QString::number(port));
    SaveUserSetting(QStringLiteral("Options\\Server"), QStringLiteral("Pass"), Password, true);

    bench::RunningProgram program(runtime);
    if (!program.waitUntilAnswering(60000) || !program.waitForOpenLine(30000))
        bench::fail(QStringLiteral("the program did not start its server"));
    ClientProcess process(port, clients, false);
    if (process.nextLine() != "READY")
        bench::fail(QStringLiteral("the program did not accept every client"));
    const auto ring = [&](const QString& number, Arrivals& arrivals) {
        const qint64 start = steadyNs();
        const QString answer = program.command(QStringLiteral("ring 0 %1 --called 5551").arg(number));
        if (!answer.startsWith(QLatin1String("OK ")))
            bench::fail(QStringLiteral("ring refused: ") + answer);
        arrivals.add(start, process.nextDone());
        program.command(QStringLiteral("hangup ") + answer.mid(3));
        program.settle();
    };
    RingFigures figures;
    Relay relay(relayFrame, clients);
    for (int run = 0; run < runs; ++run) {
        ring(bench::callerOf(run, contacts), run % 2 == 0 ? figures.known : figures.unknown);
        relay.once(figures.relay);
    }
    for (int run = 0; run < runs; ++run)
        relay.once(figures.relayBackToBack);
    const bench::DiskLoad load(loadFile);
    for (int run = 0; run < runs; ++run)
        ring(bench::callerOf(run, contacts), run % 2 == 0 ? figures.busyKnown : figures.busyUnknown);
    SaveUserSetting(QStringLiteral("Options\\Server"), QStringLiteral("Enabled"), QStringLiteral("0"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("DataSource"), QStringLiteral("0"));
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    bench::runDiskLoadIfAsked(argc, argv);
    const bench::Options options = bench::parseOptions(argc, argv, {1, 48, 256}, 100, 100000);
    bench::Environment environment;
    QCoreApplication app(argc, argv);
    const QString runtime = environment.path(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString contacts = environment.path(QStringLiteral("contacts.db"));
    bench::makeContactsFile(contacts, options.contacts);
    bench::mapContactsFile(contacts);
    const QStringList ringCall{QString(), QStringLiteral("0301234567"), QStringLiteral("5551"), QStringLiteral("Office"),
                               QStringLiteral("Anna Example"), QStringLiteral("1"), QStringLiteral("Company 7")};
    const QString ms = QStringLiteral("ms");
    for (const int clients : options.sizes) {
        const RingFigures ring =
            ringToLastClient(runtime, environment.path(QStringLiteral("disk-load")), clients, options.contacts,
                             options.runs, wire::encodeMessage(QStringLiteral("incomingcall"), ringCall));
        const QString fanout = QStringLiteral("fanout");
        const QString byTurns = QStringLiteral("relay by turns");
        const QString backToBack = QStringLiteral("relay back to back");
        const QList<bench::Reference> relayFirst{bench::against(byTurns, ring.relay.first),
                                                 bench::against(backToBack, ring.relayBackToBack.first)};
        const QList<bench::Reference> relayLast{bench::against(byTurns, ring.relay.last),
                                                bench::against(backToBack, ring.relayBackToBack.last)};
        report(fanout, clients, QStringLiteral("ring to first client, known"), ring.known.first, ms, relayFirst);
        report(fanout, clients, QStringLiteral("ring to first client, unknown"), ring.unknown.first, ms, relayFirst);
        report(fanout, clients, QStringLiteral("ring to last client, known"), ring.known.last, ms, relayLast);
        report(fanout, clients, QStringLiteral("ring to last client, unknown"), ring.unknown.last, ms, relayLast);
        const QString quietDisk = QStringLiteral("quiet disk");
        report(fanout, clients, QStringLiteral("ring to last client, known, busy disk"), ring.busyKnown.last, ms,
               {bench::against(quietDisk, ring.known.last)});
        report(fanout, clients, QStringLiteral("ring to last client, unknown, busy disk"), ring.busyUnknown.last, ms,
               {bench::against(quietDisk, ring.unknown.last)});
        report(fanout, clients, QStringLiteral("plain relay, back to back"), ring.relayBackToBack.last, ms,
               {bench::against(byTurns, ring.relay.last)});
    }

    bench::Server server;

    QByteArray picture(30 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(22);
    for (char& byte : picture)
        byte = char(generator.bounded(256));
    const QStringList call{QString(), QStringLiteral("0301234567"), QStringLiteral("5551"), QStringLiteral("Office"),
                           QStringLiteral("Anna Example"), QStringLiteral("1"), QStringLiteral("Company 7")};
    const QList<std::pair<QString, QStringList>> variants{
        {QStringLiteral("push to last client, no picture"), call},
        {QStringLiteral("push to last client, 30 KB picture"), call + wire::pictureFields(QStringLiteral("jpg"), picture)},
    };

    int callNumber = 0;
    for (const int clients : options.sizes) {
        auto process = std::make_unique<ClientProcess>(server.server->port(), clients, false);
        if (process->nextLine() != "READY" || server.server->clientCount() != clients)
            bench::fail(QStringLiteral("not every client was accepted"));
        for (const auto& [figure, fields] : variants) {
            bench::Samples samples;
            for (int run = 0; run < options.runs; ++run) {
                QStringList message = fields;
                message[0] = QString::number(++callNumber);
                const qint64 start = steadyNs();
                server.server->PushToClients(QStringLiteral("incomingcall"), message, QStringLiteral("5551"), message[0], false);
                samples.add(double(process->nextDone().lastNs - start) / 1e6);
            }
            QStringList message = fields;
            message[0] = QString::number(callNumber);
            const double reference = plainLoopMs(wire::encodeMessage(QStringLiteral("incomingcall"), message), clients,
                                                 options.runs);
            report(QStringLiteral("fanout"), clients, figure, samples, QStringLiteral("ms"), reference);
        }
        // Every session ends before the next size logs in its own.
        process.reset();
        const QDeadlineTimer deadline(60000);
        while (server.server->clientCount() > 0) {
            if (deadline.hasExpired())
                bench::fail(QStringLiteral("the server kept the clients that left"));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    return 0;
}
