/*
 * Test doubles and fixtures for the server-connection plug-in's tests. FakeHost stands in for the
 * host: it records log lines and the calls it is asked to handle, and serves a database, held live
 * calls and the reverse-lookup switch. RecordingSink turns each connection event into one short
 * line. ScriptedServer is a loopback TCP server for one client: it greets, answers "listen" and
 * hands every parsed message to the test. CallsDatabase lends the standard call database to a host
 * for its own lifetime. LinkFixture wires the event object to the host and sink and stores the
 * server's address, so a test only has to call connect().
 */
#pragma once

#include "plugins/serverconnection/Connection.h"
#include "plugins/serverconnection/ConnectionSettings.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/wire/FrameReader.h"
#include "common/wire/WireMessage.h"
#include "main/engine/CallDatabase.h"
#include "platform/database/DatabaseConnection.h"
#include "sdk/IKestrinHost.h"
#include "sdk/KestConnEventObject.h"

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace kestrin::testing {

// A host that records its log and the calls it is asked to name.
class FakeHost : public sdk::KestrinHostBase {
public:
    sdk::PluginResult<void> DoLogStr(const QString& sLogText) noexcept override
    {
        // Tests filter this list for expected lines, so each text is kept exactly as given.
        log.append(sLogText);
        return {};
    }
    sdk::PluginResult<sdk::HostLocalization> objLocVesk() noexcept override { return sdk::HostLocalization(); }
    sdk::PluginResult<QSqlDatabase> objDataConn() noexcept override { return database; }
    sdk::PluginResult<sdk::PluginCall> IncomingCallHandling(QString& CallerID, qint32 DBCallID) noexcept override
    {
        // The line carries the switch value current at the moment of the call, so "in 0301234 1
        // lookup 0" proves reverse lookup was off while call row 1 was handled.
        handled.append(QStringLiteral("in %1 %2 lookup %3").arg(CallerID).arg(DBCallID).arg(reverseLookup));
        return sdk::PluginCall();
    }
    sdk::PluginResult<sdk::PluginCall> OutgoingCallHandling(QString& CalledID, qint32 CallID) noexcept override
    {
        handled.append(QStringLiteral("out %1 %2 lookup %3").arg(CalledID).arg(CallID).arg(reverseLookup));
        return sdk::PluginCall();
    }
    // The live calls the host holds, by their id.
    sdk::PluginResult<sdk::PluginCall> GetCallByID(qint32 CallID) noexcept override { return liveCalls.value(CallID); }
    // The default number "5551" matches the called number the import tests use.
    sdk::PluginResult<QString> txtAcceptedNumber() noexcept override { return acceptedNumbers; }
    sdk::PluginResult<qint32> cbReverseLookup() noexcept override { return reverseLookup; }
    // The host holds a live call under callId, stored as row.
    void holdCall(qint32 callId, qint32 row)
    {
        sdk::PluginCall held;
        held.CallID = QString::number(callId);
        held.DBCallID = row;
        // insert replaces any call already held under the same id.
        liveCalls.insert(callId, held);
    }
    sdk::PluginResult<void> setCbReverseLookup(qint32 Value) noexcept override
    {
        reverseLookup = Value;
        // Counts every set, even one to the same value, so a switch turned off and back on reads
        // 2.
        ++reverseLookupChanges;
        return {};
    }

    QStringList log;
    QStringList handled;
    QSqlDatabase database;
    QHash<qint32, sdk::PluginCall> liveCalls;
    QString acceptedNumbers = QStringLiteral("5551");
    // Starts on (1), so tests can see whether an import turns it off and restores it.
    qint32 reverseLookup = 1;
    int reverseLookupChanges = 0;
};

// Records the events as short lines; onEvent runs inside each handler.
class RecordingSink : public sdk::ConnectionEventSink {
public:
    void evtCallAnswered(const QString&, qint32 CallID) noexcept override { record(QStringLiteral("answered %1").arg(CallID)); }
    void evtCallDisconnected(const QString&, qint32 CallID) noexcept override
    {
        record(QStringLiteral("disconnect %1").arg(CallID));
    }
    void evtConnected(const QString&) noexcept override { record(QStringLiteral("connected")); }
    void evtDisconnected(const QString&) noexcept override { record(QStringLiteral("disconnected")); }
    void evtIncomingCall(const QString& key, qint32 CallID, const QString& CallerID, const QString& CallerName,
                         const QString& CallerExtra, const QString& CallerImageFile, const QString& CalledID,
                         const QString& CalledName) noexcept override
    {
        // The key and the image file are kept apart from the event line, so tests can check them
        // without the line naming them.
        comKey = key;
        picture = CallerImageFile;
        record(QStringList{QStringLiteral("incoming"), QString::number(CallID), CallerID, CallerName, CallerExtra,
                           CalledID, CalledName}
                   .join(u'/'));
    }
    void evtOutgoingCall(const QString& key, qint32 CallID, const QString& CallerID, const QString& CallerName,
                         const QString& CallerExtra, const QString& CalledID, const QString& CalledName,
                         const QString& CalledExtra, const QString& CalledImageFile) noexcept override
    {
        comKey = key;
        picture = CalledImageFile;
        record(QStringList{QStringLiteral("outgoing"), QString::number(CallID), CallerID, CallerName, CallerExtra,
                           CalledID, CalledName, CalledExtra}
                   .join(u'/'));
    }

    QStringList events;
    QString comKey;
    QString picture;
    std::function<void(const QString& event)> onEvent;

private:
    // Appends the line first and then calls onEvent, so a callback already sees its own event in
    // events.
    void record(const QString& event)
    {
        events.append(event);
        if (onEvent)
            onEvent(event);
    }
};

// A caller-ID server of one client on loopback that writes what the test chooses. It greets
// with "connect"; its answer to "listen" is acceptedReply, and reply may answer any message.
class ScriptedServer : public QObject {
public:
    ScriptedServer()
    {
        // Port 0 lets the system pick a free loopback port; port() reports the one it chose.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // A later connection replaces client; the QPointer turns null if the socket is
            // deleted.
            client = m_server.nextPendingConnection();
            QObject::connect(client, &QTcpSocket::readyRead, this, [this] { readClient(); });
            client->write(wire::encodeMessage(QStringLiteral("connect")));
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void send(const QByteArray& bytes)
    {
        // Needs a connected client. flush pushes the bytes out at once rather than waiting for the
        // event loop.
        client->write(bytes);
        client->flush();
    }
    QStringList keywords() const
    {
        QStringList result;
        for (const wire::WireMessage& message : received)
            result.append(message.keyword());
        return result;
    }

    QPointer<QTcpSocket> client;
    QList<wire::WireMessage> received;
    // One empty field after "accepted"; a test may replace this before the plug-in sends "listen".
    QByteArray acceptedReply = wire::encodeMessage(QStringLiteral("accepted"), QStringList{QString()});
    std::function<void(const wire::WireMessage& message)> reply;

private:
    void readClient()
    {
        // Bytes are appended and every complete frame is popped; a partial frame stays buffered
        // for the next readyRead.
        m_reader.append(client->readAll());
        while (auto message = m_reader.popMessage()) {
            received.append(*message);
            // The acceptance is written before reply runs, so anything reply sends reaches the
            // client after it.
            if (message->keyword() == QStringLiteral("listen"))
                client->write(acceptedReply);
            if (reply)
                reply(*message);
        }
    }

    QTcpServer m_server;
    wire::FrameReader m_reader{wire::FrameLimits{64 * 1024 * 1024, 1 << 20}};
};

// The standard call database of the test's data folder, handed to the host.
struct CallsDatabase {
    explicit CallsDatabase(FakeHost& host)
        : m_host(host)
    {
        QString text;
        // If opening fails, the host's database stays a default, closed one; tests check isOpen.
        if (OpenCallDatabase(connection, text))
            m_host.database = connection.database();
    }
    // The host's handle is dropped in the destructor body, before the connection member itself is
    // destroyed.
    ~CallsDatabase() { m_host.database = QSqlDatabase(); }
    CallsDatabase(const CallsDatabase&) = delete;
    CallsDatabase& operator=(const CallsDatabase&) = delete;

    DatabaseConnection connection;

private:
    FakeHost& m_host;
};

// The plug-in, Init-ed by a recording host, pointed at the scripted server.
struct LinkFixture {
    LinkFixture()
    {
        events.setHostForm(&host);
        events.setSink(&sink);
        // The wait lengths are set through the reference linkWaitLengths returns, before this
        // fixture calls Init or Connect.
        serverconnection::linkWaitLengths() = {std::chrono::milliseconds(5000), std::chrono::milliseconds(1000),
                                               std::chrono::milliseconds(1000)};
        // The loopback address and the port the scripted server picked become the plug-in's stored
        // Server and Port. setServer can store others before connect().
        setServer(QStringLiteral("127.0.0.1"), server.port());
    }
    void setServer(const QString& name, quint16 port)
    {
        SaveUserSetting(serverconnection::pluginSection(), QStringLiteral("Server"), name);
        SaveUserSetting(serverconnection::pluginSection(), QStringLiteral("Port"), QString::number(port));
    }
    // Init, then Connect; the answer of Connect.
    bool connect()
    {
        // valueOr(false) counts a failed result as false, and Connect is never tried after a
        // failed Init.
        if (!plugin.Init(&events).valueOr(false))
            return false;
        return plugin.Connect().valueOr(false);
    }

    // Declaration order matters: env exists before any setting is saved, and plugin, declared
    // last, is destroyed first while the events, sink and host it was given still exist.
    TestEnvironment env;
    FakeHost host;
    RecordingSink sink;
    sdk::KestConnEventObject events;
    ScriptedServer server;
    serverconnection::Connection plugin;
};

} // namespace kestrin::testing
