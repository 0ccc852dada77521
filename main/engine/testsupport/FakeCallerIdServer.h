#pragma once

#include "main/engine/CallerIdServerPort.h"

#include <functional>

namespace kestrin::testing {

// The caller-ID server in a test: each request goes to the test's hook when it set one; clients
// and the MSN list are what the test says.
class FakeCallerIdServer : public CallerIdServerPort {
public:
    using Push = std::function<void(const QString& keyword, const QStringList& fields, const QString& testedNumber,
                                    const QString& callId, bool logMisses)>;

    std::function<void(const QString& port)> onStart;
    std::function<void()> onStop;
    std::function<void()> onUnload;
    std::function<void()> onCreateColConnections;
    Push onPush;
    int clients = 0;
    QList<CMSN> msns;

    void StartServer(const QString& port) override
    {
        if (onStart)
            onStart(port);
    }
    void StopServer() override
    {
        if (onStop)
            onStop();
    }
    int clientCount() const override { return clients; }
    void CreateColConnections() override
    {
        if (onCreateColConnections)
            onCreateColConnections();
    }
    void unloadServer() override
    {
        if (onUnload)
            onUnload();
    }
    void loadMsnList() override {}
    QList<CMSN> msnEntries() const override { return msns; }
    void PushToClients(const QString& keyword, const QStringList& fields, const QString& testedNumber,
                       const QString& callId, bool logMisses) override
    {
        if (onPush)
            onPush(keyword, fields, testedNumber, callId, logMisses);
    }
};

} // namespace kestrin::testing
