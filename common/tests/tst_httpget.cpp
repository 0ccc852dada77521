/*
 * Tests HttpGet and HttpGetJob against FakeHttpServer, which serves canned answers by path and
 * records each request head. HttpGet blocks, returns the status as qint16 and writes the decoded
 * body into an out string. HttpGetJob hands an HttpAnswer to its callback on another thread, and
 * the callable the callback returns has run on the creating thread by the time finished is seen.
 * Any failure gives status 500, leaves the body untouched and puts the cause in the optional
 * failure string.
 */
#include "common/HttpGet.h"

#include "common/testsupport/FakeHttpServer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

using namespace kestrin;
using testing::FakeHttpServer;
using testing::httpAnswer;

class HttpGetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fetchesTheWholeBody();
    void errorPagesKeepTheirStatusAndBody();
    void followsRedirects();
    void sendsTheRequestAsSpecified();
    void blocksTheCallersEvents();
    void jobReadsOffTheCallersThread();
    void deletedJobStopsAtOnce();
    void noAnswerGives500AndLeavesTheBody_data();
    void noAnswerGives500AndLeavesTheBody();
    void decodesByCharset_data();
    void decodesByCharset();
    void splitUrl_data();
    void splitUrl();
};

void HttpGetTest::initTestCase()
{
    // Clears proxy variables so a proxy from the environment cannot handle requests meant for the
    // local fake server.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

void HttpGetTest::fetchesTheWholeBody()
{
    // A 5000-byte letter pattern checks that the whole body arrives and decodes unchanged.
    QByteArray page(5000, Qt::Uninitialized);
    for (int i = 0; i < page.size(); ++i)
        page[i] = char('a' + i % 26);
    FakeHttpServer server({{"/big", httpAnswer(200, page)}});
    QString body;
    QCOMPARE(HttpGet(server.url(QStringLiteral("/big")), body), qint16(200));
    QCOMPARE(body, QString::fromLatin1(page));
}

void HttpGetTest::errorPagesKeepTheirStatusAndBody()
{
    FakeHttpServer server({{"/missing", httpAnswer(404, "<h1>Not here</h1>", "text/html")}});
    QString body = QStringLiteral("before");
    QString failure = QStringLiteral("before");
    // A non-2xx status still returns its body, and failure is cleared to empty, so failure is set
    // only when no usable answer arrived.
    QCOMPARE(HttpGet(server.url(QStringLiteral("/missing")), body, HttpGetTimeout, &failure), qint16(404));
    QCOMPARE(body, QStringLiteral("<h1>Not here</h1>"));
    QCOMPARE(failure, QString());
}

void HttpGetTest::followsRedirects()
{
    // The 302 carries a relative Location, and the final status and body are those of "/new".
    FakeHttpServer server({{"/old", httpAnswer(302, "", "text/plain", "Location: /new\r\n")}, {"/new", httpAnswer(200, "moved")}});
    QString body;
    QCOMPARE(HttpGet(server.url(QStringLiteral("/old")), body), qint16(200));
    QCOMPARE(body, QStringLiteral("moved"));
}

void HttpGetTest::sendsTheRequestAsSpecified()
{
    // The query must reach the server verbatim, together with the fixed User-Agent and both
    // no-cache headers.
    FakeHttpServer server({{"/check?nr=0301&V=3.1.0", httpAnswer(200, "ok")}});
    QString body;
    QCOMPARE(HttpGet(server.url(QStringLiteral("/check?nr=0301&V=3.1.0")), body), qint16(200));
    const QList<QByteArray> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const QByteArray head = requests.first();
    QVERIFY2(head.startsWith("GET /check?nr=0301&V=3.1.0 HTTP/1.1\r\n"), head.constData());
    QVERIFY(head.contains("\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1)\r\n"));
    QVERIFY(head.contains("\r\nCache-Control: no-cache\r\n"));
    QVERIFY(head.contains("\r\nPragma: no-cache\r\n"));
}

void HttpGetTest::blocksTheCallersEvents()
{
    FakeHttpServer server({{"/", httpAnswer(200, "ok")}});
    bool ranDuringTheCall = false;
    // This zero-delay timer would fire if HttpGet ran the caller's event loop while waiting. It
    // must still be pending when the call returns.
    QTimer::singleShot(0, this, [&] { ranDuringTheCall = true; });
    QString body;
    QCOMPARE(HttpGet(server.url(QStringLiteral("/")), body), qint16(200));
    QVERIFY(!ranDuringTheCall);
}

void HttpGetTest::jobReadsOffTheCallersThread()
{
    FakeHttpServer server({{"/", httpAnswer(200, "page")}});
    QThread* readOn = nullptr;
    HttpAnswer read;
    QThread* workedOn = nullptr;
    // The callback reads on a worker thread and returns a callable that must run back on the
    // thread that created the job.
    HttpGetJob job(server.url(QStringLiteral("/")), HttpGetTimeout, [&](const HttpAnswer& answer) {
        readOn = QThread::currentThread();
        read = answer;
        return [&] { workedOn = QThread::currentThread(); };
    });
    QSignalSpy finished(&job, &HttpGetJob::finished);
    QVERIFY(finished.wait());
    QCOMPARE(read.status, qint16(200));
    QCOMPARE(read.body, QStringLiteral("page"));
    QCOMPARE(read.failure, QString());
    QVERIFY(readOn && readOn != QThread::currentThread());
    QCOMPARE(workedOn, QThread::currentThread());
}

void HttpGetTest::deletedJobStopsAtOnce()
{
    // The silent path holds the job until its time-out, far beyond the test's patience.
    FakeHttpServer server({});
    QString failure;
    bool worked = false;
    auto job = std::make_unique<HttpGetJob>(server.url(QStringLiteral("/silent")), std::chrono::minutes(5),
                                            [&](const HttpAnswer& answer) {
                                                failure = answer.failure;
                                                return [&] { worked = true; };
                                            });
    // Waiting until the server has seen the request means the job is mid-flight when it is
    // destroyed.
    QTRY_COMPARE(server.requests().size(), 1);
    // Destruction delivers the "cancelled" answer before reset returns. processEvents then gives
    // any queued work a chance to run, and none must.
    job.reset();
    QCOMPARE(failure, QStringLiteral("cancelled"));
    QCoreApplication::processEvents();
    QVERIFY(!worked);
}

void HttpGetTest::noAnswerGives500AndLeavesTheBody_data()
{
    QTest::addColumn<QString>("path"); // on the fake server, unless a whole address
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("failure"); // the start of the reason given
    // The timeout reason names the milliseconds. The cap is HttpGetMaxBodyBytes (4194304), so
    // "/huge" is one byte over it. "/cut" promises 100 bytes but closes after 5. Schemes other
    // than http and https are rejected.
    QTest::newRow("silent server") << "/silent" << 300 << "no answer within 300 ms";
    QTest::newRow("body over the cap") << "/huge" << 60000 << "the answer is larger than 4194304 bytes";
    QTest::newRow("body cut off") << "/cut" << 60000 << "the answer (status 200) was cut off after 5 bytes";
    QTest::newRow("refused port") << "refused" << 60000 << "Connection refused";
    QTest::newRow("other scheme") << "ftp://127.0.0.1/file" << 60000 << "not an http or https address";
    QTest::newRow("local file") << "file:///etc/hostname" << 60000 << "not an http or https address";
    QTest::newRow("no address") << "not an address" << 60000 << "not an http or https address";
}

void HttpGetTest::noAnswerGives500AndLeavesTheBody()
{
    QFETCH(QString, path);
    QFETCH(int, timeoutMs);
    QFETCH(QString, failure);
    FakeHttpServer server({{"/huge", httpAnswer(200, QByteArray(HttpGetMaxBodyBytes + 1, 'x'))},
                           {"/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nfirst"}});
    // Paths starting with '/' go to the fake server; anything else is used as a whole address.
    QString address = path.startsWith(u'/') ? server.url(path) : path;
    if (path == u"refused") {
        // Port 0 picks a free port. closed is destroyed at the end of this block, which frees the
        // port before HttpGet runs and so gets the refusal.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        address = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    }
    QString body = QStringLiteral("untouched");
    QString reason;
    QCOMPARE(HttpGet(address, body, std::chrono::milliseconds(timeoutMs), &reason), qint16(500));
    QCOMPARE(body, QStringLiteral("untouched"));
    QVERIFY2(reason.startsWith(failure), qPrintable(reason));
}

void HttpGetTest::decodesByCharset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // The charset comes from Content-Type, quoted or not. With no charset, valid UTF-8 is used,
    // and otherwise windows-1252, so 0xFC gives ü and 0x80 gives €. An unknown charset falls back
    // the same way.
    QTest::newRow("latin-1") << QByteArray("text/html; charset=ISO-8859-1") << QByteArray("M\xfcller") << QStringLiteral("Müller");
    QTest::newRow("utf-8") << QByteArray("text/html;charset=utf-8") << QByteArray("M\xc3\xbcller") << QStringLiteral("Müller");
    QTest::newRow("quoted windows-1252") << QByteArray("text/html; charset=\"windows-1252\"") << QByteArray("\x80 5")
                                         << QStringLiteral("€ 5");
    QTest::newRow("none, valid utf-8") << QByteArray("text/html") << QByteArray("M\xc3\xbcller") << QStringLiteral("Müller");
    QTest::newRow("none, not utf-8") << QByteArray("text/html") << QByteArray("M\xfcller \x80") << QStringLiteral("Müller €");
    QTest::newRow("unknown charset") << QByteArray("text/xml; charset=x-nonsense") << QByteArray("M\xc3\xbcller")
                                     << QStringLiteral("Müller");
}

void HttpGetTest::decodesByCharset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    FakeHttpServer server({{"/", httpAnswer(200, bytes, contentType)}});
    QString body;
    QCOMPARE(HttpGet(server.url(QStringLiteral("/")), body), qint16(200));
    QCOMPARE(body, expected);
}

void HttpGetTest::splitUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    // The host keeps its port, a missing path becomes "/", and a bare query gets a leading "/".
    // Input that is not an address empties both outputs, and the "x" pre-fill proves they are
    // overwritten.
    QTest::newRow("path and query") << "http://www.example.org/check.php?nr=1&V=3.1" << "www.example.org" << "/check.php?nr=1&V=3.1";
    QTest::newRow("port") << "http://127.0.0.1:8080/a" << "127.0.0.1:8080" << "/a";
    QTest::newRow("no path") << "https://www.example.org" << "www.example.org" << "/";
    QTest::newRow("only a query") << "http://h?x=1" << "h" << "/?x=1";
    QTest::newRow("no address") << "nonsense" << "" << "";
}

void HttpGetTest::splitUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(QString, path);
    QString gotHost = QStringLiteral("x");
    QString gotPath = QStringLiteral("x");
    SplitUrl(url, gotHost, gotPath);
    QCOMPARE(gotHost, host);
    QCOMPARE(gotPath, path);
}

QTEST_GUILESS_MAIN(HttpGetTest)
#include "tst_httpget.moc"
