// A client's bytes as the caller-ID server acts on them once they are cut into messages: a real
// server of a loaded engine on the virtual lines, monitoring with the server on, takes them over
// loopback from one new client per input, written in pieces whose size the first byte picks. So
// the login with its password and version check, "listen" with its listen numbers and its replay
// of the old calls in the call database (rows of an MSN list's number and of others), "ping",
// the device list (lines and a plug-in's devices), dials and the rejection of a call rung to the
// client after its login (call id RungCallId) meet the input, and the client then closes. A call
// rings from before the client connects (call id RingingCallId), so a login whose replay holds
// it is told of it first. Between inputs the calls end, the rows the input caused go, and
// earlier dials stop counting.

#include "FuzzSupport.h"

#include "main/engine/MainForm.h"
#include "main/server/CallerIdServer.h"

#include "common/Settings.h"
#include "common/testsupport/ListenPort.h"
#include "common/testsupport/StubPlugins.h"
#include "platform/database/SqlValues.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace kestrin;

namespace {

const QString Password = QStringLiteral("s3cret");
const QString Version = QStringLiteral("2.5.1");
constexpr qint32 RungCallId = 77;
constexpr qint32 RingingCallId = 78;
// Old calls are of 2024; what an input causes is of today.
const QDateTime OldCallsEnd(QDate(2025, 1, 1), QTime(0, 0));

class DevicePlugin : public testing::StubConnectionPlugin {
public:
    sdk::PluginResult<std::shared_ptr<sdk::OutgoingDeviceList>> OutgoingCallDevices() noexcept override
    {
        auto list = std::make_shared<sdk::OutgoingDeviceList>();
        list->Add(7, QStringLiteral("Phone 1"));
        list->Add(8, QStringLiteral("Phone 2"));
        return list;
    }
};

ServerLimits limits()
{
    ServerLimits limits;
    // A wrong password is refused at once: nothing waits for a timer.
    limits.wrongPasswordDelayMs = 0;
    return limits;
}

struct World {
    World()
    {
        SaveUserSetting(QStringLiteral("Warnings"), QStringLiteral("WarnSettingsLocked"), QStringLiteral("1"));
        SaveMachineSetting(QString(), QStringLiteral("InstalledVersion"), Version);
        form = std::make_unique<MainForm>(tapi, QStringList());
        server = std::make_unique<CallerIdServer>(*form, serverLimits);
        server->setClock([this] { return now; });
        server->install(*form);
        form->Form_Load();
        form->options().txtPassword.setValue(Password);
        form->options().txtPassword2.setValue(Password);
        form->options().lstTapiDevices.setChecked(0, true);
        form->options().cbKestServer.setValue(true);
        form->options().txtPort.setValue(QString::number(testing::unusedListenPort()));
        form->btnStartStop_Click();
        if (!server->isListening()) {
            std::fprintf(stderr, "the caller-ID server does not listen\n");
            std::abort();
        }
        server->msns().AddItem({QStringLiteral("Office"), QStringLiteral("5551"), QStringLiteral("*")});
        form->colConnectionPlugins().Add(QStringLiteral("Fuzz.Connection"), std::make_shared<DevicePlugin>());
        storeOldCalls();
    }
    // The engine lets its server go first.
    ~World()
    {
        form.reset();
        server.reset();
    }

