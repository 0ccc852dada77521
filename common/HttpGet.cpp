#include "HttpGet.h"

#include "platform/vcard/TextDecoding.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

namespace kestrin {

namespace {

constexpr qint16 noAnswer = 500;

struct Answer {
    bool received = false;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QString failure; // why nothing was received
};

// An error of the connection itself, as opposed to one that only restates the HTTP status.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure;
}

// A close that races the last read can reach the reply as a clean end: the length it announced
// tells. A compressed body is counted after it is unpacked, so only a plain one is measured.
bool isShortOfItsLength(const QNetworkReply& reply, const QByteArray& body)
{
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    bool known = false;
    const qint64 announced = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known && body.size() < announced;
}

class SystemProxies : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        return systemProxyForQuery(query);
    }
};

QNetworkRequest makeRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1)"));
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

// How often a fetch looks whether its thread was asked to stop.
constexpr std::chrono::milliseconds interruptionCheck{50};

// Runs on the worker thread: one request, its own event loop, bounded by the time-out and cap,
// and ended early when the thread is asked to stop.
Answer fetch(const QUrl& url, std::chrono::milliseconds timeout)
{
    QNetworkAccessManager manager;
    manager.setProxyFactory(new SystemProxies);
    std::unique_ptr<QNetworkReply> reply(manager.get(makeRequest(url)));
    QByteArray body;
    Answer answer;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        answer.failure = QStringLiteral("no answer within %1 ms").arg(timeout.count());
        reply->abort();
    });
    QTimer interruption;
    QObject::connect(&interruption, &QTimer::timeout, &loop, [&] {
        if (!QThread::currentThread()->isInterruptionRequested())
            return;
        answer.failure = QStringLiteral("cancelled");
        reply->abort();
    });
    interruption.start(interruptionCheck);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > HttpGetMaxBodyBytes) {
            answer.failure = QStringLiteral("the answer is larger than %1 bytes").arg(HttpGetMaxBodyBytes);
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeout);
    if (!reply->isFinished())
        loop.exec();
    if (!answer.failure.isEmpty())
        return answer;
    body += reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportError(reply->error()) || isShortOfItsLength(*reply, body)) {
        // A body whose connection broke before its end is no page.
        answer.failure = status.isValid()
            ? QStringLiteral("the answer (status %1) was cut off after %2 bytes: %3")
                  .arg(status.toInt())
                  .arg(body.size())
                  .arg(reply->error() == QNetworkReply::NoError
                           ? QStringLiteral("%1 bytes were announced")
                                 .arg(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong())
                           : reply->errorString())
            : reply->errorString();
        return answer;
    }
    answer.received = true;
    answer.status = status.toInt();
    answer.body = body;
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    return answer;
}

QByteArray charsetOf(const QByteArray& contentType)
{
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray parameter = part.trimmed();
        if (parameter.toLower().startsWith("charset="))
            return parameter.mid(8).trimmed().replace('"', "").replace('\'', "");
    }
    return {};
}

} // namespace

QString decodeBody(const QByteArray& bytes, const QByteArray& contentType)
{
    return decodeText(bytes, charsetOf(contentType));
}

namespace {

bool isWebAddress(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return address.isValid() && !address.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

const QString notWebAddress = QStringLiteral("not an http or https address");

// The GET on the calling thread, which runs no other event meanwhile.
HttpAnswer getOnThisThread(const QUrl& address, std::chrono::milliseconds timeout)
{
    if (!isWebAddress(address))
        return {noAnswer, {}, notWebAddress};
    const Answer answer = fetch(address, timeout);
    if (!answer.received)
        return {noAnswer, {}, answer.failure};
    return {qint16(answer.status), decodeBody(answer.body, answer.contentType), {}};
}

} // namespace

qint16 HttpGet(const QString& url, QString& body, std::chrono::milliseconds timeout, QString* failure)
{
    const QUrl address(url.trimmed());
    HttpAnswer answer{noAnswer, {}, notWebAddress};
    if (isWebAddress(address)) {
        // On a thread of its own: the caller's events must not run inside the call.
        std::unique_ptr<QThread> worker(QThread::create([&] { answer = getOnThisThread(address, timeout); }));
        worker->start();
        worker->wait();
    }
    if (failure)
        *failure = answer.failure;
    if (!answer.failure.isEmpty())
        return noAnswer;
    body = answer.body;
    return answer.status;
}

HttpGetJob::HttpGetJob(const QString& url, std::chrono::milliseconds timeout, Reader read, QObject* parent)
    : QObject(parent)
{
    m_thread.reset(QThread::create([this, address = QUrl(url.trimmed()), timeout, read = std::move(read)] {
        m_work = read(getOnThisThread(address, timeout));
    }));
    // Emitted on the job's thread as it ends, handled on this object's thread.
    connect(m_thread.get(), &QThread::finished, this, [this] {
        const QPointer<HttpGetJob> self(this);
        if (const std::function<void()> work = std::exchange(m_work, {}))
            work();
        if (self)
            emit finished();
    });
    m_thread->start();
}

HttpGetJob::~HttpGetJob()
{
    m_thread->requestInterruption();
    m_thread->wait();
}

void SplitUrl(const QString& url, QString& host, QString& path)
{
    const QUrl address(url.trimmed());
    if (!address.isValid() || address.host().isEmpty()) {
        host.clear();
        path.clear();
        return;
    }
    host = address.port() < 0 ? address.host() : QStringLiteral("%1:%2").arg(address.host()).arg(address.port());
    path = address.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (address.hasQuery())
        path += u'?' + address.query(QUrl::FullyEncoded);
}

} // namespace kestrin
