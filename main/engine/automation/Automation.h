#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

namespace kestrin {

class AutomationServer;
class KestApplication;
class MainForm;

// The automation server of one main window: creates the Application object when the load
// begins and serves it on the bus once the load has finished (a failed load never registers).
// Lives as a child of the main window.
class Automation : public QObject {
    Q_OBJECT
public:
    Automation(MainForm& form, const QDBusConnection& bus);

    // Null before the load has begun.
    KestApplication* application() const;
    // Null before the load has finished.
    AutomationServer* server() const;

private:
    void createApplication(MainForm& form);
    void registerOnBus();
    // Tells clients the program ends and waits until the bus has taken the signal.
    void fireExit();

    MainForm& m_form;
    QDBusConnection m_bus;
    QPointer<KestApplication> m_app;
    QPointer<AutomationServer> m_server;
};

} // namespace kestrin
