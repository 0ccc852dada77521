#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace kestrin {

inline constexpr std::chrono::milliseconds HttpGetTimeout{15000};
inline constexpr qint64 HttpGetMaxBodyBytes = 4 * 1024 * 1024;

// One HTTP(S) GET that blocks the calling thread until the answer or the time-out; no event of
// the caller's thread runs meanwhile. Redirects are followed, but never from https to http.
// Returns the final answer's status code, whose body (error pages included) goes into `body`
// decoded by its charset, else as UTF-8 when valid, else as Windows-1252. Returns 500 and
// leaves `body` untouched when no whole answer came: unreachable host, refused connection,
// time-out, a body over HttpGetMaxBodyBytes or cut off before its end, or an address that is
// not http or https; `failure` (when given) then says which, and is cleared otherwise.
qint16 HttpGet(const QString& url, QString& body, std::chrono::milliseconds timeout = HttpGetTimeout,
               QString* failure = nullptr);

// What one GET brought, as HttpGet answers it: the status, the body ("" when none came) and
// why no whole answer came ("" when one did).
struct HttpAnswer {
    qint16 status = 500;
    QString body;
    QString failure;
};

// One GET as HttpGet makes it, and the reading of its answer, on a thread of their own: the
// thread that makes the job goes on with its events meanwhile. Deleting the job aborts the GET,
// waits for the reading under way and drops what it gave.
class HttpGetJob : public QObject {
    Q_OBJECT
public:
    // Runs on the job's thread with the answer and must not throw; the work it returns runs on
    // the job's own thread (the one that made it) once the job's thread is done.
    using Reader = std::function<std::function<void()>(const HttpAnswer& answer)>;

    // Starts at once.
    HttpGetJob(const QString& url, std::chrono::milliseconds timeout, Reader read, QObject* parent = nullptr);
    ~HttpGetJob() override;

signals:
    // After the reader's work ran; the job may be deleted then.
    void finished();

private:
    std::function<void()> m_work; // written by the job's thread before it ends
    std::unique_ptr<QThread> m_thread;
};

// An answer's body as HttpGet gives it: decoded by the charset its Content-Type names, else as
// UTF-8 when it is valid UTF-8, else as Windows-1252.
QString decodeBody(const QByteArray& bytes, const QByteArray& contentType);

// Splits a web address into host (with ":port" when it names one) and path (with the query;
// "/" when it has none). Both come back empty for text that is no address with a host.
void SplitUrl(const QString& url, QString& host, QString& path);

} // namespace kestrin
