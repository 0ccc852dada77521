/*
 * Starts and stops call monitoring and places outgoing calls for the main form. btnStartStop_Click
 * switches between start and stop. start checks the server password, saves the settings, opens the
 * watched lines, connects the checked plug-ins, then starts the server and prepares number lookup.
 * A throw during start goes to undoStart, which closes only what that start opened. Plug-ins that
 * fail to connect wait in m_lostPlugins for tmrReconnect_Timer, and server refusals go to
 * m_refusedPlugins, which ends their retries. Connecting runs the event loop, so m_active and the
 * m_clicks counter are checked again after each attempt. dial sends a call to a plug-in when the
 * item data is above FirstPluginDeviceId, and to a telephony line otherwise.
 */
#include "Monitoring.h"

#include "LocalMachine.h"
#include "MainForm.h"
#include "MainFormView.h"
#include "OutlookNumberBuffer.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/SilenceableMessages.h"
#include "common/TextHelpers.h"
#include "main/lookup/LookupNumber.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace kestrin {

namespace {

const QString ServerPluginProgId = QStringLiteral("KestConnectionTapiServer.Connection");
// The settings page that is shown when the two passwords differ.
constexpr int ServerTabPage = 5;

// The server-connection plug-in may not take this machine's own server for its server.
bool namesThisMachine(const QString& serverName)
{
    // The caller passes serverName already lower-cased, so these literals and the lower-cased host
    // name match in any letter case.
    if (serverName == QLatin1String("localhost") || serverName == QLatin1String("127.0.0.1"))
        return true;
    if (serverName == thisMachine().hostName.toLower())
        return true;
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    return std::any_of(addresses.cbegin(), addresses.cend(),
                       [&](const QHostAddress& address) { return address.toString().toLower() == serverName; });
}

// A line as the log names it: its name from the library and its id.
QString lineText(telephony::TapiWrapper& tapi, qint32 line)
{
    return GetDeviceNameText(tapi, line) + QStringLiteral(" (ID: ") + QString::number(line) + u')';
}

} // namespace

Monitoring::Monitoring(MainForm& form, QObject* parent)
    : QObject(parent)
    , m_form(form)
{
    // The handler stops the timer first, so each start of the timer leads to one attempt 30000 ms
    // later.
    m_tmrReconnect.setInterval(ReconnectDelayMs);
    connect(&m_tmrReconnect, &QTimer::timeout, this, &Monitoring::tmrReconnect_Timer);
}

void Monitoring::btnStartStop_Click()
{
    // The counter changes before anything runs, so an attempt that is waiting in the event loop
    // can see that the user acted.
    ++m_clicks;
    // Refusals are forgotten on each click, so plug-ins the server refused are tried again on the
    // next start.
    m_refusedPlugins.clear();
    m_form.setBusy(true);
    const bool starting = !m_active;
    ErrorInfo failure;
    try {
        if (starting)
            start();
        else
            stop();
        // start and stop each clear the busy state on their own paths, so success returns at once.
        return;
    } catch (const std::exception&) {
        failure = caughtError();
    }
    // A failed start or stop leaves monitoring off; after a failed start, the lines and plug-ins
    // opened by that start are closed again before the error is raised.
    m_active = false;
    if (starting)
        undoStart();
    m_form.setBusy(false);
    RaiseError(QString(), &failure, failure.number != -1);
}

void Monitoring::stop()
{
    MainOptions& options = m_form.options();
    const int clients = m_form.callerIdServer().clientCount();
    // The question is asked only when clients are connected and bNoStopQuestion is false; if the
    // user declines, monitoring stays on and only the busy state is cleared.
    if (clients > 0 && !bNoStopQuestion
        && !AskSilenceable(QStringLiteral("DontAskExitWithConnectedClients"),
                           translated(QStringLiteral("There are %s clients connected.{\\r}Really stop the Kestrin server?"),
                                      {QString::number(clients)}),
                           true, false)) {
        m_form.setBusy(false);
        return;
    }

    // Monitoring counts as off before anything closes, so a reconnect attempt that is waiting in
    // the event loop gives up.
    m_active = false;
    m_tmrReconnect.stop();
    m_lostPlugins.clear();
    m_form.LogStr(translated(QStringLiteral("Stopping Kestrin monitor")));

    for (const auto& device : m_form.colDevices().items()) {
        // Only lines that are watched and have a valid id were opened, so only those are closed.
        if (device->lDeviceID < 0 || !device->bMonitor)
            continue;
        m_form.tapi().TapiLineClose(device->lDeviceID);
        if (component().logMode)
            m_form.LogStr(QStringLiteral("stop listen to TAPI Device: %1 (ID: %2)")
                              .arg(device->DeviceName, QString::number(device->lDeviceID)));
    }

    // Every plug-in in the collection is disconnected, checked or not, and one failure does not
    // stop the rest.
    for (const auto& holder : m_form.colConnectionPlugins().items())
        disconnectPlugin(*holder);

    if (options.cbKestServer.value())
        m_form.callerIdServer().StopServer();

    m_form.RefreshShowStatus();
    m_form.ShowHideTrayIcon(true);
    m_form.setBusy(false);
}

