#include "MissedCallImport.h"

#include "ConnectionSettings.h"
#include "ServerCallColumn.h"
#include "ServerCallTimes.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/wire/WireCallIdentity.h"
#include "common/wire/WireDate.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/SqlValues.h"
#include "sdk/IKestrinHost.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>

namespace kestrin::serverconnection {

namespace {

// The reverse-lookup switch off for the life of the guard, back on afterwards when it was on.
class ReverseLookupOff {
public:
    explicit ReverseLookupOff(sdk::IKestrinHost& host)
        : m_host(host)
        , m_wasOn(host.cbReverseLookup().valueOr(0) == 1)
    {
        if (m_wasOn)
            (void)m_host.setCbReverseLookup(0);
    }
    ~ReverseLookupOff()
    {
        if (m_wasOn)
            (void)m_host.setCbReverseLookup(1);
    }
    ReverseLookupOff(const ReverseLookupOff&) = delete;
    ReverseLookupOff& operator=(const ReverseLookupOff&) = delete;

private:
    sdk::IKestrinHost& m_host;
    bool m_wasOn;
};

// The most of a record that a log line about it shows.
constexpr qsizetype LoggedRecordChars = 256;

QString withName(const QString& number, const QString& name)
{
    return name.isEmpty() ? number : number + QStringLiteral(" (") + name + u')';
}

} // namespace

struct MissedCallImport::Record {
    QStringList fields;
    QDateTime start;
    QDateTime end;
    bool incoming = true;
    bool answered = false;
    // The server's identity of the call; empty from a server that sends none.
    QString identity;
    // The row of the live call the record is; 0 for none.
    qint32 liveRow = 0;

    QString party() const { return fields[incoming ? CallerID : CalledID]; }
    // A record sent twice in one list is one call; two calls alike in all else are told apart by
    // their identities.
    QStringList sameCall() const
    {
        return {wire::FormatCallDate(start, true), fields[CallerID], fields[Incoming], fields[CalledID], identity};
    }
};

// The rows stored before the run that a record's call may be, and which of them a record took
// already: each row is one call. Read once for the run's dates: a server may send many calls,
// and checking each one against all the others again would cost the square of their number.
// A row is known by its caller and direction alone: the row this installation stored live names
// the called side as its server pushed it (a line's name where the line gave no number) while the
// server's own row may hold another. Its start is this installation's clock where the server's
// row has the server's. The calls taken live whose identity never came are known by their party
// as the server told it too: this installation's own caller rule does not stand between them and
// a record.
class HeldCalls {
public:
    HeldCalls(const QSqlDatabase& db, const ServerCallColumn& identities, const QDateTime& from, const QDateTime& to,
              const QSet<qint32>& taken, const QList<MissedCallImport::LiveCall>& unidentified)
        : m_taken(taken)
        , m_ownDevice(storedHostName())
    {
        QSqlQuery query = executedStatement(
            db, QStringLiteral("SELECT CallID, CallDate, COALESCE(CallerID, ''), Incoming, COALESCE(CalledDevice, ''), %1"
                               " FROM Calls WHERE CallDate >= ? AND CallDate <= ?")
                    .arg(identities.selectedIdentity()),
            {sqlDateTime(db, from), sqlDateTime(db, to)});
        while (query.next()) {
            m_byCaller[key(query.value(2).toString(), query.value(3).toBool())].append(
                {query.value(0).toInt(), dateTimeFromSql(query.value(1)), query.value(4).toString(),
                 !query.value(5).toString().isEmpty()});
        }
        for (const MissedCallImport::LiveCall& call : unidentified) {
            QSqlQuery start =
                executedStatement(db, QStringLiteral("SELECT CallDate FROM Calls WHERE CallID = ?"), {call.row});
            if (start.next())
                m_byToldParty[key(call.party, call.incoming)].append(
                    {call.row, dateTimeFromSql(start.value(0)), m_ownDevice, false});
        }
        for (auto* rows : {&m_byCaller, &m_byToldParty}) {
            for (QList<Row>& sameKey : *rows)
                std::sort(sameKey.begin(), sameKey.end(), [](const Row& a, const Row& b) { return a.start < b.start; });
        }
    }

