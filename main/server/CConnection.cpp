/*
 * Wraps one client's TCP socket: it reads framed messages through a FrameReader and emits them,
 * and it writes outgoing frames, logging each send in log or debug mode. A send first hands
 * sendWithoutWaiting a descriptor, or -1, and queueRest writes on the socket whatever was not
 * sent. While a streamed frame is open through beginFrame, continueFrame and endFrame, other
 * frames are held and written after its closing NUL. Reading is throttled by the unsent backlog
 * and by a per-turn message count. Closing goes through socketClosed, which reads out what the
 * peer sent before finishClose emits closed once.
 */
#include "CConnection.h"

#include "main/server/FrameFanout.h"

#include "common/Component.h"
#include "common/wire/WireMessage.h"

#include <QHostAddress>

namespace kestrin {

namespace {

// What a log line shows of a message at most.
constexpr qsizetype LoggedMessageLength = 256;
// The longest host name a resolver accepts.
constexpr qsizetype MaxHostNameLength = 255;
// Room for the largest message a client may send, and its NUL.
constexpr qint64 ReadBufferBytes = wire::ClientMessageLimits.maxMessageBytes + 1;

bool sendsAreLogged()
{
    return component().logMode || component().debugMode;
}

// The frame as the log shows it: fields separated by " | ", without the closing NUL.
QString loggedFrame(const QByteArray& frame)
{
    // A 300-byte frame shows only its first 256 bytes; a short frame ending in NUL loses that NUL.
    QByteArray shown = frame.left(LoggedMessageLength);
    if (shown.endsWith('\0'))
        shown.chop(1);
    // Each CRLF between fields becomes " | ".
    return QString::fromUtf8(shown).replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
}

} // namespace

CConnection::CConnection(QTcpSocket* socket, const ServerLimits& limits, LogLine log, qint64 now, QObject* parent)
    : QObject(parent)
    , lastSignOfLife(now)
    , greetedAt(now)
    , dataLog(limits.sessionLogLines, limits.logWindowMs, log,
              [this](int count) {
                  // dataLog reports the number of answer lines it skipped, together with the
                  // client's target.
                  return translated(QStringLiteral("(%s more lines of client %s not logged)"),
                                    {QString::number(count), target()});
              })
    , m_socket(socket)
    , m_reader(wire::ClientMessageLimits)
    , m_limits(limits)
    , m_log(std::move(log))
    , m_ip(peerAddressText(*socket))
{
    // The connection owns the socket from here on, so deleting the connection deletes the socket.
    socket->setParent(this);
    // Limits what Qt buffers from the client to one largest message plus its NUL.
    socket->setReadBufferSize(ReadBufferBytes);
    m_closeGrace.setSingleShot(true);
    m_closeGrace.setInterval(limits.closeGraceMs);
    connect(&m_closeGrace, &QTimer::timeout, this, &CConnection::abort);
    connect(socket, &QTcpSocket::readyRead, this, &CConnection::readAvailable);
    connect(socket, &QTcpSocket::bytesWritten, this, &CConnection::answersTaken);
    connect(socket, &QTcpSocket::disconnected, this, &CConnection::socketClosed);
    // An error that leaves the socket unconnected is handled as a close; other errors are ignored
    // here.
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
            socketClosed();
    });
}

QString CConnection::peerAddressText(const QTcpSocket& socket)
{
    const QHostAddress address = socket.peerAddress();
    bool mapped = false;
    // An IPv4-mapped IPv6 peer, ::ffff:a.b.c.d, is shown as plain a.b.c.d.
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4).toString() : address.toString();
}

QString CConnection::loggedHostName() const
{
    return HostName.left(MaxHostNameLength);
}

bool CConnection::isOpen() const
{
    // A connection that has begun closing counts as not open, even while its socket is still
    // connected.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && !m_closing;
}

bool CConnection::SendData(const QString& keyword, const QStringList& fields)
{
    return SendData(keyword, fields, m_log);
}

bool CConnection::SendData(const QString& keyword, const QStringList& fields, const LogLine& sentLine)
{
    return send(keyword, wire::encodeMessage(keyword, fields), sentLine);
}

bool CConnection::sendFrame(const QString& keyword, const QByteArray& frame)
{
    return send(keyword, frame, m_log);
}

bool CConnection::sendAnswer(const QString& keyword, const QByteArray& frame)
{
    return send(keyword, frame, [this](const QString& line) { dataLog.log(line); });
}

bool CConnection::send(const QString& keyword, const QByteArray& frame, const LogLine& sentLine)
{
    if (!admitsFrame(keyword, frame, sentLine))
        return false;
    // A descriptor is given only when nothing is queued and no frame is open, so new bytes never
    // overtake earlier ones.
    queueRest(frame, sendWithoutWaiting(directDescriptor(), frame));
    return true;
}

bool CConnection::admitsFrame(const QString& keyword, const QByteArray& frame)
{
    return admitsFrame(keyword, frame, m_log);
}

bool CConnection::admitsFrame(const QString& keyword, const QByteArray& frame, const LogLine& sentLine)
{
    // When the socket is not connected, the frame is dropped and logged only in log mode, with the
    // socket state, or 0 when there is no socket.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        if (component().logMode)
            m_log(translated(QStringLiteral("Unable to send \"%s\" to %s. State: %s"),
                             {keyword, target(), QString::number(m_socket ? int(m_socket->state()) : 0)}));
        return false;
    }
    // A client whose backlog, held frames included, goes past maxUnsentBytes is cut off rather
    // than buffered without end.
    if (unsentBytes() > m_limits.maxUnsentBytes) {
        m_log(translated(QStringLiteral("Client %s does not read, disconnecting"), {target()}));
        abort();
        return false;
    }
    if (sendsAreLogged())
        sentLine(translated(QStringLiteral("Sending \"%s\" to %s"), {keyword, target()}) + QStringLiteral(": ")
                 + loggedFrame(frame));
    return true;
}

