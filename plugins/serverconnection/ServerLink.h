#pragma once

#include "ServerMessageStream.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace kestrin::serverconnection {

// The TCP link to the caller-ID server: the socket, the cutting of what arrives into messages
// and the keep-alive ping. It knows no message but "ping"; every event goes out as a signal.
// After shutDown() it emits nothing more; release it with deleteLater().
class ServerLink : public QObject {
    Q_OBJECT
public:
    // The most a server message may take before its NUL.
    static constexpr qsizetype MaxMessageBytes = wire::ServerMessageLimits.maxMessageBytes;
    // The most fields a server message may have after its keyword.
    static constexpr int MaxMessageFields = wire::ServerMessageLimits.maxFields;

    explicit ServerLink(QObject* parent = nullptr);
    ~ServerLink() override;

    void open(const QString& host, quint16 port);
    bool isConnected() const;
    // Still looking up the host or connecting.
    bool isOpening() const;
    // Writes one framed message without running the event loop; false when it could not.
    bool send(const QByteArray& frame);
    // Closes at once, stops the ping and cuts every signal.
    void shutDown();
    bool pinging() const { return m_ping.isActive(); }

signals:
    void connected();
    void messageReceived(const kestrin::wire::WireMessage& message);
    // A message that is no UTF-8 text was dropped.
    void invalidMessage();
    // A message of more than MaxMessageFields fields was dropped.
    void tooManyFields();
    // The server sent more than MaxMessageBytes without a NUL; the link is closed.
    void messageTooLong();
    void closedByServer();
    // 10061 stands for a refused connection, as the caller's texts know it.
    void socketError(int number, const QString& description);

private:
    void readArrived();
    void reportError();
    void startPing();

    QTcpSocket* m_socket;
    QTimer m_ping;
    ServerMessageStream m_stream;
    bool m_shutDown = false;
};

} // namespace kestrin::serverconnection
