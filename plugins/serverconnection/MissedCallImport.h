#pragma once

#include <QList>
#include <QStringList>

class QSqlDatabase;

namespace kestrin::sdk {
class IKestrinHost;
}

namespace kestrin::serverconnection {

class StoredCalls;

// Stores the calls a server took while this installation was away as new rows of the host's
// Calls and has the host name them as it names a live call's number, with its web directories
// switched off. A record sent again is stored once; a record that fails is logged and skipped.
class MissedCallImport {
public:
    // Sub-fields of an old-call record.
    enum Field {
        CallDate, CallEnd, CalledDevice, CallerID, CallerName, CallerGUID,
        CalledID, CalledName, CalledGUID, Incoming, Answered, CallerExtra, CalledExtra,
    };
    static constexpr int MinimumFields = Answered + 1;

    explicit MissedCallImport(sdk::IKestrinHost& host);

    void run(const QList<QStringList>& records);

private:
    void importRecord(const QSqlDatabase& db, StoredCalls& stored, const QStringList& record);
    void logStoredRow(const QSqlDatabase& db, qint32 callId);

    sdk::IKestrinHost& m_host;
};

} // namespace kestrin::serverconnection