void Monitoring::start()
{
    MainOptions& options = m_form.options();
    // These lists hold only what this start opens, so undoStart never closes something opened
    // earlier.
    m_openedLines.clear();
    m_connectedPlugins.clear();
    m_lostPlugins.clear();
    m_tmrReconnect.stop();

    m_form.LogStr(translated(QStringLiteral("Starting Kestrin monitor")));
    AskSilenceable(QStringLiteral("WarnSettingsLocked"),
                   translated(QStringLiteral("Info: The settings are locked when Kestrin listens for calls.{\\r}You can "
                                             "change the settings again when you stop Kestrin by hitting the "
                                             "'Stop'-button.")),
                   false, true);
    // The program was asked to end while the notice waited: nothing is saved or opened.
    if (programEnding()) {
        m_form.setBusy(false);
        return;
    }

    // When the passwords differ, the start ends before m_active is set or the settings are saved.
    if (options.cbKestServer.value() && options.txtPassword.value() != options.txtPassword2.value()) {
        m_form.setBusy(false);
        MsgBox(translated(QStringLiteral("Please enter the password twice to make sure you had no typo")),
               vbOKOnly | vbInformation);
        if (MainFormView* view = m_form.view()) {
            view->ShowTabPage(ServerTabPage);
            view->focusPasswordRepeat();
        }
        return;
    }

    // m_active is set before the first step that runs the event loop, so a Stop click during the
    // start is seen by the checks that follow.
    m_active = true;
    m_form.SaveSettings();

    // This error is thrown after the settings were saved, and btnStartStop_Click then undoes the
    // start.
    if (options.lstTapiDevices.checkedRows().isEmpty() && options.lstConnectionPlugins.checkedRows().isEmpty())
        throw Error(-1, translated(QStringLiteral("Please select at least one device to listen to")));

    const QStringList refusals = OpenMonitoredLines();
    connectCheckedPlugins();
    // Nothing at all to listen to nor to wait for: the start fails with the provider's reasons.
    if (m_active && m_openedLines.isEmpty() && m_connectedPlugins.isEmpty() && m_lostPlugins.isEmpty()
        && !refusals.isEmpty())
        throw Error(-1, refusals.join(QStringLiteral("\r\n")));
    // Refusals that come alongside a working line or plug-in are each reported, and the start goes
    // on.
    for (const QString& refusal : refusals) {
        const ErrorInfo refused{-1, refusal, component().name, 0};
        RaiseError(QString(), &refused);
    }
    // Connecting and the reports run the event loop: a click may have ended the start.
    if (!m_active) {
        m_form.setBusy(false);
        return;
    }
    // A plug-in that could not connect and is not retried leaves nothing watched: monitoring
    // does not show as running. The plug-in's later connect starts it as ever.
    if (m_openedLines.isEmpty() && m_connectedPlugins.isEmpty() && m_lostPlugins.isEmpty()) {
        m_active = false;
        m_form.LogStr(translated(QStringLiteral("Nothing is watched: no line is open and no add-on is connected")));
        m_form.RefreshShowStatus();
        m_form.setBusy(false);
        return;
    }

    // The port is passed as the text the user typed.
    if (options.cbKestServer.value())
        m_form.callerIdServer().StartServer(options.txtPort.value());

    prepareNumberLookup(options.cmbDataConnection.currentIndex());
    const bool outlookSource = options.cmbDataConnection.currentIndex() == MainOptions::DataSourceOutlook;
    m_form.outlookBuffer().setEnabled(outlookSource);
    if (outlookSource)
        m_form.LogStr(translated(QStringLiteral("Enabled")));

    // After a successful start the lists are emptied, because they serve only to undo that start.
    m_openedLines.clear();
    m_connectedPlugins.clear();
    m_form.RefreshShowStatus();
    m_form.ShowHideTrayIcon(true);
    m_form.setBusy(false);
}

