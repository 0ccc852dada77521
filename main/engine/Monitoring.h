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

    // Starts monitoring, or stops it while it runs or while a reconnection is pending. Plug-ins
    // the server refused are tried again.
    void btnStartStop_Click();
    // Closes every line and opens the watched ones; other failures are reported. Gives one
    // text per line the provider refused to open (its name, id and the provider's reason).
    QStringList OpenMonitoredLines();
    // One reconnection attempt; fires ReconnectDelayMs after the timer was started. While
    // monitoring runs it reconnects the plug-ins that lost their link; after a failed start it
    // starts again. A plug-in the server refused ends its retries.
    void tmrReconnect_Timer();
    // A plug-in lost its link while monitoring runs: the lines, the server and the other
    // plug-ins go on, and that plug-in alone is retried when it is checked and reconnects
    // automatically (autoConnects), unless the server refused it. True when its retries start.
    bool pluginLinkLost(const QString& ComKey, bool autoConnects);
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
    enum class LinkOutcome { Connected, Failed, Refused };

    void toggle();
    void stop();
    void start();
    // Connects the checked plug-ins; false when that ended the start.
    bool connectCheckedPlugins();
    // Connect of one plug-in; other errors than a refusal are thrown.
    LinkOutcome connectPlugin(const CConnectionPlugin& holder);
    void reconnectLostPlugins();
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
    QStringList m_lostPlugins;        // ProgIDs retried while monitoring runs
    QStringList m_refusedPlugins;     // ProgIDs the server refused since the user last started
    quint64 m_clicks = 0;             // btnStartStop_Click calls, so an attempt sees the user act
};

} // namespace kestrin
