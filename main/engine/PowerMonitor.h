#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class QDBusMessage;

namespace kestrin {

// Standby and resume as logind announces them (PrepareForSleep on the system bus). While
// watching it holds a delay inhibitor, so the machine waits until the engine has stopped
// monitoring; suspendHandled() lets it sleep. Without a bus or without logind it logs one line
// and stays idle.
class PowerMonitor : public QObject {
    Q_OBJECT
public:
    static inline const QString LogindService = QStringLiteral("org.freedesktop.login1");
    static inline const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");

    explicit PowerMonitor(const QDBusConnection& bus, QObject* parent = nullptr);
    ~PowerMonitor() override;

    // logind was reached and its announcements are followed.
    bool isWatching() const { return m_watching; }
    bool holdsInhibitor() const { return m_inhibitor.isValid(); }

    // The engine's suspend handling has run: the inhibitor is closed and the machine may sleep.
    void suspendHandled();

signals:
    void goingToSleep();
    void resumed();

private slots:
    void onPrepareForSleep(bool start, const QDBusMessage& message);

private:
    bool watchLogind();
    void takeInhibitor();

    QDBusConnection m_bus;
    // Unique name of the connection owning the logind name; only it may announce standby.
    QString m_logindOwner;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_watching = false;
};

} // namespace kestrin