void Monitoring::connectCheckedPlugins()
{
    MainOptions& options = m_form.options();
    const QList<ColConnectionPlugins::Holder> plugins = m_form.colConnectionPlugins().items();
    // A plug-in's position in the collection is also its row in lstConnectionPlugins; positions
    // past the list's count are skipped.
    for (qsizetype position = 0; position < plugins.size(); ++position) {
        const CConnectionPlugin& holder = *plugins.at(position);
        const int row = int(position);
        if (row >= options.lstConnectionPlugins.count() || !options.lstConnectionPlugins.isChecked(row))
            continue;
        if (serverPluginRefused(holder.ComKey)) {
            // The server plug-in that names this machine is unchecked, so it is not started.
            options.lstConnectionPlugins.setChecked(row, false);
            continue;
        }
        m_form.LogStr(translated(QStringLiteral("Initializing addon: %s (%s)"), {holder.Name, holder.ComKey}));
        LinkOutcome outcome = LinkOutcome::Failed;
        // Only a Failed outcome for which trapErrors gave true is handed to pluginLinkLost; a
        // Refused plug-in is never retried.
        const bool answered = trapErrors(QString(), [&] { outcome = connectPlugin(holder); });
        if (outcome == LinkOutcome::Connected)
            m_connectedPlugins << int(position);
        // Connecting runs the event loop: a click may have stopped monitoring meanwhile.
        if (!m_active)
            return;
        if (outcome == LinkOutcome::Connected)
            continue;
        // The lines, the server and the other plug-ins go on without it.
        m_form.LogStr(translated(QStringLiteral("Initializing failed")));
        if (answered && outcome == LinkOutcome::Failed)
            pluginLinkLost(holder.ComKey);
    }
}

Monitoring::LinkOutcome Monitoring::connectPlugin(const CConnectionPlugin& holder)
{
    const sdk::PluginResult<bool> result = holder.objConnection->Connect();
    // A refusal takes the plug-in off the retry list and records it once, so pluginLinkLost turns
    // it down until the next click.
    if (!result && result.error().number == sdk::ErrLinkRefused) {
        // The plug-in has shown the server's refusal.
        m_lostPlugins.removeAll(holder.ComKey);
        if (!m_refusedPlugins.contains(holder.ComKey))
            m_refusedPlugins << holder.ComKey;
        return LinkOutcome::Refused;
    }
    // Connect answering false gives Failed, which may lead to a retry.
    return result.value() ? LinkOutcome::Connected : LinkOutcome::Failed;
}

bool Monitoring::pluginLinkLost(const QString& ComKey)
{
    // An unknown ProgID gives -1 from PluginDeviceID, so row becomes negative and no retry starts.
    const qint32 row = PluginDeviceID(ComKey) - FirstPluginDeviceId - 1;
    const OptionList& checked = m_form.options().lstConnectionPlugins;
    // A retry starts only while monitoring is on, the plug-in is checked, it is neither refused
    // nor already waiting, and its AutoConnect setting is 1.
    if (!m_active || row < 0 || row >= checked.count() || !checked.isChecked(row)
        || m_refusedPlugins.contains(ComKey) || m_lostPlugins.contains(ComKey)
        || userNumber(QStringLiteral("ConnectionPlugins\\") + ComKey, QStringLiteral("AutoConnect"), 1) != 1)
        return false;
    m_lostPlugins << ComKey;
    // A timer that is already running is not restarted, so one wait covers every plug-in that lost
    // its link in the meantime.
    if (!m_tmrReconnect.isActive())
        m_tmrReconnect.start();
    m_form.LogStr(
        translated(QStringLiteral("Auto-Reconnect timer started. Trying to reconnect to server in 30 seconds.")));
    return true;
}

void Monitoring::pluginConnected(const QString& ComKey)
{
    // Monitoring counts as running even when the plug-in connects while everything else is off.
    m_active = true;
    m_lostPlugins.removeAll(ComKey);
    // The timer stops only once no plug-in is waiting.
    if (m_lostPlugins.isEmpty())
        m_tmrReconnect.stop();
}

