#pragma once

#include "main/server/ServerLimits.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>

namespace kestrin {

class CConnection;

// The answer "accepted" of a client's login with its old-call list: the rows of Calls from a
// moment on, as far as they were stored when the list begins, in the order of their dates, that
// the client may hear of. It is read and written a page at a time (replayRowsPerTurn rows, or
// what replayTurnMs gives), the next page only once the client holds all but replayUnsentBytes
// of what it was sent, so neither the server's thread nor the client's unread bytes hold more
// than a page, whatever the list's length; other frames for the session wait behind the answer.
// It may first wait for calls whose pass is under way (at most replayWaitMs): the client hears
// of their start before their rows.
class OldCallReplay : public QObject {
    Q_OBJECT
public:
    // Whether the client hears of a call tested on this number.
    using NumberFilter = std::function<bool(const QString& number)>;
    using LogLine = std::function<void(const QString& line)>;
    using Database = std::function<QSqlDatabase()>;
    // Whether the list still waits before its first page.
    using Waiting = std::function<bool()>;

    struct Source {
        Database database;
        NumberFilter allowed;
        // A line for each row sent, and the line of a failure.
        LogLine rowLog;
        LogLine failureLog;
    };

    // A child of session; since: an invalid moment gives an empty list.
    OldCallReplay(CConnection& session, const QDateTime& since, const ServerLimits& limits, Source source);

    // Begins the answer, after the wait when one is given.
    void start(Waiting waiting = {});
    // Looks again, from the event loop, whether the wait is over.
    void recheck();
    // Ends the answer with the rows sent so far; the replay does nothing more.
    void cancel();

signals:
    // The answer is complete, or the session stopped taking it.
    void finished();

private:
    enum class Phase { Waiting, Reading, Done };

    void begin();
    void scheduleStep();
    void step();
    // The next page's records; last: no page follows.
    QByteArray readPage(bool& last);
    void write(const QByteArray& part);
    void finish();

    QPointer<CConnection> m_session;
    QDateTime m_since;
    const ServerLimits& m_limits;
    Source m_source;
    Waiting m_waiting;
    QTimer m_waitLimit;
    Phase m_phase = Phase::Waiting;
    bool m_begun = false;
    bool m_stepQueued = false;
    bool m_recheckQueued = false;
    // The newest row when the list began, and the last row read (by date, then id).
    qint64 m_newestId = 0;
    QVariant m_afterDate;
    qint64 m_afterId = 0;
};

} // namespace kestrin
