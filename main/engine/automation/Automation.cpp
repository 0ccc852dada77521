/*
 * Follows the main form's load. loadStarted creates or reuses the KestApplication and wires call
 * events and log lines into it. loadFinished puts an AutomationServer for it on the bus, at most
 * once and only after the application exists.
 */
#include "Automation.h"

#include "AutomationServer.h"
#include "KestApplication.h"

#include "main/engine/CallEvents.h"
#include "main/engine/MainForm.h"

namespace kestrin {

Automation::Automation(MainForm& form, const QDBusConnection& bus)
    : QObject(&form)
    , m_form(form)
    , m_bus(bus)
{
    connect(&form, &MainForm::loadStarted, this, [this] { createApplication(m_form); });
    connect(&form, &MainForm::loadFinished, this, &Automation::registerOnBus);
}

KestApplication* Automation::application() const
{
    return m_app;
}

AutomationServer* Automation::server() const
{
    return m_server;
}

void Automation::createApplication(MainForm& form)
{
    // A repeated loadStarted reuses the application and only points it at the form again;
    // Qt::UniqueConnection keeps each connection below from being made twice.
    if (!m_app)
        m_app = new KestApplication(this);
    m_app->SetMainForm(form);

    const CallEvents& events = form.callEvents();
    connect(&events, &CallEvents::evtIncomingCall, m_app, &KestApplication::FireIncomingCall, Qt::UniqueConnection);
    connect(&events, &CallEvents::evtOutgoingCall, m_app, &KestApplication::FireOutgoingCall, Qt::UniqueConnection);
    connect(&events, &CallEvents::evtCallDisconnected, m_app, &KestApplication::FireCallDisconnected,
            Qt::UniqueConnection);
    connect(&events, &CallEvents::evtCallAnswered, m_app, &KestApplication::FireCallAnswered, Qt::UniqueConnection);
    connect(&form.mainLog(), &MainLog::lineLogged, m_app, &KestApplication::FireLog, Qt::UniqueConnection);
    // A signal sent right before the process ends is lost unless the bus has taken it.
    connect(&events, &CallEvents::evtExit, this, &Automation::fireExit, Qt::UniqueConnection);
}

void Automation::fireExit()
{
    // The exit event is fired before the flush so it is already queued when the server flushes.
    if (m_app)
        m_app->FireExit();
    if (m_server)
        m_server->flush();
}

void Automation::registerOnBus()
{
    if (!m_app || m_server)
        return;
    m_server = new AutomationServer(*m_app, this);
    m_server->registerOn(m_bus);
}

} // namespace kestrin