void Monitoring::reconnectLostPlugins()
{
    const quint64 clicksBefore = m_clicks;
    // The loop runs over a copy, because connect events and the branches below change
    // m_lostPlugins during the loop.
    for (const QString& comKey : QStringList(m_lostPlugins)) {
        const ColConnectionPlugins::Holder holder = m_form.colConnectionPlugins().Item(comKey);
        if (!holder) {
            // A plug-in that is no longer in the collection is dropped from the retries.
            m_lostPlugins.removeAll(comKey);
            continue;
        }
        m_form.LogStr(translated(QStringLiteral("Initializing addon: %s (%s)"), {holder->Name, holder->ComKey}));
        LinkOutcome outcome = LinkOutcome::Failed;
        trapErrors(QString(), [&] { outcome = connectPlugin(*holder); });
        // Connecting runs the event loop: monitoring may have been stopped (and started) meanwhile.
        if (!m_active || m_clicks != clicksBefore)
            return;
        // Its connected event may have taken it off the list before it failed.
        if (outcome == LinkOutcome::Failed && !m_lostPlugins.contains(comKey))
            m_lostPlugins << comKey;
        else if (outcome == LinkOutcome::Connected)
            m_lostPlugins.removeAll(comKey);
    }
}

bool Monitoring::serverPluginRefused(const QString& comKey)
{
    // Only the plug-in with exactly this ProgID is checked, and only while the server option is
    // on.
    if (!m_form.options().cbKestServer.value() || comKey != ServerPluginProgId)
        return false;
    // The plug-in's stored server name is read from its own section and lower-cased, which
    // namesThisMachine requires.
    const QString serverName =
        userText(QStringLiteral("ConnectionPlugins\\") + ServerPluginProgId, QStringLiteral("server")).toLower();
    if (!namesThisMachine(serverName))
        return false;
    RaiseError(translated(QStringLiteral("Kestrin Server plugin: Not allowed to connect to local machine")));
    return true;
}

void Monitoring::undoStart()
{
    m_tmrReconnect.stop();
    m_lostPlugins.clear();
    // std::exchange empties the member before the loop, so a call that runs during the loop finds
    // nothing left to undo.
    for (qint32 line : std::exchange(m_openedLines, {}))
        m_form.tapi().TapiLineClose(line);
    const QList<ColConnectionPlugins::Holder> plugins = m_form.colConnectionPlugins().items();
    for (int position : std::exchange(m_connectedPlugins, {})) {
        // The position is checked against the current collection, which may have shrunk.
        if (position < plugins.size())
            disconnectPlugin(*plugins.at(position));
    }
}

void Monitoring::disconnectPlugin(const CConnectionPlugin& holder)
{
    // Its answer does not matter; a failure must not keep the others connected.
    const sdk::PluginResult<bool> result = holder.objConnection->Disconnect();
    if (!result)
        m_form.LogStr(translated(QStringLiteral("Disconnecting addon %s failed: %s"),
                                 {holder.ComKey, result.error().description}));
}

QStringList Monitoring::OpenMonitoredLines()
{
    QStringList refusals;
    // Any error is reported here, and the refusals gathered up to that point are still returned.
    trapErrors(QString(), [&] {
        telephony::TapiWrapper& tapi = m_form.tapi();
        const auto devices = m_form.colDevices().items();
        // Every line except the pseudo device is closed first, so a line that is still open from
        // earlier is not opened twice.
        for (const auto& device : devices) {
            if (device->lDeviceID != PseudoDeviceId)
                tapi.TapiLineClose(device->lDeviceID);
        }
        for (const auto& device : devices) {
            if (!device->bMonitor || device->lDeviceID == PseudoDeviceId)
                continue;
            const qint32 line = device->lDeviceID;
            if (component().logMode)
                m_form.LogStr(translated(QStringLiteral("Start listen to TAPI Device: %s"), {lineText(tapi, line)}));
            const qint32 result =
                tapi.TapiLineOpen(line,
                                  device->bIsDataModem ? telephony::MediaModeDataModem
                                                       : telephony::MediaModeInteractiveVoice,
                                  device->bOwner ? telephony::PrivilegeOwnerAndMonitor : telephony::PrivilegeMonitor,
                                  27, 0);
            // A negative result is the provider's refusal; its text joins the refusals instead of
            // raising an error.
            if (result >= 0)
                m_openedLines << line;
            else
                refusals << translated(QStringLiteral("Unable to open TAPI Device %s: %s"),
                                       {lineText(tapi, line), tapi.refusalReason(line, result)});
        }
    });
    return refusals;
}

