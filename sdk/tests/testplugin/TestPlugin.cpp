// "KestTest.Connection" and "KestTest.Notification": plug-ins to drive a host by hand. Their
// behaviour comes from user values in their keys, read at each call:
//   ConnectionPlugins\KestTest.Connection: Fifo (default $XDG_RUNTIME_DIR/kestrin-test-connection),
//     ConnectResult (default 1), CanReject (default 0). While connected, each line written to the
//     FIFO is reported: "incoming ID CALLER CALLED [NAME]", "outgoing ID CALLER CALLED",
//     "answered ID", "disconnected ID", "lost", "connected"; other lines are logged and ignored.
//   NotificationPlugins\KestTest.Notification: Actions (default "Note|Call back"), Features
//     (the "|"-separated features it handles, e.g. "EditContacts").
// Every member logs "<ProgID>: <member>(<arguments>)" through the host.

#include "FifoLines.h"

#include "common/Log.h"
#include "common/Settings.h"
#include "sdk/IKestrinHost.h"
#include "sdk/KestConnEventObject.h"
#include "sdk/PluginInterfaces.h"
#include "sdk/module/ModuleClasses.h"

#include <QStandardPaths>
#include <QStringList>

namespace kestrin::sdk::testplugin {

namespace {

// Both ProgIDs also form the settings keys and prefix every log line.
const QString ConnectionProgId = QStringLiteral("KestTest.Connection");
const QString NotificationProgId = QStringLiteral("KestTest.Notification");

QString connectionKey()
{
    return QStringLiteral("ConnectionPlugins\\") + ConnectionProgId;
}

QString notificationKey()
{
    return QStringLiteral("NotificationPlugins\\") + NotificationProgId;
}

// "<ProgID>: <text>" through the host; without one into the module's own log.
void logLine(IKestrinHost* host, const QString& progId, const QString& text)
{
    // A false result from DoLogStr falls back to the module log, just like a missing host.
    const QString line = progId + QStringLiteral(": ") + text;
    if (!host || !host->DoLogStr(line))
        LogToProtocolFile(line);
}

// A member's body behind the module boundary, after its line "<member>(<arguments>)".
template <class Body>
auto member(IKestrinHost* host, const QString& progId, const char* name, const QStringList& arguments,
            Body&& body) noexcept
{
    // The body runs inside this call, so references to host, name and arguments stay valid. The
    // log line is written before the body runs, so "Connect()" appears ahead of any FIFO error
    // that Connect logs.
    return pluginBoundary(progId, [&] {
        logLine(host, progId,
                QString::fromLatin1(name) + u'(' + arguments.join(QStringLiteral(", ")) + u')');
        return body();
    });
}

// Each member logs its call and answers a fixed value or a user setting, while Connect and
// Disconnect open or drop the FIFO reader. IsConnected just reports whether a reader is held.
// Until Init stores the event object, host() is null and FIFO lines are ignored.
class Connection final : public IKestrinConnectionPlugin {
    // Members logging through the event object's host.
    IKestrinHost* host() const { return m_eventObject ? m_eventObject->HostForm() : nullptr; }
    // The host is looked up on each call, so members called before Init log to the module's own
    // log.
    template <class Body>
    auto run(const char* name, const QStringList& arguments, Body&& body) noexcept
    {
        return member(host(), ConnectionProgId, name, arguments, std::forward<Body>(body));
    }

public:
    // The event object is stored before logging, so Init's own line already goes through its host.
    PluginResult<bool> Init(KestConnEventObject* EventObject) noexcept override
    {
        m_eventObject = EventObject;
        return run("Init", {}, [] { return true; });
    }
    PluginResult<bool> IsConnected() noexcept override
    {
        return run("IsConnected", {}, [this] { return m_fifo != nullptr; });
    }
    PluginResult<bool> HasSettings() noexcept override
    {
        return run("HasSettings", {}, [] { return false; });
    }
    PluginResult<bool> CanReject() noexcept override
    {
        return run("CanReject", {}, [] { return userFlag(connectionKey(), QStringLiteral("CanReject"), false); });
    }
    PluginResult<std::shared_ptr<OutgoingDeviceList>> OutgoingCallDevices() noexcept override
    {
        return run("OutgoingCallDevices", {}, [] { return std::shared_ptr<OutgoingDeviceList>(); });
    }
    // Reads the FIFO of the value Fifo while connected; answers the value ConnectResult.
    PluginResult<bool> Connect() noexcept override
    {
        // When ConnectResult is false, Connect answers false and leaves any existing reader
        // untouched.
        return run("Connect", {}, [this] {
            if (!userFlag(connectionKey(), QStringLiteral("ConnectResult"), true))
                return false;
            // Any previous reader is dropped first, so reconnecting reopens the FIFO, and a failed
            // open leaves the plug-in disconnected.
            m_fifo.reset();
            QString error;
            // Lines reach dispatch only while m_fifo holds an open reader.
            m_fifo = FifoLines::open(fifoPath(), [this](const QString& line) { dispatch(line); }, error);
            if (!m_fifo)
                logLine(host(), ConnectionProgId, error);
            return m_fifo != nullptr;
        });
    }
    PluginResult<bool> Disconnect() noexcept override
    {
        return run("Disconnect", {}, [this] {
            // The reader may be dispatching the line that led here.
            if (m_fifo)
                m_fifo->close();
            // close comes before reset: a reading pass in progress holds its own reference, so
            // reset alone would not stop it. After close, that pass's loop ends because m_fd is
            // negative.
            m_fifo.reset();
            return true;
        });
    }
    PluginResult<void> ShowSettings() noexcept override { return run("ShowSettings", {}, [] {}); }
    PluginResult<void> ShowHelp() noexcept override { return run("ShowHelp", {}, [] {}); }
    PluginResult<void> ShowAbout() noexcept override { return run("ShowAbout", {}, [] {}); }
    PluginResult<bool> RejectCall(qint32 CallID) noexcept override
    {
        return run("RejectCall", {QString::number(CallID)}, [] { return true; });
    }
    PluginResult<bool> DropCall(qint32 CallID) noexcept override
    {
        return run("DropCall", {QString::number(CallID)}, [] { return true; });
    }
    PluginResult<bool> StartCall(qint32 DeviceID, const QString& number) noexcept override
    {
        return run("StartCall", {QString::number(DeviceID), number}, [] { return true; });
    }
    PluginResult<QString> CallerExtra() noexcept override
    {
        return run("CallerExtra", {}, [] { return QString(); });
    }
    PluginResult<QVariant> vntUniversal(const QString& sKey, const QVariant&) noexcept override
    {
        return run("vntUniversal", {sKey}, [] { return QVariant(); });
    }

private:
    // Read at each Connect, so a changed Fifo value applies from the next connection on.
    static QString fifoPath()
    {
        const QString fallback = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
            + QStringLiteral("/kestrin-test-connection");
        return userText(connectionKey(), QStringLiteral("Fifo"), fallback);
    }

