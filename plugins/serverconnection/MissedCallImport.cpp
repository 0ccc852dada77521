#include "MissedCallImport.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/wire/WireDate.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/SqlValues.h"
#include "sdk/IKestrinHost.h"

#include <QLocale>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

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

QString withName(const QString& number, const QString& name)
{
    return name.isEmpty() ? number : number + QStringLiteral(" (") + name + u')';
}

} // namespace

// The calls held at the dates of one run's records, read once per date: a server may send
// many calls of one date, and checking each one against all the others again would cost the
// square of their number. A call held before the run is known by its caller and direction
// alone: the row this installation stored live names the called side as its server pushed it
// (a line's name where the line gave no number) while the server's own row may hold another,
// and a server replays the calls of the second of the last one handled here.
class StoredCalls {
public:
    explicit StoredCalls(const QSqlDatabase& db)
        : m_db(db)
    {
    }

    bool contains(const QVariant& callDate, const QString& callerId, const QString& calledId, bool incoming)
    {
        const Calls& calls = at(callDate);
        return calls.held.contains(heldKey(callerId, incoming))
            || calls.imported.contains(heldKey(callerId, incoming) << calledId);
    }
    void add(const QVariant& callDate, const QString& callerId, const QString& calledId, bool incoming)
    {
        at(callDate).imported.insert(heldKey(callerId, incoming) << calledId);
    }

private:
    struct Calls {
        QSet<QStringList> held;     // caller and direction of the rows there before the run
        QSet<QStringList> imported; // caller, direction and called side of the run's own rows
    };

    static QStringList heldKey(const QString& callerId, bool incoming)
    {
        return {callerId, incoming ? QStringLiteral("1") : QStringLiteral("0")};
    }

    Calls& at(const QVariant& callDate)
    {
        const QString date = callDate.toString();
        const auto known = m_byDate.find(date);
        if (known != m_byDate.end())
            return *known;
        Calls calls;
        QSqlQuery query = executedStatement(
            m_db, QStringLiteral("SELECT COALESCE(CallerID, ''), Incoming FROM Calls WHERE CallDate = ?"), {callDate});
        while (query.next())
            calls.held.insert(heldKey(query.value(0).toString(), query.value(1).toBool()));
        return *m_byDate.insert(date, calls);
    }

    const QSqlDatabase& m_db;
    QHash<QString, Calls> m_byDate;
};

MissedCallImport::MissedCallImport(sdk::IKestrinHost& host)
    : m_host(host)
{
}

void MissedCallImport::run(const QList<QStringList>& records)
{
    if (records.isEmpty())
        return;
    const QSqlDatabase db = m_host.objDataConn().value();
    const ReverseLookupOff reverseLookupOff(m_host);
    StoredCalls stored(db);
    for (const QStringList& record : records) {
        if (record.size() < MinimumFields)
            continue;
        try {
            importRecord(db, stored, record);
        } catch (const std::exception&) {
            const ErrorInfo caught = caughtError();
            (void)m_host.DoLogStr(translated(QStringLiteral("Old call from Kestrin Server not imported (%s): %s"),
                                             {record.join(u'|'), caught.description}));
        }
    }
}

void MissedCallImport::importRecord(const QSqlDatabase& db, StoredCalls& stored, const QStringList& record)
{
    const QDateTime callDate = wire::ParseCallDate(record[CallDate], true);
    if (!callDate.isValid())
        throw Error(13, translated(QStringLiteral("Not a call date: %s"), {record[CallDate]}));
    const QDateTime callEnd =
        record[CallEnd].size() > 6 ? wire::ParseCallDate(record[CallEnd], true) : QDateTime();
    const bool incoming = record[Incoming] == QStringLiteral("1");
    const QVariant storedDate = sqlDateTime(db, callDate);
    if (stored.contains(storedDate, record[CallerID], record[CalledID], incoming))
        return;

    const qint32 callId = GetNextID(db, QStringLiteral("Calls"), QStringLiteral("CallID"), 1);
    executedStatement(db,
                      QStringLiteral("INSERT INTO Calls (CallDate, CallEnd, CallDuration, CalledDevice, Incoming, Answered,"
                                     " CallerID, CallerName, CallerGUID, CallerExtra, CalledID, CalledName, CalledGUID,"
                                     " CalledExtra, New, CallID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {storedDate, sqlDateTime(db, callEnd),
                       callEnd.isValid() ? QVariant(durationInDays(callDate, callEnd)) : QVariant(QMetaType(QMetaType::Double)),
                       record[CalledDevice], sqlBool(incoming), sqlBool(record[Answered] == QStringLiteral("1")),
                       record[CallerID], record[CallerName], record[CallerGUID],
                       record.size() > CallerExtra ? QVariant(record[CallerExtra]) : QVariant(QMetaType(QMetaType::QString)),
                       record[CalledID], record[CalledName], record[CalledGUID],
                       record.size() > CalledExtra ? QVariant(record[CalledExtra]) : QVariant(QMetaType(QMetaType::QString)),
                       sqlBool(true), callId});
    stored.add(storedDate, record[CallerID], record[CalledID], incoming);

    QString number = incoming ? record[CallerID] : record[CalledID];
    if (incoming)
        m_host.IncomingCallHandling(number, callId).value();
    else
        m_host.OutgoingCallHandling(number, callId).value();
    logStoredRow(db, callId);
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