    void storeOldCalls()
    {
        const QSqlDatabase db = form->gCallsConnection().database();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO Calls (CallID, CallDate, CallEnd, CalledDevice, CallerID, CallerName, "
                                      "CalledID, CalledName, Incoming, Answered) VALUES (?,?,?,?,?,?,?,?,?,?)"));
        const QDateTime morning(QDate(2024, 5, 6), QTime(9, 0));
        const struct {
            int id;
            QDateTime start;
            QString caller;
            QString callerName;
            QString called;
            bool incoming;
        } rows[] = {{1, morning.addDays(-1), QStringLiteral("0300"), QStringLiteral("Yesterday"), QStringLiteral("5551"), true},
                    {2, morning, QStringLiteral("0301"), QStringLiteral("Anna\r\nB|C"), QStringLiteral("5551"), true},
                    {3, morning, QStringLiteral("0302"), QStringLiteral("Other line"), QStringLiteral("5559"), true},
                    {4, morning.addSecs(3600), QStringLiteral("5551"), QStringLiteral("Own"), QStringLiteral("0401"), false}};
        for (const auto& row : rows) {
            insert.addBindValue(row.id);
            insert.addBindValue(sqlDateTime(db, row.start));
            insert.addBindValue(sqlDateTime(db, row.start.addSecs(60)));
            insert.addBindValue(QStringLiteral("Line 1"));
            insert.addBindValue(row.caller);
            insert.addBindValue(row.callerName);
            insert.addBindValue(row.called);
            insert.addBindValue(QStringLiteral("Office"));
            insert.addBindValue(sqlBool(row.incoming));
            insert.addBindValue(sqlBool(true));
            if (!insert.exec())
                std::abort();
        }
    }

    // No call left on the lines, no row of one in the database, no dial counting.
    void forget()
    {
        for (const telephony::VirtualCallInfo& call : control.calls())
            control.hangUp(call.handle);
        while (!control.calls().isEmpty() || form->colCalls().Count() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const QSqlDatabase db = form->gCallsConnection().database();
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM Calls WHERE CallDate>=?"));
        remove.addBindValue(sqlDateTime(db, OldCallsEnd));
        remove.exec();
        now += serverLimits.dialLifetimeMs + serverLimits.refusedDialLifetimeMs;
        fuzz::environment().boxes().requests.clear();
    }

    telephony::VirtualTapiProvider tapi;
    telephony::VirtualPhoneControl control{tapi};
    ServerLimits serverLimits = limits();
    qint64 now = 0;
    std::unique_ptr<MainForm> form;
    std::unique_ptr<CallerIdServer> server;
};

World& world()
{
    static World world;
    return world;
}

// The client of one input: rings a call to itself once its login is accepted.
class Client {
public:
    explicit Client(World& w)
        : m_world(w)
    {
        telephony::VirtualPhoneControl::Offer ringing;
        ringing.handle = RingingCallId;
        ringing.caller = QStringLiteral("0309876");
        ringing.called = QStringLiteral("5551");
        m_world.control.ring(0, ringing);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { read(); });
        m_socket.connectToHost(QHostAddress::LocalHost, w.server->port());
        while (!m_received.contains('\0') && m_socket.state() != QAbstractSocket::UnconnectedState)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    void write(QByteArrayView bytes)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return;
        m_socket.write(bytes.data(), bytes.size());
        m_socket.flush();
        QCoreApplication::processEvents();
    }

    // Closes once the server has read everything, and waits until the server forgot the session.
    void close()
    {
        m_socket.disconnectFromHost();
        while (m_socket.state() != QAbstractSocket::UnconnectedState || sessionsLeft())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

private:
    void read()
    {
        m_received += m_socket.readAll();
        if (!m_rung && m_received.contains(QByteArrayLiteral("\0accepted"))) {
            m_rung = true;
            telephony::VirtualPhoneControl::Offer offer;
            offer.handle = RungCallId;
            offer.caller = QStringLiteral("0301234");
            offer.called = QStringLiteral("5551");
            m_world.control.ring(0, offer);
        }
        // Only the start matters; a long answer is not kept.
        m_received.truncate(64 * 1024);
    }

    bool sessionsLeft() const
    {
        const QList<QPointer<CConnection>> sessions = m_world.server->sessions().items();
        return std::any_of(sessions.cbegin(), sessions.cend(), [](const QPointer<CConnection>& s) { return !s.isNull(); });
    }

    World& m_world;
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_rung = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    if (size > 0) {
        const qsizetype pieceSize = 1 + data[0];
        const QByteArrayView stream(data + 1, qsizetype(size - 1));
        Client client(w);
        for (qsizetype from = 0; from < stream.size(); from += pieceSize)
            client.write(stream.sliced(from, std::min(pieceSize, stream.size() - from)));
        client.close();
    }
    w.forget();
    return 0;
}