    // One line of the FIFO, raised through the event object under this plug-in's ProgID.
    void dispatch(const QString& line)
    {
        // simplified collapses runs of whitespace and empty parts are skipped. For example,
        // "incoming  7 100 200 A B" gives incoming, 7, 100, 200, A, B.
        const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
        const QString keyword = words.value(0);
        bool idOk = false;
        // value returns an empty string for a missing word, so a line without an ID simply leaves
        // idOk false. The ID is parsed for every keyword but checked only where one is needed.
        const qint32 id = words.value(1).toInt(&idOk);
        // Checked first, so lines that arrive before Init are logged rather than raised.
        KestConnEventObject* events = m_eventObject;
        if (!events) {
            logLine(host(), ConnectionProgId, QStringLiteral("no event object, line ignored: ") + line);
        } else if (keyword == QLatin1String("incoming") && idOk && words.size() >= 4) {
            // Per the line format, the third word is the caller, the fourth the called number, and
            // everything from the fifth word on is joined back into the name. "incoming 7 100 200
            // A B" gives the name "A B", and a four-word line gives an empty name.
            events->RaiseIncomingCall(ConnectionProgId, id, words[2], words.mid(4).join(u' '), QString(), QString(),
                                      words[3], QString());
        } else if (keyword == QLatin1String("outgoing") && idOk && words.size() == 4) {
            // Exactly four words are required here, so an outgoing line with a trailing name is
            // ignored.
            events->RaiseOutgoingCall(ConnectionProgId, id, words[2], QString(), QString(), words[3], QString(),
                                      QString(), QString());
        } else if (keyword == QLatin1String("answered") && idOk && words.size() == 2) {
            events->RaiseCallAnswered(ConnectionProgId, id);
        } else if (keyword == QLatin1String("disconnected") && idOk && words.size() == 2) {
            events->RaiseCallDisconnected(ConnectionProgId, id);
        } else if (keyword == QLatin1String("lost") && words.size() == 1) {
            events->RaiseDisconnected(ConnectionProgId);
        } else if (keyword == QLatin1String("connected") && words.size() == 1) {
            events->RaiseConnected(ConnectionProgId);
        } else {
            // Also reached for known keywords with a bad ID or the wrong word count, such as
            // "answered x" or "lost now".
            logLine(host(), ConnectionProgId, QStringLiteral("line ignored: ") + line);
        }
    }

