// A server's bytes as the server-connection plug-in meets them once its link is up: written over
// loopback by a caller-ID server of one client, cut into messages by the plug-in's link and acted
// on by the plug-in (call ids, calls with their pictures, the replay of missed calls into a real
// call database, outgoing devices, refusals, "timeout") towards a recording host. A message that
// ends the link ends the input; the next input links again.

#include "FuzzSupport.h"

#include "plugins/serverconnection/tests/ServerConnectionFixture.h"

#include "common/wire/FrameReader.h"
#include "common/wire/WireMessage.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <cstdlib>

using namespace kestrin;

namespace {

// Greets each new client with "connect" and accepts its "listen"; the one client before it is
// let go.
class LoopbackServer : public QObject {
public:
    LoopbackServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            if (m_client)
                m_client->deleteLater();
            m_client = m_server.nextPendingConnection();
            m_reader = wire::FrameReader(wire::ClientMessageLimits);
            QObject::connect(m_client, &QTcpSocket::readyRead, this, [this] { readClient(); });
            m_client->write(wire::encodeMessage(QStringLiteral("connect")));
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void send(const QByteArray& bytes)
    {
        if (m_client)
            m_client->write(bytes);
    }

private:
    void readClient()
    {
        m_reader.append(m_client->readAll());
        while (const std::optional<wire::WireMessage> message = m_reader.popMessage()) {
            if (message->keyword() == QStringLiteral("listen"))
                m_client->write(wire::encodeMessage(QStringLiteral("accepted"), QStringList{QString()}));
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    wire::FrameReader m_reader{wire::ClientMessageLimits};
};

struct World {
    World()
    {
        events.setHostForm(&host);
        events.setSink(&sink);
        SaveUserSetting(serverconnection::pluginSection(), QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
        SaveUserSetting(serverconnection::pluginSection(), QStringLiteral("Port"), QString::number(server.port()));
        if (!plugin.Init(&events).valueOr(false))
            std::abort();
    }

    // Links the plug-in when it is not: a refusal while up is answered once by the next Connect.
    void link()
    {
        for (int attempt = 0; attempt < 2 && !plugin.IsConnected().valueOr(false); ++attempt)
            (void)plugin.Connect();
        if (!plugin.IsConnected().valueOr(false)) {
            std::fprintf(stderr, "the plug-in cannot link to the loopback server\n");
            std::abort();
        }
    }

    // Back to an empty history, log and record for the next input.
    void forget()
    {
        QSqlQuery(host.database).exec(QStringLiteral("DELETE FROM Calls"));
        host.log.clear();
        host.handled.clear();
        sink.events.clear();
        fuzz::environment().boxes().requests.clear();
    }

    testing::FakeHost host;
    testing::CallsDatabase calls{host};
    testing::RecordingSink sink;
    sdk::KestConnEventObject events;
    LoopbackServer server;
    serverconnection::Connection plugin;
    qint32 inputs = 0;
};

World& world()
{
    static World world;
    return world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    w.link();
    // Two ends of calls close each input, and every end reaches the host. The first is always of
    // call 0, so an input that told of call 0 and its end has that end told again. The second, of
    // an id of this input's own, reported right after the first, says the input was handled; a
    // closing end that went missing leaves the input waiting, a time-out.
    const QString closingEnd = QStringLiteral("disconnect 0");
    const QString marker = QString::number(++w.inputs);
    bool handled = false;
    w.sink.onEvent = [&](const QString& event) {
        const QStringList& events = w.sink.events;
        handled = handled
                  || (event == QStringLiteral("disconnect ") + marker && events.size() > 1
                      && events[events.size() - 2] == closingEnd);
    };
    w.server.send(fuzz::bytesOf(data, size) + '\0' + wire::encodeMessage(QStringLiteral("disconnect"), {QStringLiteral("0")})
                  + wire::encodeMessage(QStringLiteral("disconnect"), {marker}));
    while (!handled && w.plugin.IsConnected().valueOr(false))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    w.sink.onEvent = nullptr;
    w.forget();
    return 0;
}
