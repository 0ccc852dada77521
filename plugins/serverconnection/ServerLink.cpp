/*
 * Carries the socket's events out as signals. Once connected, it sets a kernel limit on
 * unacknowledged data and starts a 30-second ping. Arriving bytes go through the message stream,
 * and each message or drop becomes a signal. Socket errors become socketError with a number.
 * shutDown blocks the socket's signals, aborts it and disconnects this object's signals. The
 * m_shutDown flag then stops a read that a receiver ended mid-way.
 */
#include "ServerLink.h"

#include "common/wire/WireMessage.h"

#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace kestrin::serverconnection {

namespace {

constexpr std::chrono::milliseconds PingInterval{30000};
// Unacknowledged data older than this ends the link with a socket error, so pings to a server
// that vanished without closing are noticed.
constexpr int UnacknowledgedLimitMs = 90000;
// A refused connection is reported under this number instead of Qt's enum value, as the header
// states.
constexpr int ConnectionRefusedNumber = 10061;

} // namespace

ServerLink::ServerLink(QObject* parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
{
    m_ping.setInterval(PingInterval);
    // Each ping is one framed message. It is lost silently when the link is not connected, since
    // send then returns false.
    connect(&m_ping, &QTimer::timeout, this, [this] { send(wire::encodeMessage(QStringLiteral("ping"))); });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        startPing();
        emit connected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &ServerLink::readArrived);
    // A close by the server stops the ping, so nothing more is written to a closed socket.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_ping.stop();
        emit closedByServer();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ServerLink::reportError);
}

ServerLink::~ServerLink()
{
    shutDown();
}

void ServerLink::open(const QString& host, quint16 port)
{
    m_socket->connectToHost(host, port);
}

bool ServerLink::isConnected() const
{
    return !m_shutDown && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool ServerLink::isOpening() const
{
    return !m_shutDown
        && (m_socket->state() == QAbstractSocket::HostLookupState
            || m_socket->state() == QAbstractSocket::ConnectingState);
}

bool ServerLink::send(const QByteArray& frame)
{
    // A write that queued fewer bytes than the frame counts as a failure.
    return isConnected() && m_socket->write(frame) == frame.size();
}

void ServerLink::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_ping.stop();
    // Signals are blocked before abort, so the disconnected and error signals that abort raises
    // reach none of the lambdas. disconnect() then cuts every receiver of this object's own
    // signals.
    m_socket->blockSignals(true);
    m_socket->abort();
    disconnect();
}

void ServerLink::startPing()
{
    // The descriptor is -1 without an open socket; the option is set only on a real one.
    const int descriptor = int(m_socket->socketDescriptor());
    if (descriptor >= 0)
        ::setsockopt(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, &UnacknowledgedLimitMs, sizeof UnacknowledgedLimitMs);
    m_ping.start();
}

void ServerLink::readArrived()
{
    const auto received = [this](const wire::WireMessage& message) {
        emit messageReceived(message);
        // A receiver may call shutDown() from within the signal. Returning false then stops the
        // rest of what arrived.
        return !m_shutDown;
    };
    const auto dropped = [this](wire::FrameReader::Error why) {
        // A message over the limit ends the stream for good, so the link is closed with it.
        if (why == wire::FrameReader::Error::MessageTooLong) {
            emit messageTooLong();
            shutDown();
        } else if (why == wire::FrameReader::Error::TooManyFields) {
            emit tooManyFields();
        } else {
            emit invalidMessage();
        }
        return !m_shutDown;
    };
    m_stream.read(m_socket->readAll(), received, dropped);
}

void ServerLink::reportError()
{
    // A close by the server is reported by its own signal.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    m_ping.stop();
    // Any other error is passed on as Qt's numeric error value.
    const int number =
        m_socket->error() == QAbstractSocket::ConnectionRefusedError ? ConnectionRefusedNumber : int(m_socket->error());
    emit socketError(number, m_socket->errorString());
}

} // namespace kestrin::serverconnection