void Monitoring::tmrReconnect_Timer()
{
    // The timer is stopped first and started again at the end only if plug-ins are still waiting.
    m_tmrReconnect.stop();
    m_form.LogStr(translated(QStringLiteral("Trying to reconnect...")));
    if (!m_active)
        return;
    // The size before the attempt marks where new refusals begin, so only this attempt's refusals
    // are logged.
    const qsizetype refusedBefore = m_refusedPlugins.size();
    const quint64 clicksBefore = m_clicks;
    reconnectLostPlugins();
    // Connecting runs the event loop: a click meanwhile decides what comes next.
    if (m_clicks != clicksBefore)
        return;
    // A plug-in that has left the collection is named by its ProgID.
    for (const QString& comKey : m_refusedPlugins.mid(refusedBefore)) {
        const ColConnectionPlugins::Holder holder = m_form.colConnectionPlugins().Item(comKey);
        m_form.LogStr(translated(QStringLiteral("Reconnecting %s ended: the server refused the connection"),
                                 {holder ? holder->Name : comKey}));
    }
    if (m_active && !m_lostPlugins.isEmpty())
        m_tmrReconnect.start();
}

bool Monitoring::StartCall(const QString& NumberToDial)
{
    bool handedOn = false;
    // Lines go to the main log, and errors are reported by trapErrors, which leaves handedOn
    // false.
    trapErrors(QString(), [&] { handedOn = dial(NumberToDial, [this](const QString& line) { m_form.LogStr(line); }); });
    return handedOn;
}

bool Monitoring::StartCallFor(const QString& NumberToDial, const LogLine& log)
{
    // A client's failure goes to its own log as one line rather than to a message box.
    try {
        return dial(NumberToDial, log);
    } catch (const std::exception&) {
        const ErrorInfo failure = caughtError();
        log(translated(QStringLiteral("Dialling %s failed: %s"), {NumberToDial, failure.description}));
    }
    return false;
}

bool Monitoring::dial(const QString& NumberToDial, const LogLine& log)
{
    const OptionList& outgoing = m_form.options().cmbOutgoingDevice;
    // No selection raises the list's invalid-index error.
    const qint32 deviceId = outgoing.itemData(outgoing.currentIndex());
    // Service codes with "*" and "#" are dialled as typed.
    const QString number = pureTelNumber2(NumberToDial);
    // Ids above FirstPluginDeviceId are plug-ins, and deviceId minus FirstPluginDeviceId is the
    // position passed to that plug-in's StartCall.
    if (deviceId > FirstPluginDeviceId) {
        const qint32 position = deviceId - FirstPluginDeviceId;
        const ConnectionPluginRef plugin = m_form.connectionPluginOf(deviceId);
        // An id that leads to no plug-in object is thrown as error 9.
        if (!plugin.objConnection)
            throw Error(9, QStringLiteral("Subscript out of range"));
        return plugin.objConnection->StartCall(position, number).value();
    }
    return startCallOnLine(deviceId, number, log);
}

bool Monitoring::startCallOnLine(qint32 deviceId, const QString& number, const LogLine& log)
{
    telephony::TapiWrapper& tapi = m_form.tapi();
    CDevice device(deviceId, GetDeviceNameText(tapi, deviceId));
    // Loading gives the device's stored prefix and cut settings, which shape the number before it
    // is dialled.
    device.Load();
    // The number is cut by CutOutgoing and then PrependOutgoing is put in front.
    const QString dialled = device.PrependOutgoing + CutNumberPrefixes(number, device.CutOutgoing);
    const QString deviceText = QString::number(deviceId) + u'=' + device.DeviceName;
    log(translated(QStringLiteral("Starting outgoing call on device %s: %s"), {deviceText, dialled}));
    const qint32 result = tapi.TapiLineDial(deviceId, dialled, 0, 0, 4, 1, 1, QString());
    // A negative result is a refusal, logged with its telephony error name.
    if (result >= 0)
        return true;
    log(translated(QStringLiteral("Outgoing call on device %s refused: %s"),
                   {deviceText, telephony::tapiErrorName(result)}));
    return false;
}

qint32 Monitoring::PluginDeviceID(const QString& ComKey) const
{
    // The first plug-in whose ProgID matches exactly gives its id; when none matches, the result
    // is -1.
    for (const auto& holder : m_form.colConnectionPlugins().items()) {
        if (holder->ComKey == ComKey)
            return holder->lDeviceID;
    }
    return -1;
}

} // namespace kestrin
