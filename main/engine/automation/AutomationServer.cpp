#include "AutomationServer.h"

#include "AutomationObjects.h"
#include "KestApplication.h"
#include "kestrin_automation_adaptor.h"

#include "common/Component.h"

#include <QDBusMessage>

#include <dlfcn.h>
#include <unistd.h>

namespace kestrin {

namespace {

// How long the exit waits for the bus to take the last signals.
constexpr int FlushTimeoutMs = 1000;

QDBusMessage busDaemonCall(const QString& method)
{
    const QString daemon = QStringLiteral("org.freedesktop.DBus");
    return QDBusMessage::createMethodCall(daemon, QStringLiteral("/org/freedesktop/DBus"), daemon, method);
}

// What the messages a connection has received and not yet let go of may take before the bus
// library stops reading it: four messages of the largest size the bus carries (128 MiB).
constexpr long ReceivedMessagesBound = 512L * 1024 * 1024;

// The bus library stops reading a connection whose unhandled messages pass its bound (63 MiB by
// default) and starts again from the thread that lets go of them: with QtDBus that is the UI
// thread, from which the reading thread's notifier cannot be switched on, so one large call would
// leave the connection deaf for good. The bound is raised above any single message; calls that
// large are refused as they are handled.
void raiseReceivedMessagesBound(const QDBusConnection& bus)
{
    using SetMaxReceivedSize = void (*)(void* connection, long size);
    static const auto setMaxReceivedSize =
        reinterpret_cast<SetMaxReceivedSize>(::dlsym(RTLD_DEFAULT, "dbus_connection_set_max_received_size"));
    if (setMaxReceivedSize && bus.internalPointer())
        setMaxReceivedSize(bus.internalPointer(), ReceivedMessagesBound);
}

} // namespace

const QString AutomationServer::ServiceName = QStringLiteral("com.dulcamo.Kestrin");
const QString AutomationServer::HelperPath = QStringLiteral("/com/dulcamo/Kestrin/Helper");
const QString AutomationServer::ApplicationPath = QStringLiteral("/com/dulcamo/Kestrin/Application");
const QString AutomationServer::NotConnectedError = QStringLiteral("com.dulcamo.Kestrin.Error.NotConnected");

AutomationServer::AutomationServer(KestApplication& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_check(::getuid())
{
    auto* helper = new HelperObject(app, m_check, this);
    new HelperAdaptor(helper);
    auto* application = new ApplicationObject(app, m_check, this);
    new ApplicationAdaptor(application);
    helper->setObjectName(QStringLiteral("Helper"));
    application->setObjectName(QStringLiteral("Application"));
}

AutomationServer::~AutomationServer()
{
    unregister();
}

bool AutomationServer::registerOn(const QDBusConnection& bus)
{
    unregister();
    if (!bus.isConnected()) {
        m_app.logLine(translated(QStringLiteral("Automation server not started: no session bus (%s)"),
                                 {bus.lastError().message()}));
        return false;
    }
    m_bus = bus;
    raiseReceivedMessagesBound(m_bus);
    // Senders are learned from before the name can be found.
    m_check.watch(m_bus);
    const auto exportAdaptors = QDBusConnection::ExportAdaptors;
    if (!m_bus.registerObject(HelperPath, findChild<HelperObject*>(), exportAdaptors)
        || !m_bus.registerObject(ApplicationPath, findChild<ApplicationObject*>(), exportAdaptors)) {
        m_app.logLine(translated(QStringLiteral("Automation server not started: no session bus (%s)"),
                                 {m_bus.lastError().message()}));
        unregister();
        return false;
    }
    if (!m_bus.registerService(ServiceName)) {
        m_app.logLine(translated(QStringLiteral("Automation server not started: %s is owned by another program"),
                                 {ServiceName}));
        unregister();
        return false;
    }
    m_registered = true;
    return true;
}

void AutomationServer::unregister()
{
    if (!m_bus.isConnected())
        return;
    // Sent without waiting for the answer: the program's exit never waits on the bus, and the
    // name goes with the connection all the same.
    if (m_registered)
        m_bus.send(busDaemonCall(QStringLiteral("ReleaseName")) << ServiceName);
    m_bus.unregisterObject(HelperPath);
    m_bus.unregisterObject(ApplicationPath);
    m_registered = false;
    m_bus = QDBusConnection(QString());
}

void AutomationServer::flush()
{
    if (!m_registered)
        return;
    m_bus.call(busDaemonCall(QStringLiteral("GetId")), QDBus::Block, FlushTimeoutMs);
}

} // namespace kestrin
