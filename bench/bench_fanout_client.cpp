// The clients of the fanout benchmark, in a process of their own so that they do not share the
// server's event loop: --clients N connections to 127.0.0.1 --port P, each logged in with
// "listen" (--password, --version), or left as they are with --plain. Prints "READY" once all
// are in, then "DONE <round> <last> <first>" each time every connection holds one more whole
// "incomingcall" message, last and first being the steady clock in nanoseconds when the last and
// the first connection completed it. Ends when its input closes.
#include "common/wire/FrameReader.h"
#include "common/wire/WireMessage.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace kestrin;

namespace {

// At most this many connections wait for acceptance at once: the server refuses more from one
// address, and a burst of connections overflows a listener's backlog.
constexpr int ConnectsAtOnce = 8;
// A 30 KB picture travels as some 550 Base64 lines.
constexpr wire::FrameLimits PushLimits{4 * 1024 * 1024, 100000};

[[noreturn]] void stop(const QString& why)
{
    std::fprintf(stderr, "bench_fanout_client: %s\n", qPrintable(why));
    std::exit(1);
}

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Settings {
    quint16 port = 0;
    int clients = 0;
    bool plain = false;
    QString password;
    QString version;
};

Settings parse(const QStringList& arguments)
{
    Settings settings;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        const QString value = arguments.value(i + 1);
        if (name == QLatin1String("--plain")) {
            settings.plain = true;
            continue;
        }
        if (name == QLatin1String("--port"))
            settings.port = quint16(value.toUInt());
        else if (name == QLatin1String("--clients"))
            settings.clients = value.toInt();
        else if (name == QLatin1String("--password"))
            settings.password = value;
        else if (name == QLatin1String("--version"))
            settings.version = value;
        else
            stop(QStringLiteral("unknown option ") + name);
        ++i;
    }
    if (settings.port == 0 || settings.clients <= 0)
        stop(QStringLiteral("--port and --clients are needed"));
    return settings;
}

class Clients : public QObject {
public:
    explicit Clients(Settings settings) : m_settings(std::move(settings))
    {
        for (int i = 0; i < std::min(ConnectsAtOnce, m_settings.clients); ++i)
            connectOne();
    }
    ~Clients() override
    {
        // Closing at the end is no loss of the server.
        for (const auto& client : m_clients)
            client->socket.disconnect(this);
    }

private:
    struct Client {
        QTcpSocket socket;
        wire::FrameReader reader{PushLimits};
        bool in = false;
    };

    void connectOne()
    {
        auto client = std::make_unique<Client>();
        Client* raw = client.get();
        const int number = int(m_clients.size());
        m_clients.push_back(std::move(client));
        connect(&raw->socket, &QTcpSocket::readyRead, this, [this, raw, number] { read(*raw, number); });
        connect(&raw->socket, &QTcpSocket::disconnected, this, [] { stop(QStringLiteral("the server closed a connection")); });
        if (m_settings.plain)
            connect(&raw->socket, &QTcpSocket::connected, this, [this, raw] { admitted(*raw); });
        raw->socket.connectToHost(QHostAddress::LocalHost, m_settings.port);
    }

    void read(Client& client, int number)
    {
        client.reader.append(client.socket.readAll());
        while (const std::optional<wire::WireMessage> message = client.reader.popMessage())
            handle(client, number, *message);
        if (client.reader.error() != wire::FrameReader::Error::None)
            stop(QStringLiteral("unreadable bytes from the server"));
    }

    void handle(Client& client, int number, const wire::WireMessage& message)
    {
        const QString keyword = message.keyword();
        if (keyword == QLatin1String("connect")) {
            client.socket.write(wire::encodeMessage(QStringLiteral("listen"),
                                                    {QString(), m_settings.password,
                                                     QStringLiteral("bench-client-%1").arg(number), QString(),
                                                     m_settings.version}));
        } else if (keyword == QLatin1String("accepted")) {
            admitted(client);
        } else if (keyword == QLatin1String("incomingcall")) {
            pushed();
        } else if (!client.in) {
            stop(QStringLiteral("refused: ") + keyword);
        }
    }

    void admitted(Client& client)
    {
        client.in = true;
        if (int(m_clients.size()) < m_settings.clients)
            connectOne();
        if (++m_in == m_settings.clients)
            say("READY");
    }

    static qint64 steadyNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void pushed()
    {
        if (m_holding++ == 0)
            m_firstNs = steadyNs();
        if (m_holding < m_settings.clients)
            return;
        say("DONE " + QByteArray::number(m_round) + ' ' + QByteArray::number(steadyNs()) + ' '
            + QByteArray::number(m_firstNs));
        m_holding = 0;
        ++m_round;
    }

    Settings m_settings;
    std::vector<std::unique_ptr<Client>> m_clients;
    int m_in = 0;
    int m_holding = 0; // connections that hold the current round's message
    qint64 m_firstNs = 0; // when the first of them had it whole
    int m_round = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Clients clients(parse(app.arguments()));
    // The benchmark closes the input when it is done.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}
