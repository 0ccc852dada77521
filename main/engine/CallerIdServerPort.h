#pragma once

#include "main/engine/ColMSNs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin {

// The caller-ID server as the engine drives it: its listener, its clients and the MSN list that
// says which client hears of which number. main/server implements it.
class CallerIdServerPort {
public:
    virtual ~CallerIdServerPort() = default;

    // Listens on the port text of txtPort; throws Error when it cannot.
    virtual void StartServer(const QString& port) = 0;
    // Closes every client and the listener.
    virtual void StopServer() = 0;
    // Connected clients, for the question before stopping.
    virtual int clientCount() const = 0;
    // The empty list of client connections, made at load.
    virtual void CreateColConnections() = 0;
    // At shut-down: logs "Disconnected: %s" for each client and closes its socket, closes the
    // listener and releases the list of client connections.
    virtual void unloadServer() = 0;
    // Reloads ColMSNs from the store.
    virtual void loadMsnList() = 0;
    // ColMSNs, in its stored order.
    virtual QList<CMSN> msnEntries() const = 0;
    // Sends keyword with fields (those after the keyword) to every client served for
    // testedNumber; with logMisses each client not served gets the log line "[callId] ... does
    // not match filter for ...". Pending events may run inside.
    virtual void PushToClients(const QString& keyword, const QStringList& fields, const QString& testedNumber,
                               const QString& callId, bool logMisses) = 0;
};

// A program without the server: nothing listens, nobody is told, the MSN list is empty.
class NoCallerIdServer : public CallerIdServerPort {
public:
    void StartServer(const QString&) override {}
    void StopServer() override {}
    int clientCount() const override { return 0; }
    void CreateColConnections() override {}
    void unloadServer() override {}
    void loadMsnList() override {}
    QList<CMSN> msnEntries() const override { return {}; }
    void PushToClients(const QString&, const QStringList&, const QString&, const QString&, bool) override {}
};

} // namespace kestrin