qintptr CConnection::directDescriptor() const
{
    // Returns -1 when there is no socket, a frame is open or bytes still wait in the socket.
    return m_socket && !m_frameOpen && m_socket->bytesToWrite() == 0 ? m_socket->socketDescriptor() : -1;
}

void CConnection::queueRest(const QByteArray& frame, qsizetype sent)
{
    if (sent >= frame.size() || !m_socket)
        return;
    // While a frame is open the rest is held, because writing it now would land inside that frame;
    // sent == 0 keeps the original array.
    if (m_frameOpen) {
        m_held.append(sent == 0 ? frame : frame.sliced(sent));
        m_heldBytes += frame.size() - sent;
        return;
    }
    writeOut(frame.constData() + sent, frame.size() - sent);
}

void CConnection::writeOut(const char* bytes, qsizetype size)
{
    if (!m_socket)
        return;
    m_socket->write(bytes, size);
    // Out now, not when the event loop next runs: the rest of a call's pass (the notification
    // window) must not hold the clients up. A socket that fails here is closed on the next turn,
    // so no client message is handled in the middle of a push.
    m_flushing = true;
    m_socket->flush();
    m_flushing = false;
}

bool CConnection::beginFrame(const QString& keyword, const QByteArray& head)
{
    // Only one frame can be open at a time; its head passes the same connection and backlog checks
    // as any send.
    if (m_frameOpen || !admitsFrame(keyword, head))
        return false;
    m_frameOpen = true;
    writeOut(head.constData(), head.size());
    return true;
}

void CConnection::continueFrame(const QByteArray& part)
{
    if (m_frameOpen)
        writeOut(part.constData(), part.size());
}

void CConnection::endFrame()
{
    // Ending with no frame open does nothing, so a second endFrame is harmless.
    if (!std::exchange(m_frameOpen, false))
        return;
    // The single NUL byte closes the frame; the frames held meanwhile then go out in arrival
    // order.
    writeOut("", 1);
    const QList<QByteArray> held = std::exchange(m_held, {});
    m_heldBytes = 0;
    for (const QByteArray& frame : held)
        writeOut(frame.constData(), frame.size());
}

qint64 CConnection::unsentBytes() const
{
    return bytesToWrite() + m_heldBytes;
}

void CConnection::close()
{
    if (m_closing)
        return;
    m_closing = true;
    // m_holding stops any further message from being read; if the socket is still not unconnected
    // after closeGraceMs, the timer aborts it.
    m_holding = true;
    if (!m_socket)
        return;
    m_socket->disconnectFromHost();
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_closeGrace.start();
}

void CConnection::abort()
{
    m_closing = true;
    m_holding = true;
    if (m_socket)
        m_socket->abort();
    // With m_holding set, socketClosed reads nothing more and goes straight on to finishClose.
    socketClosed();
}

void CConnection::readAvailable()
{
    // Cleared first, so that readLater can queue another pass.
    m_readQueued = false;
    int handled = 0;
    while (m_socket && !m_holding) {
        // Unread, the requests stay in the socket, whose window then holds the client back.
        if (!m_peerGone && m_socket->bytesToWrite() > m_limits.maxUnsentWhileReading) {
            m_waitingForReader = true;
            return;
        }
        // The others' turn: one client's flood never holds them for long.
        if (handled == m_limits.messagesPerTurn) {
            readLater();
            return;
        }
        // Messages already parsed are handed out before any more bytes are taken from the socket.
        if (std::optional<wire::WireMessage> message = m_reader.popMessage()) {
            ++handled;
            emit messageReceived(this, *message);
            continue;
        }
        // A framing error emits unreadable and closes the connection only once, even when it is
        // seen on a later pass.
        if (m_reader.error() != wire::FrameReader::Error::None) {
            if (!m_closing) {
                emit unreadable(this, m_reader.error());
                close();
            }
            break;
        }
        if (m_socket->bytesAvailable() == 0)
            break;
        m_reader.append(m_socket->readAll());
    }
    // Reached only when the loop runs dry; a pass cut short by the per-turn limit queues another
    // pass, and that later pass finishes the close.
    if (m_peerGone)
        finishClose();
}

void CConnection::readLater()
{
    // At most one queued pass exists at a time.
    if (std::exchange(m_readQueued, true))
        return;
    QMetaObject::invokeMethod(this, &CConnection::readAvailable, Qt::QueuedConnection);
}

void CConnection::answersTaken()
{
    emit bytesTaken();
    // Reading resumes only when it was paused for the backlog and the backlog has fallen to
    // maxUnsentWhileReading or below.
    if (!m_waitingForReader || !m_socket || m_socket->bytesToWrite() > m_limits.maxUnsentWhileReading)
        return;
    m_waitingForReader = false;
    // Not inside the socket's own signal: the answers are written from there.
    readLater();
}

void CConnection::socketClosed()
{
    if (m_closedSignalled || m_peerGone)
        return;
    // A close signalled during writeOut's flush is deferred to the next turn.
    if (m_flushing) {
        QMetaObject::invokeMethod(this, &CConnection::socketClosed, Qt::QueuedConnection);
        return;
    }
    m_peerGone = true;
    // What the client sent before it closed still counts: read to the end, then close.
    readAvailable();
}

void CConnection::finishClose()
{
    // The closed signal fires at most once, however finishClose is reached.
    if (std::exchange(m_closedSignalled, true))
        return;
    m_closing = true;
    m_holding = true;
    m_closeGrace.stop();
    dataLog.close();
    emit closed(this);
}

} // namespace kestrin
