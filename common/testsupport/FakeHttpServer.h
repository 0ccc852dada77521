#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace kestrin::testing {

// A complete HTTP/1.1 answer with the given status, body and headers.
QByteArray httpAnswer(int status, const QByteArray& body, const QByteArray& contentType = "text/plain",
                      const QByteArray& extraHeaders = {});

// A web server on 127.0.0.1 with canned answers per path (with its query), served from its
// own thread because HttpGet blocks the caller's thread. Paths without an answer get none: the
// connection stays open and silent. Stops on destruction.
class FakeHttpServer {
public:
    explicit FakeHttpServer(QMap<QByteArray, QByteArray> answers);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path.
    QString url(const QString& path = {}) const;
    // The heads of the requests received, in order.
    QList<QByteArray> requests() const;
    // The request lines ("GET /path HTTP/1.1") received, in order.
    QList<QByteArray> requestLines() const;
    // Requests for path get its answer only once release(path) is called; their connections
    // stay open and silent until then.
    void hold(const QByteArray& path);
    void release(const QByteArray& path);

private:
    void serve();

    const QMap<QByteArray, QByteArray> m_answers;
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_ready;
    std::atomic<bool> m_stop = false;
    std::atomic<quint16> m_port = 0;
    mutable QMutex m_mutex;
    QList<QByteArray> m_requests;
    QSet<QByteArray> m_held;
};

} // namespace kestrin::testing