    // The row of the call nearest to the record's start, within HeldCallSeconds; 0 when none is
    // left. A record that names its call takes only a row of this server's calls that names
    // none: one stored live by this plug-in (its called device is the plug-in's) or stored from
    // an earlier list (the record's own line), before names were kept or where they are not.
    // Never one of this installation's own lines: a withheld call there is no call of the server.
    qint32 take(const MissedCallImport::Record& record)
    {
        const QString& caller = record.fields[MissedCallImport::CallerID];
        if (record.identity.isEmpty())
            return take(m_byCaller, record.start, caller, record.incoming, [](const Row&) { return true; });
        const QString& line = record.fields[MissedCallImport::CalledDevice];
        const auto serverCallNamingNone = [&](const Row& row) {
            return !row.named && (row.device == m_ownDevice || row.device == line);
        };
        if (const qint32 row = take(m_byToldParty, record.start, record.party(), record.incoming, serverCallNamingNone))
            return row;
        return take(m_byCaller, record.start, caller, record.incoming, serverCallNamingNone);
    }

private:
    struct Row {
        qint32 id;
        QDateTime start;
        QString device;
        bool named;
    };
    using Rows = QHash<QStringList, QList<Row>>;

    static QStringList key(const QString& party, bool incoming)
    {
        return {party, incoming ? QStringLiteral("1") : QStringLiteral("0")};
    }

    template <class Candidate>
    qint32 take(const Rows& rows, const QDateTime& start, const QString& party, bool incoming, Candidate candidate)
    {
        const auto found = rows.find(key(party, incoming));
        if (found == rows.end())
            return 0;
        const QDateTime earliest = start.addSecs(-MissedCallImport::HeldCallSeconds);
        const QDateTime latest = start.addSecs(MissedCallImport::HeldCallSeconds);
        auto row = std::lower_bound(found->begin(), found->end(), earliest,
                                    [](const Row& held, const QDateTime& moment) { return held.start < moment; });
        const Row* nearest = nullptr;
        for (; row != found->end() && row->start <= latest; ++row) {
            if (candidate(*row) && !m_taken.contains(row->id)
                && (!nearest || qAbs(row->start.secsTo(start)) < qAbs(nearest->start.secsTo(start))))
                nearest = &*row;
        }
        if (!nearest)
            return 0;
        m_taken.insert(nearest->id);
        return nearest->id;
    }

