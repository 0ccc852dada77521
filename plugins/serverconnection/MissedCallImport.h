#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>

class QSqlDatabase;

namespace kestrin::sdk {
class IKestrinHost;
}

namespace kestrin::serverconnection {

class HeldCalls;
class ServerCallColumn;

// Stores the calls a server took while this installation was away as new rows of the host's
// Calls and has the host name them as it names a live call's number, with its web directories
// switched off. A call held here already is not stored again: a record that names its call (the
// server's identity) is the row that holds that name, else a row like it (same party and
// direction, within HeldCallSeconds) that holds none, which takes the name; a record of a server
// that sends no identity is a row like it, whatever the row holds. A row that is the record's
// call (by its name, or as the call told before the list) takes the server's start, answer and
// end where they are near its own times; a row only like it takes what it lacks (answered, end,
// duration). A record sent again is stored once; a record that fails is logged and skipped.
class MissedCallImport {
public:
    // Sub-fields of an old-call record.
    enum Field {
        CallDate, CallEnd, CalledDevice, CallerID, CallerName, CallerGUID,
        CalledID, CalledName, CalledGUID, Incoming, Answered, CallerExtra, CalledExtra, ServerCall,
    };
    static constexpr int MinimumFields = Answered + 1;
    // How far apart the two starts of one call may be: this installation stamps the calls it
    // takes live with its own clock, its server stamps its rows with its own.
    static constexpr qint64 HeldCallSeconds = 10;

    // A call the server told of before the list, on the same link: a call still going on there,
    // held here as row. Its record takes that row, with the server's start.
    struct LiveCall {
        bool incoming = true;
        // The caller of an incoming call, the called number of an outgoing one.
        QString party;
        qint32 row = 0;
        // The server's identity of the call; empty while none came.
        QString identity;
    };

    explicit MissedCallImport(sdk::IKestrinHost& host);

    // The rows held here that the list carried. unidentified: calls this installation took from
    // the server live whose identity never came, known by their party as the server told it.
    QSet<qint32> run(const QList<QStringList>& records, const QList<LiveCall>& liveCalls = {},
                     const QList<LiveCall>& unidentified = {});

private:
    struct Record;
    friend class HeldCalls;

    // The records that can be read, each with the row of a live call it is.
    QList<Record> readRecords(const QList<QStringList>& records, const QList<LiveCall>& liveCalls);
    // The row that holds the record's identity; 0 for none. A row of the other direction is not
    // the record's call: the record then names none.
    qint32 rowNamedBy(const QSqlDatabase& db, const ServerCallColumn& identities, Record& record);
    // A call told before the list that the list does not carry (it began before the time asked
    // for) takes the server's start from its identity.
    void takeServerStarts(const QList<LiveCall>& liveCalls, const QSet<qint32>& carried);
    void store(const QSqlDatabase& db, const ServerCallColumn& identities, const Record& record);
    // The row is the record's call: sameCall, known to be; otherwise only alike.
    void complete(const QSqlDatabase& db, const ServerCallColumn& identities, qint32 row, const Record& record,
                  bool sameCall);
    void logStoredRow(const QSqlDatabase& db, qint32 callId);
    void logNotImported(const QStringList& record, const QString& reason);

    sdk::IKestrinHost& m_host;
};

} // namespace kestrin::serverconnection
