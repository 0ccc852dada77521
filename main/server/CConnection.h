#pragma once

#include "main/server/LogBurst.h"
#include "main/server/ServerLimits.h"

#include "common/wire/FrameReader.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace kestrin {

// One client session of the caller-ID server: owns its socket and the reader that cuts what
// arrives into messages. Created at the TCP accept, filled in when its "listen" is accepted.
class CConnection : public QObject {
    Q_OBJECT
public:
    using LogLine = std::function<void(const QString& line)>;

    CConnection(QTcpSocket* socket, const ServerLimits& limits, LogLine log, qint64 now, QObject* parent = nullptr);

    QString HostName;
    QString ListenNumber;
    bool Verified = false;
    QDateTime dtConnected; // when its "listen" was accepted
    qint64 lastSignOfLife; // monotonic ms; the greeting until the acceptance
    qint64 greetedAt;      // monotonic ms

    // The peer's address, an IPv4-mapped one as dotted IPv4.
    QString IP() const { return m_ip; }
    // The host name, or the address while there is none, cut for a log line.
    QString target() const { return HostName.isEmpty() ? m_ip : loggedHostName(); }
    // The claimed host name as log lines show it: a name no resolver takes is cut.
    QString loggedHostName() const;
    // The lines this session's messages cause.
    LogBurst dataLog;
    bool isOpen() const;

    // Frames and sends one message; false when it was dropped.
    bool SendData(const QString& keyword, const QStringList& fields = {});
    // SendData whose log line goes to sentLine (a burst of the server's) instead.
    bool SendData(const QString& keyword, const QStringList& fields, const LogLine& sentLine);
    // Sends a framed message (keyword only names it in the log). A session that has left
    // maxUnsentBytes unread is aborted instead.
    bool sendFrame(const QString& keyword, const QByteArray& frame);
    // sendFrame for the answer to a request of this session: its log line is one of dataLog's.
    bool sendAnswer(const QString& keyword, const QByteArray& frame);
    // sendFrame in steps, for a frame many sessions get at once: whether the session takes it
    // (logged as sendFrame logs it); the socket a frame may skip the queue on, -1 while bytes
    // wait in it (they go first); what the kernel did not take, queued and flushed.
    bool admitsFrame(const QString& keyword, const QByteArray& frame);
    qintptr directDescriptor() const;
    void queueRest(const QByteArray& frame, qsizetype sent);

    // A frame written in parts, for an answer read a page at a time: head opens it (logged as
    // sendFrame logs a frame; false when the session takes no frame), each part follows, and
    // endFrame writes its NUL. While it is open every other frame waits behind it.
    bool beginFrame(const QString& keyword, const QByteArray& head);
    void continueFrame(const QByteArray& part);
    void endFrame();
    // What waits to leave: in the socket, and behind an open frame. More than maxUnsentBytes
    // and the session is aborted at its next frame.
    qint64 unsentBytes() const;
    // What the socket holds that the client has not taken yet.
    qint64 bytesToWrite() const { return m_socket ? m_socket->bytesToWrite() : 0; }

    // Reads nothing more until the session closes. The socket then keeps no more than one
    // message's bytes, so the sender's window closes rather than memory filling.
    void holdReading() { m_holding = true; }
    // Lets the bytes sent so far leave, then closes; aborts what has not left after
    // closeGraceMs.
    void close();
    void abort();
    bool closing() const { return m_closing; }

    static QString peerAddressText(const QTcpSocket& socket);

signals:
    void messageReceived(CConnection* session, const wire::WireMessage& message);
    // Bytes that are no message of the protocol; the session is closing.
    void unreadable(CConnection* session, wire::FrameReader::Error error);
    // The socket is closed; the session is deleted later.
    void closed(CConnection* session);
    // The client took some of what it was sent.
    void bytesTaken();

private:
    bool admitsFrame(const QString& keyword, const QByteArray& frame, const LogLine& sentLine);
    bool send(const QString& keyword, const QByteArray& frame, const LogLine& sentLine);
    // Carries out what arrived, messagesPerTurn messages in one go, while the client takes its
    // answers; once the peer is gone and all is read, closes.
    void readAvailable();
    void readLater();
    void answersTaken();
    void socketClosed();
    void finishClose();
    // Out now, not when the event loop next runs.
    void writeOut(const char* bytes, qsizetype size);

    QPointer<QTcpSocket> m_socket;
    wire::FrameReader m_reader;
    const ServerLimits& m_limits;
    LogLine m_log;
    QString m_ip;
    QTimer m_closeGrace;
    bool m_holding = false;
    bool m_waitingForReader = false; // requests wait until the client takes its answers
    bool m_readQueued = false;
    bool m_peerGone = false;
    bool m_closing = false;
    bool m_closedSignalled = false;
    bool m_flushing = false;
    bool m_frameOpen = false;
    // Frames sent while a frame was open, in order.
    QList<QByteArray> m_held;
    qint64 m_heldBytes = 0;
};

} // namespace kestrin
