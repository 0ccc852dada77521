/*
 * Runs a loopback HTTP server on a thread of its own. The constructor starts serve() and blocks
 * until it has bound a port. serve() loops over connections: it reads each request head, logs it
 * under the mutex, then answers it, parks it or leaves it silent by its path. The destructor sets
 * the stop flag and joins the thread. hold() and release() share m_held with serve() through the
 * mutex, so a parked request is answered on the first loop turn after its path is released.
 */
#include "FakeHttpServer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace kestrin::testing {

QByteArray httpAnswer(int status, const QByteArray& body, const QByteArray& contentType,
                      const QByteArray& extraHeaders)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders
        + "\r\n" + body;
}

FakeHttpServer::FakeHttpServer(QMap<QByteArray, QByteArray> answers)
    : m_answers(std::move(answers))
    , m_thread(QThread::create([this] { serve(); }))
{
    m_thread->start();
    // Waits until serve() has stored m_port, so port() and url() never read 0 once the constructor
    // returns.
    m_ready.acquire();
}

FakeHttpServer::~FakeHttpServer()
{
    // serve() sees the flag only between waits of up to 20 ms for a connection, or after a
    // blocking read or answer, so wait() can take that long.
    m_stop = true;
    m_thread->wait();
}

QString FakeHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QList<QByteArray> FakeHttpServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<QByteArray> FakeHttpServer::requestLines() const
{
    QList<QByteArray> lines;
    for (const QByteArray& head : requests())
        lines.append(head.left(head.indexOf("\r\n")));
    return lines;
}

void FakeHttpServer::hold(const QByteArray& path)
{
    QMutexLocker lock(&m_mutex);
    m_held.insert(path);
}

void FakeHttpServer::release(const QByteArray& path)
{
    QMutexLocker lock(&m_mutex);
    m_held.remove(path);
}

namespace {

void answer(QTcpSocket& socket, const QByteArray& answer)
{
    socket.write(answer);
    // Waits up to 2 s at a time until the write is drained before closing, so the client receives
    // the whole answer.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
}

} // namespace

void FakeHttpServer::serve()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    m_port = server.serverPort();
    m_ready.release();
    // Sockets for paths without an answer live until serve() returns, which keeps those
    // connections open and silent.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    std::vector<std::pair<QByteArray, std::unique_ptr<QTcpSocket>>> waiting;
    while (!m_stop) {
        for (auto it = waiting.begin(); it != waiting.end();) {
            QMutexLocker lock(&m_mutex);
            if (m_held.contains(it->first)) {
                ++it;
                continue;
            }
            lock.unlock();
            answer(*it->second, m_answers.value(it->first));
            it = waiting.erase(it);
        }
        if (!server.waitForNewConnection(20))
            continue;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        QByteArray head;
        while (!head.contains("\r\n\r\n") && socket->waitForReadyRead(2000))
            head += socket->readAll();
        QMutexLocker lock(&m_mutex);
        m_requests.append(head);
        // From "GET /a?b=1 HTTP/1.1" the second space-separated field, "/a?b=1", so the query is
        // part of the key; a head with no space gives an empty path.
        const QByteArray path = head.split(' ').value(1);
        if (!m_answers.contains(path)) {
            silent.push_back(std::move(socket));
        } else if (m_held.contains(path)) {
            waiting.emplace_back(path, std::move(socket));
        } else {
            lock.unlock();
            answer(*socket, m_answers.value(path));
        }
    }
}

} // namespace kestrin::testing
