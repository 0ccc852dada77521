#include "AutomationServer.h"

#include "AutomationObjects.h"
#include "KestApplication.h"
#include "kestrin_automation_adaptor.h"

#include "common/Component.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <unistd.h>

namespace kestrin {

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
    if (m_registered)
        m_bus.unregisterService(ServiceName);
    m_bus.unregisterObject(HelperPath);
    m_bus.unregisterObject(ApplicationPath);
    m_registered = false;
    m_bus = QDBusConnection(QString());
}

void AutomationServer::flush()
{
    if (!m_registered)
        return;
    m_bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                              QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
}

} // namespace kestrin
