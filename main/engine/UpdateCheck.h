#pragma once

#include "UpdateAnswer.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin {

// Asks the maker's web server, at most once per interval, whether a newer version exists and
// acts on its XML answer. The request and the reading of the answer run on a worker thread; the
// answer's values are acted on by the thread that started the check, which then emits finished.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // One GET: its status code, the body into `body`. HttpGet by default.
    using Fetch = std::function<qint16(const QString& url, QString& body)>;

    explicit UpdateCheck(std::function<void(const QString& line)> log, QObject* parent = nullptr);
    // Waits for a request still under way (HttpGet's time-out bounds the wait).
    ~UpdateCheck() override;

    // The address asked when none is stored.
    static QString defaultUpdateUrl();

    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }

    // Starts a check; force skips the interval test. False, and no finished signal, when the
    // last check is more recent than the interval or a check is already under way.
    bool CheckForUpdate(bool force);

signals:
    // The check is over and LastUpdateCheck written; processed: the answer was acted on to its
    // end.
    void finished(bool processed);

private:
    // What the worker brings back: the status and, for a 200, the answer's values or why it
    // was refused. Status 0: no request was made.
    struct FetchedAnswer {
        qint16 status = 0;
        std::optional<UpdateAnswer> values;
        UpdateRefusal refusal;
    };

    void handleAnswer(const FetchedAnswer& answer);
    void logEndedEarly(const QString& reason);
    void processAnswer(const UpdateAnswer& answer);
    void writeMachineValues(const QList<UpdateAnswer::RegVal>& regVals);

    std::function<void(const QString& line)> m_log;
    Fetch m_fetch;
    std::unique_ptr<QThread> m_worker;
};

} // namespace kestrin
