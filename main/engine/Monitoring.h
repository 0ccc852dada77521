#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace kestrin {

class MainForm;
struct CConnectionPlugin;

// Monitoring: the watched lines open, the checked connection plug-ins connected and, on a
// server installation, the caller-ID server listening. One toggle starts and stops it; the
// reconnect timer retries a start after a plug-in lost its connection.
class Monitoring : public QObject {
    Q_OBJECT
public:
    // The announcement of an automatic reconnection names this delay.
    static constexpr int ReconnectDelayMs = 30 * 1000;

    explicit Monitoring(MainForm& form, QObject* parent = nullptr);

    bool Active() const { return m_active; }
    // Set by a plug-in's connected event and its lost-connection handler.
    void setActive(bool active) { m_active = active; }

    // Stopping asks no question about connected clients (exit, a lost plug-in connection).
    bool bNoStopQuestion = false;

    // Starts monitoring, or stops it while it runs or while a reconnection is pending.
    void btnStartStop_Click();
    // Closes every line and opens the watched ones; other failures are reported. Gives one
    // text per line the provider refused to open (its name, id and the provider's reason).
    QStringList OpenMonitoredLines();
    // One reconnection attempt; fires ReconnectDelayMs after the timer was started.
    void tmrReconnect_Timer();
    QTimer& tmrReconnect() { return m_tmrReconnect; }

    // Dials on the selected outgoing device; true when the line or plug-in took the call.
    // Failures are reported and give false.
    bool StartCall(const QString& NumberToDial);
    // 1000 + position of the connection plug-in with exactly this ProgID, else -1.
    qint32 PluginDeviceID(const QString& ComKey) const;
    // With the server on, the server-connection plug-in may not take this machine (its name
    // or address in any letter case) for its server: reported, and true then.
    bool refusesServerPlugin(const QString& comKey) { return serverPluginRefused(comKey); }

private:
    void stop();
    void start();
    // Connects the checked plug-ins; false when that ended the start.
    bool connectCheckedPlugins();
    // Lines this start opened and plug-ins it connected, undone when the start fails.
    void undoStart();
    bool serverPluginRefused(const QString& comKey);
    // Disconnect, whose failure is logged and stops nothing.
    void disconnectPlugin(const CConnectionPlugin& holder);
    bool startCallOnLine(qint32 deviceId, const QString& number);

    MainForm& m_form;
    bool m_active = false;
    QTimer m_tmrReconnect;
    QList<qint32> m_openedLines;
    QList<qint32> m_connectedPlugins; // positions in colConnectionPlugins
};

} // namespace kestrin
