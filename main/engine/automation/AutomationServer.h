#pragma once

#include "CallerCheck.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace kestrin {

class KestApplication;

// The Application object and its Helper on a session bus under the name com.dulcamo.Kestrin.
// Bus calls arrive on the UI thread, also inside nested event loops.
class AutomationServer : public QObject {
    Q_OBJECT
public:
    static const QString ServiceName;
    static const QString HelperPath;
    static const QString ApplicationPath;
    static const QString NotConnectedError;

    explicit AutomationServer(KestApplication& app, QObject* parent = nullptr);
    ~AutomationServer() override;

    // Registers both objects and takes the name. Without a bus, or with the name owned by
    // another program, logs one line, leaves nothing registered and gives false.
    bool registerOn(const QDBusConnection& bus);
    bool registered() const { return m_registered; }
    CallerCheck& callerCheck() { return m_check; }
    // One round trip to the bus daemon, of at most a second: what was sent before has left the
    // process.
    void flush();

private:
    void unregister();

    KestApplication& m_app;
    CallerCheck m_check;
    QDBusConnection m_bus{QString()};
    bool m_registered = false;
};

} // namespace kestrin