    KestConnEventObject* m_eventObject = nullptr;
    std::shared_ptr<FifoLines> m_fifo;
};

// Keeps only the host given by Init. Its answers come from the Actions and Features values, read
// at each call.
class Notification final : public IKestrinNotificationPlugin {
    template <class Body>
    auto run(const char* name, const QStringList& arguments, Body&& body) noexcept
    {
        return member(m_host, NotificationProgId, name, arguments, std::forward<Body>(body));
    }

public:
    // The host is stored before logging, so Init's own line goes through it.
    PluginResult<bool> Init(IKestrinHost* Host) noexcept override
    {
        m_host = Host;
        return run("Init", {}, [] { return true; });
    }
    PluginResult<bool> HasSettings() noexcept override
    {
        return run("HasSettings", {}, [] { return false; });
    }
    PluginResult<void> ShowAbout() noexcept override { return run("ShowAbout", {}, [] {}); }
    // Offers the value Actions ("|"-separated).
    PluginResult<bool> IncomingCall(qint32 CallID, QString& CallActions) noexcept override
    {
        // CallActions is written back through the by-reference capture, and the member itself
        // answers true.
        return run("IncomingCall", {QString::number(CallID)}, [&] {
            CallActions = userText(notificationKey(), QStringLiteral("Actions"), QStringLiteral("Note|Call back"));
            return true;
        });
    }
    PluginResult<void> CallAnswered(qint32 CallID) noexcept override
    {
        return run("CallAnswered", {QString::number(CallID)}, [] {});
    }
    PluginResult<void> ShowSettings() noexcept override { return run("ShowSettings", {}, [] {}); }
    // True for the features named in the value Features ("|"-separated).
    PluginResult<bool> HandlesFeature(const QString& Feature) noexcept override
    {
        return run("HandlesFeature", {Feature}, [&] {
            // split keeps empty parts, so an empty Features value gives one empty entry. Matching
            // is case-sensitive: "EditContacts|Mail" handles "EditContacts" but not
            // "editcontacts".
            return userText(notificationKey(), QStringLiteral("Features")).split(u'|').contains(Feature);
        });
    }
    PluginResult<void> ExecuteAction(const QString& Action) noexcept override
    {
        return run("ExecuteAction", {Action}, [] {});
    }

private:
    IKestrinHost* m_host = nullptr;
};

} // namespace
} // namespace kestrin::sdk::testplugin

namespace kestrin::sdk {

// Pairs each ProgID with its class and the interface that class is offered under.
QList<ModuleClass> moduleClasses()
{
    return {moduleClass<testplugin::Connection, IKestrinConnectionPlugin>(testplugin::ConnectionProgId),
            moduleClass<testplugin::Notification, IKestrinNotificationPlugin>(testplugin::NotificationProgId)};
}

} // namespace kestrin::sdk
