/*
 * Streams a client's old-call list as one "accepted" frame. start may first wait, bounded by
 * m_waitLimit; begin then records the newest CallID. Each step reads a page with readPage and
 * writes it through the session's beginFrame or continueFrame. After the last page, finish closes
 * the frame with endFrame and emits finished. Steps run queued from the event loop and are
 * re-triggered by the session's bytesTaken. m_phase moves from Waiting to Reading to Done and
 * guards every entry point.
 */
#include "OldCallReplay.h"

#include "main/server/CConnection.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/TextHelpers.h"
#include "common/wire/WireCallIdentity.h"
#include "common/wire/WireDate.h"
#include "common/wire/WireMessage.h"
#include "platform/database/SqlValues.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

namespace kestrin {

namespace {

const QString Keyword = QStringLiteral("accepted");

// The answer's bytes before its list.
QByteArray answerHead()
{
    // The message is encoded with an empty list and its trailing NUL is dropped. What remains is
    // the keyword and separator that the first page's bytes follow.
    QByteArray head = wire::encodeMessage(Keyword, wire::RecordList());
    head.chop(1);
    return head;
}

void execute(QSqlQuery& query)
{
    // A failed query becomes an Error, so begin and step handle failures of both kinds in one
    // catch.
    if (!query.exec())
        throw Error(-1, query.lastError().text());
}

} // namespace

// The session is the QObject parent, so the replay is deleted together with it.
OldCallReplay::OldCallReplay(CConnection& session, const QDateTime& since, const ServerLimits& limits, Source source)
    : QObject(&session)
    , m_session(&session)
    , m_since(since)
    , m_limits(limits)
    , m_source(std::move(source))
{
    m_waitLimit.setSingleShot(true);
    connect(&m_waitLimit, &QTimer::timeout, this, &OldCallReplay::recheck);
    // Called inside the socket's own signal: the next page is written from the event loop.
    connect(&session, &CConnection::bytesTaken, this, &OldCallReplay::scheduleStep);
}

void OldCallReplay::start(Waiting waiting)
{
    m_waiting = std::move(waiting);
    // Without a waiting test no timer runs, and the queued check begins the list at once.
    if (m_waiting)
        m_waitLimit.start(m_limits.replayWaitMs);
    recheck();
}

void OldCallReplay::recheck()
{
    // Several rechecks made before the event loop runs share one queued check.
    if (m_phase != Phase::Waiting || std::exchange(m_recheckQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_recheckQueued = false;
            // The list begins when there is nothing to wait for, when the wait is over, or when
            // the limit has run out. The timeout calls recheck, so an expired limit always ends
            // the wait.
            if (m_phase == Phase::Waiting && (!m_waiting || !m_waiting() || !m_waitLimit.isActive()))
                begin();
        },
        Qt::QueuedConnection);
}

void OldCallReplay::begin()
{
    m_phase = Phase::Reading;
    m_waitLimit.stop();
    // An invalid since still gets an answer: finish writes a bare "accepted".
    if (!m_since.isValid()) {
        finish();
        return;
    }
    try {
        QSqlQuery newest(m_source.database());
        newest.prepare(QStringLiteral("SELECT MAX(CallID) FROM Calls"));
        execute(newest);
        // MAX over an empty table is NULL, which toLongLong reads as 0. Rows stored after this
        // point get no place in the list, because of the CallID bound in readPage.
        m_newestId = newest.next() ? newest.value(0).toLongLong() : 0;
    } catch (const std::exception&) {
        const ErrorInfo failure = caughtError();
        m_source.failureLog(translated(QStringLiteral("Error ocured: %s (line %s)"),
                                       {failure.description, QString::number(failure.line)}));
        finish();
        return;
    }
    scheduleStep();
}

void OldCallReplay::scheduleStep()
{
    // Repeated bytesTaken signals before the event loop runs queue a single step.
    if (m_phase != Phase::Reading || std::exchange(m_stepQueued, true))
        return;
    QMetaObject::invokeMethod(this, &OldCallReplay::step, Qt::QueuedConnection);
}

void OldCallReplay::step()
{
    m_stepQueued = false;
    if (m_phase != Phase::Reading)
        return;
    // A closed session ends the replay without endFrame, since there is nothing left to write to.
    if (!m_session || !m_session->isOpen()) {
        m_phase = Phase::Done;
        emit finished();
        return;
    }
    // The client takes what it has first; bytesTaken brings the replay back. The frames held
    // behind the answer leave once it is complete.
    if (m_session->bytesToWrite() > m_limits.replayUnsentBytes)
        return;
    bool last = true;
    QByteArray part;
    try {
        part = readPage(last);
    } catch (const std::exception&) {
        const ErrorInfo failure = caughtError();
        m_source.failureLog(translated(QStringLiteral("Error ocured: %s (line %s)"),
                                       {failure.description, QString::number(failure.line)}));
        // A failed page ends the answer with the rows sent so far. part stays empty.
        last = true;
    }
    write(part);
    if (last)
        finish();
    else
        scheduleStep();
}

QByteArray OldCallReplay::readPage(bool& last)
{
    const QSqlDatabase db = m_source.database();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // An invalid m_afterDate means no row has been read yet, so this is the first page.
    const bool first = !m_afterDate.isValid();
    // A page begins where the last one ended, so the index on CallDate finds it at once.
    query.prepare(QStringLiteral("SELECT * FROM Calls WHERE CallDate>=? AND CallID<=?%1 ORDER BY CallDate, CallID LIMIT ?")
                      .arg(first ? QString() : QStringLiteral(" AND (CallDate>? OR CallID>?)")));
    // With the last row read at (d, i), the added condition keeps rows of date d with an id above
    // i and all later dates. For a last row of (09:00, 3), the row (09:00, 2) is skipped, while
    // (09:00, 5) and (09:01, 1) are read.
    query.addBindValue(first ? sqlDateTime(db, m_since) : m_afterDate);
    // The bound leaves out rows stored after the list began.
    query.addBindValue(m_newestId);
    if (!first) {
        query.addBindValue(m_afterDate);
        query.addBindValue(m_afterId);
    }
    query.addBindValue(m_limits.replayRowsPerTurn);
    execute(query);

    wire::RecordList list;
    const auto text = [&](const char* column) { return query.value(QLatin1String(column)).toString(); };
    const auto truth = [&](const char* column) {
        return query.value(QLatin1String(column)).toBool() ? QStringLiteral("1") : QStringLiteral("0");
    };
    int rows = 0;
    QElapsedTimer turn;
    // The clock starts before the first row. rows == 0 still lets one row through when the turn
    // has already run out, so a slow turn always makes progress.
    turn.start();
    // A slow turn ends early: the next one goes on from the last row read.
    while ((rows == 0 || !turn.hasExpired(m_limits.replayTurnMs)) && query.next()) {
        ++rows;
        // The position moves on for every row read, whether or not the filter lets it through, so
        // the next page starts after it.
        m_afterDate = query.value(QStringLiteral("CallDate"));
        m_afterId = query.value(QStringLiteral("CallID")).toLongLong();
        const bool incoming = query.value(QStringLiteral("Incoming")).toBool();
        // An incoming call is tested on its called number, an outgoing call on its caller's
        // number.
        if (!m_source.allowed(incoming ? text("CalledID") : text("CallerID")))
            continue;
        const QDateTime start = dateTimeFromSql(m_afterDate);
        const QDateTime end = dateTimeFromSql(query.value(QStringLiteral("CallEnd")));
        // Fourteen fields: the 13 columns, then the call's identity built from its id and start.
        list.append({wire::FormatCallDate(start, true), wire::FormatCallDate(end, true), text("CalledDevice"),
                     text("CallerID"), text("CallerName"), text("CallerGUID"), text("CalledID"), text("CalledName"),
                     text("CalledGuid"), truth("Incoming"), truth("Answered"), text("CallerExtra"),
                     text("CalledExtra"), wire::callIdentity(m_afterId, start)});
        const bool answered = query.value(QStringLiteral("Answered")).toBool();
        m_source.rowLog(u'[' + text("CallID") + QStringLiteral("] ")
                        + translated(QStringLiteral("Sending old call: on %s, %s called %s (answered: %s)"),
                                     {QLocale().toString(start, QLocale::ShortFormat),
                                      FormatNumberWithName(text("CallerID"), text("CallerName")),
                                      FormatNumberWithName(text("CalledID"), text("CalledName")),
                                      translated(answered ? QStringLiteral("yes") : QStringLiteral("no"))}));
    }
    // A full page, or a turn that ran out, means more may follow. With 100 rows per turn, 37 rows
    // read in time end the list. 100 rows do not end it, even if they were the last, and an empty
    // page then ends it.
    last = rows < m_limits.replayRowsPerTurn && !turn.hasExpired(m_limits.replayTurnMs);
    return list.bytes();
}

void OldCallReplay::write(const QByteArray& part)
{
    if (!m_session)
        return;
    if (!m_begun) {
        m_begun = true;
        // The first write opens the frame with the head in front of the page. If there are no
        // pages, finish still sends a bare "accepted".
        m_session->beginFrame(Keyword, answerHead() + part);
    } else if (!part.isEmpty()) {
        m_session->continueFrame(part);
    }
}

void OldCallReplay::finish()
{
    // Opens the frame when no page was written, as after an invalid since or a failed begin.
    write({});
    if (m_session)
        m_session->endFrame();
    m_phase = Phase::Done;
    emit finished();
}

void OldCallReplay::cancel()
{
    if (m_phase == Phase::Done)
        return;
    // A frame that was never begun is left unwritten. cancel emits no finished.
    if (m_begun && m_session)
        m_session->endFrame();
    m_phase = Phase::Done;
}

} // namespace kestrin
