#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace kestrin {

class MainForm;
struct CConnectionPlugin;

// Monitoring: the watched lines open, the checked connection plug-ins connected and, on a
// server installation, the caller-ID server listening. One toggle starts and stops it; the
// reconnect timer retries the plug-ins that could not connect or lost their link, each alone,
// while the rest goes on.
class Monitoring : public QObject {
    Q_OBJECT
public:
    using LogLine = std::function<void(const QString& line)>;

    // The announcement of an automatic reconnection names this delay.
    static constexpr int ReconnectDelayMs = 30 * 1000;

    explicit Monitoring(MainForm& form, QObject* parent = nullptr);

    bool Active() const { return m_active; }
    // Tests put monitoring on or off without starting it.
    void setActive(bool active) { m_active = active; }

    // Stopping asks no question about connected clients (exit, a lost plug-in connection).
    bool bNoStopQuestion = false;

    // Starts monitoring, or stops it while it runs. A checked plug-in that cannot connect does
    // not end the start: it is retried alone. Plug-ins the server refused are tried again.
    void btnStartStop_Click();
    // Closes every line and opens the watched ones; other failures are reported. Gives one
    // text per line the provider refused to open (its name, id and the provider's reason).
    QStringList OpenMonitoredLines();
    // One reconnection attempt; fires ReconnectDelayMs after the timer was started. While
    // monitoring runs it reconnects the plug-ins waiting for their link. A plug-in the server
    // refused ends its retries.
    void tmrReconnect_Timer();
    // A plug-in lost its link, or could not connect at the start, while monitoring runs: the
    // lines, the server and the other plug-ins go on, and that plug-in alone is retried when it
    // is checked and reconnects automatically ("AutoConnect", default 1), unless the server
    // refused it. Announced, and true, when its retries start.
    bool pluginLinkLost(const QString& ComKey);
    // A plug-in says its link is up: monitoring counts as running, and its retries end.
    void pluginConnected(const QString& ComKey);
    QTimer& tmrReconnect() { return m_tmrReconnect; }

    // Dials on the selected outgoing device; true when the line or plug-in took the call.
    // Failures are reported and give false.
    bool StartCall(const QString& NumberToDial);
    // StartCall for a client of the caller-ID server: its lines go to log, a failure among
    // them, never to a box.
    bool StartCallFor(const QString& NumberToDial, const LogLine& log);
    // 1000 + position of the connection plug-in with exactly this ProgID, else -1.
    qint32 PluginDeviceID(const QString& ComKey) const;
    // With the server on, the server-connection plug-in may not take this machine (its name
    // or address in any letter case) for its server: reported, and true then.
    bool refusesServerPlugin(const QString& comKey) { return serverPluginRefused(comKey); }

private:
    enum class LinkOutcome { Connected, Failed, Refused };

    void stop();
    void start();
    // Connects the checked plug-ins; one that cannot is retried alone, one whose Connect fails
    // with an error is reported.
    void connectCheckedPlugins();
    // Connect of one plug-in; other errors than a refusal are thrown.
    LinkOutcome connectPlugin(const CConnectionPlugin& holder);
    void reconnectLostPlugins();
    // Lines this start opened and plug-ins it connected, undone when the start fails.
    void undoStart();
    bool serverPluginRefused(const QString& comKey);
    // Disconnect, whose failure is logged and stops nothing.
    void disconnectPlugin(const CConnectionPlugin& holder);
    // Dials, logging to log; what fails is thrown.
    bool dial(const QString& NumberToDial, const LogLine& log);
    bool startCallOnLine(qint32 deviceId, const QString& number, const LogLine& log);

    MainForm& m_form;
    bool m_active = false;
    QTimer m_tmrReconnect;
    QList<qint32> m_openedLines;
    QList<qint32> m_connectedPlugins; // positions in colConnectionPlugins
    QStringList m_lostPlugins;        // ProgIDs retried alone while monitoring runs
    QStringList m_refusedPlugins;     // ProgIDs the server refused since the user last started
    quint64 m_clicks = 0;             // btnStartStop_Click calls, so an attempt sees the user act
};

} // namespace kestrin