    Rows m_byCaller;
    Rows m_byToldParty;
    QSet<qint32> m_taken;
    QString m_ownDevice;
};

MissedCallImport::MissedCallImport(sdk::IKestrinHost& host)
    : m_host(host)
{
}

QSet<qint32> MissedCallImport::run(const QList<QStringList>& records, const QList<LiveCall>& liveCalls,
                                   const QList<LiveCall>& unidentified)
{
    QSet<qint32> carried;
    if (records.isEmpty()) {
        takeServerStarts(liveCalls, carried);
        return carried;
    }
    const QSqlDatabase db = m_host.objDataConn().value();
    const ReverseLookupOff reverseLookupOff(m_host);
    const ServerCallColumn identities(db);
    const QList<Record> readable = readRecords(records, liveCalls);
    if (readable.isEmpty()) {
        takeServerStarts(liveCalls, carried);
        return carried;
    }
    QDateTime first = readable.first().start;
    QDateTime last = first;
    QSet<qint32> liveRows;
    for (const Record& record : readable) {
        first = std::min(first, record.start);
        last = std::max(last, record.start);
        if (record.liveRow != 0)
            liveRows.insert(record.liveRow);
    }
    HeldCalls held(db, identities, first.addSecs(-HeldCallSeconds), last.addSecs(HeldCallSeconds), liveRows,
                   unidentified);
    QSet<QStringList> stored;
    for (Record record : readable) {
        try {
            qint32 row = record.liveRow;
            if (row == 0)
                row = rowNamedBy(db, identities, record);
            bool known = row != 0;
            if (!known && stored.contains(record.sameCall()))
                continue;
            // A row like the record's call: where the record names its call, the row becomes it.
            if (!known && (row = held.take(record)) != 0)
                known = !record.identity.isEmpty();
            if (row != 0) {
                complete(db, identities, row, record, known);
                carried.insert(row);
            } else {
                store(db, identities, record);
                stored.insert(record.sameCall());
            }
        } catch (const std::exception&) {
            logNotImported(record.fields, caughtError().description);
        }
    }
    takeServerStarts(liveCalls, carried);
    return carried;
}

qint32 MissedCallImport::rowNamedBy(const QSqlDatabase& db, const ServerCallColumn& identities, Record& record)
{
    const qint32 row = identities.rowOf(record.identity);
    if (row == 0)
        return 0;
    QSqlQuery held = executedStatement(db, QStringLiteral("SELECT Incoming FROM Calls WHERE CallID = ?"), {row});
    if (held.next() && held.value(0).toBool() == record.incoming)
        return row;
    // A call of the other direction is another call: the record is taken as one that names none,
    // and the row keeps its name.
    LogToProtocolFile(QStringLiteral("[%1] Old call of Kestrin Server names another call of this row: %2")
                          .arg(row)
                          .arg(record.fields.join(u'|').left(LoggedRecordChars)));
    record.identity.clear();
    return 0;
}

void MissedCallImport::takeServerStarts(const QList<LiveCall>& liveCalls, const QSet<qint32>& carried)
{
    for (const LiveCall& live : liveCalls) {
        if (live.row == 0 || carried.contains(live.row))
            continue;
        try {
            takeServerStart(m_host.objDataConn().value(), live.row, live.identity);
        } catch (const std::exception&) {
            (void)m_host.DoLogStr(caughtError().description);
        }
    }
}

QList<MissedCallImport::Record> MissedCallImport::readRecords(const QList<QStringList>& records,
                                                              const QList<LiveCall>& liveCalls)
{
    QList<Record> readable;
    for (const QStringList& fields : records) {
        if (fields.size() < MinimumFields)
            continue;
        Record record;
        record.fields = fields;
        record.start = wire::ParseCallDate(fields[CallDate], true);
        if (!record.start.isValid()) {
            logNotImported(fields, translated(QStringLiteral("Not a call date: %s"), {fields[CallDate]}));
            continue;
        }
        if (fields[CallEnd].size() > 6)
            record.end = wire::ParseCallDate(fields[CallEnd], true);
        record.incoming = fields[Incoming] == QStringLiteral("1");
        record.answered = fields[Answered] == QStringLiteral("1");
        if (const QString identity = fields.value(ServerCall); wire::callIdentityStart(identity).isValid())
            record.identity = identity;
        readable.append(record);
    }
    // A live call is the record of its identity; one whose identity did not come is the newest
    // of the calls that fit it, as its party's earlier calls have ended.
    QList<LiveCall> unmatched;
    for (const LiveCall& live : liveCalls) {
        const auto same = std::find_if(readable.begin(), readable.end(), [&](const Record& record) {
            return live.row != 0 && !live.identity.isEmpty() && record.liveRow == 0 && record.identity == live.identity;
        });
        if (same != readable.end())
            same->liveRow = live.row;
        else if (live.identity.isEmpty())
            unmatched.append(live);
    }
    for (const LiveCall& live : std::as_const(unmatched)) {
        Record* newest = nullptr;
        for (Record& record : readable) {
            if (live.row != 0 && record.liveRow == 0 && record.incoming == live.incoming && record.party() == live.party
                && (!newest || record.start >= newest->start))
                newest = &record;
        }
        if (newest)
            newest->liveRow = live.row;
    }
    return readable;
}

void MissedCallImport::store(const QSqlDatabase& db, const ServerCallColumn& identities, const Record& record)
{
    const QStringList& fields = record.fields;
    const qint32 callId = GetNextID(db, QStringLiteral("Calls"), QStringLiteral("CallID"), 1);
    executedStatement(db,
                      QStringLiteral("INSERT INTO Calls (CallDate, CallEnd, CallDuration, CalledDevice, Incoming, Answered,"
                                     " CallerID, CallerName, CallerGUID, CallerExtra, CalledID, CalledName, CalledGUID,"
                                     " CalledExtra, New, CallID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {sqlDateTime(db, record.start), sqlDateTime(db, record.end),
                       record.end.isValid() ? QVariant(durationInDays(record.start, record.end))
                                            : QVariant(QMetaType(QMetaType::Double)),
                       fields[CalledDevice], sqlBool(record.incoming), sqlBool(record.answered), fields[CallerID],
                       fields[CallerName], fields[CallerGUID],
                       fields.size() > CallerExtra ? QVariant(fields[CallerExtra]) : QVariant(QMetaType(QMetaType::QString)),
                       fields[CalledID], fields[CalledName], fields[CalledGUID],
                       fields.size() > CalledExtra ? QVariant(fields[CalledExtra]) : QVariant(QMetaType(QMetaType::QString)),
                       sqlBool(true), callId});
    identities.store(callId, record.identity);

    QString number = record.incoming ? fields[CallerID] : fields[CalledID];
    if (record.incoming)
        m_host.IncomingCallHandling(number, callId).value();
    else
        m_host.OutgoingCallHandling(number, callId).value();
    logStoredRow(db, callId);
}

void MissedCallImport::complete(const QSqlDatabase& db, const ServerCallColumn& identities, qint32 row,
                                const Record& record, bool sameCall)
{
    QSqlQuery current =
        executedStatement(db, QStringLiteral("SELECT Answered, CallEnd, CallDate FROM Calls WHERE CallID = ?"), {row});
    if (!current.next())
        return;
    const bool answered = current.value(0).toBool();
    const bool ended = !current.value(1).isNull();
    QStringList assignments;
    QVariantList values;
    if (record.answered && !answered) {
        assignments << QStringLiteral("Answered = ?");
        values << sqlBool(true);
    }
    // The record's call with times far from the row's own is a broken server's: only its answer
    // is taken.
    const bool timesTaken = !sameCall || nearOwnTime(record.start, dateTimeFromSql(current.value(2)));
    // The server's end of its call replaces one this installation gave it (the time it quit);
    // an end the row has from a call only like the record stays with the start it was
    // measured from.
    const bool takesEnd = timesTaken && record.end.isValid() && (sameCall || !ended);
    if (timesTaken && sameCall && (takesEnd || !ended)) {
        assignments << QStringLiteral("CallDate = ?");
        values << sqlDateTime(db, record.start);
    }
    if (takesEnd) {
        assignments << QStringLiteral("CallEnd = ?") << QStringLiteral("CallDuration = ?");
        values << sqlDateTime(db, record.end) << durationInDays(record.start, record.end);
    }
    if (!assignments.isEmpty()) {
        values << row;
        executedStatement(db,
                          QStringLiteral("UPDATE Calls SET %1 WHERE CallID = ?").arg(assignments.join(QStringLiteral(", "))),
                          values);
    }
    identities.store(row, record.identity);
}

void MissedCallImport::logNotImported(const QStringList& record, const QString& reason)
{
    (void)m_host.DoLogStr(translated(QStringLiteral("Old call from Kestrin Server not imported (%s): %s"),
                                     {record.join(u'|'), reason}));
}

void MissedCallImport::logStoredRow(const QSqlDatabase& db, qint32 callId)
{
    QSqlQuery row = executedStatement(
        db, QStringLiteral("SELECT CallDate, CallerID, CallerName, CalledID, CalledName, Answered FROM Calls WHERE CallID = ?"),
        {callId});
    if (!row.next())
        return;
    const QString when = QLocale::system().toString(dateTimeFromSql(row.value(0)), QLocale::ShortFormat);
    const QString answered = row.value(5).toBool() ? translated(QStringLiteral("yes")) : translated(QStringLiteral("no"));
    (void)m_host.DoLogStr(QStringLiteral("[%1] ").arg(callId)
                          + translated(QStringLiteral("Received old call: on %s, %s called %s (answered: %s)"),
                                       {when, withName(row.value(1).toString(), row.value(2).toString()),
                                        withName(row.value(3).toString(), row.value(4).toString()), answered}));
}

} // namespace kestrin::serverconnection
