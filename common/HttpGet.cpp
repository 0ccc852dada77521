#include "HttpGet.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace kestrin {

namespace {

constexpr qint16 noAnswer = 500;

struct Answer {
    bool received = false;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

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

// Runs on the worker thread: one request, its own event loop, bounded by the time-out and cap.
Answer fetch(const QUrl& url, std::chrono::milliseconds timeout)
{
    QNetworkAccessManager manager;
    manager.setProxyFactory(new SystemProxies);
    std::unique_ptr<QNetworkReply> reply(manager.get(makeRequest(url)));
    QByteArray body;
    bool cutOff = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        cutOff = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > HttpGetMaxBodyBytes) {
            cutOff = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeout);
    if (!reply->isFinished())
        loop.exec();
    Answer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (cutOff || !status.isValid())
        return answer;
    body += reply->readAll();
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

QString decodeBody(const QByteArray& bytes, const QByteArray& contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder windows1252("windows-1252");
    return windows1252.isValid() ? QString(windows1252.decode(bytes)) : QString::fromLatin1(bytes);
}

} // namespace

qint16 HttpGet(const QString& url, QString& body, std::chrono::milliseconds timeout)
{
    const QUrl address(url.trimmed());
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return noAnswer;
    Answer answer;
    std::unique_ptr<QThread> worker(QThread::create([&] { answer = fetch(address, timeout); }));
    worker->start();
    worker->wait();
    if (!answer.received)
        return noAnswer;
    body = decodeBody(answer.body, answer.contentType);
    return qint16(answer.status);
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
