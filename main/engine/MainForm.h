#pragma once

#include "main/engine/CCall.h"
#include "main/engine/CallStateMachine.h"
#include "main/engine/ColCalls.h"
#include "main/engine/EngineSeams.h"
#include "main/engine/IncomingCallPipeline.h"
#include "main/engine/MainLog.h"
#include "main/engine/MainOptions.h"
#include "main/engine/Monitoring.h"
#include "main/engine/ReversePlugins.h"
#include "main/engine/devices/ColDevices.h"
#include "main/engine/devices/TapiDeviceLists.h"

#include "platform/database/DatabaseConnection.h"
#include "platform/telephony/TapiWrapper.h"
#include "sdk/IKestrinHost.h"
#include "sdk/KestConnEventObject.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace kestrin {

class MainForm;
class MainFormView;

// Work of other parts of the program that the load and the shut-down call by name. An empty
// member does nothing (ReachOutlook: Outlook is out of reach). An error thrown by one goes
// where an error of its step goes.
struct MainFormParts {
    // The automation Application object learns its main window.
    std::function<void(MainForm&)> SetMainForm;
    // The update check in its ordinary mode.
    std::function<void()> CheckForUpdate;
    std::function<void()> LoadConnectionPluginList;
    // Outlook's application, its "MAPI" name space, the configured contacts folder and its
    // subfolders: true when all were reached.
    std::function<bool()> ReachOutlook;
    // Loads the MSN list and shows it.
    std::function<void()> RefreshMSNGrid;
    std::function<void()> LoadNotificationPluginList;
    // The empty list of the caller-ID server's client connections.
    std::function<void()> CreateColConnections;
    std::function<void(bool show)> ShowHideTrayIcon;
    // Standby/resume and taskbar-restart handling; an error ends the start.
    std::function<void()> HookWindowMessages;
    // How reverse-lookup plug-ins are created; the machine hive's registrations by default.
    ReversePluginFactory createReversePlugin = registeredReversePlugins();
};

// The main window's engine: owns the program's collections, connections and options, runs the
// start-up sequence, writes the settings and ends the program. Everything shown on screen goes
// through a MainFormView, which may be absent.
class MainForm : public QObject, public sdk::KestrinHostBase, public IncomingCallHost {
    Q_OBJECT
public:
    static constexpr int UnloadDelayMs = 100;
    // Size of the window at run time, in twips.
    static constexpr int WindowWidthTwips = 9770;
    static constexpr int WindowHeightTwips = 7790;

    // arguments: the program's command-line arguments, without the program itself.
    MainForm(telephony::TapiWrapper& tapi, const QStringList& arguments, QObject* parent = nullptr);
    ~MainForm() override;

    void setView(MainFormView* view) { m_view = view; }
    MainFormView* view() const { return m_view; }
    MainFormParts& parts() { return m_parts; }
    // The blocking wait of " /autostart "; a plain sleep by default.
    void setSleep(std::function<void(int ms)> sleep) { m_sleep = std::move(sleep); }

    // The start-up sequence. Its failures are reported, then tmrUnload ends the program.
    void Form_Load();
    // Writes the options back; false and nothing written until the load has finished.
    bool SaveSettings() override;
    // Unloads the main window and ends the program.
    void gCloseApplication();
    // The shut-down; runs once.
    void Form_Unload();

    // Whether a ProgID can be created as a reverse-lookup plug-in. Never reports or raises.
    bool blnReversePluginValid(const QString& strComKey);
    // The selected country's reverse-lookup plug-ins into cmbReversePlugin.
    void FillReversePluginList();

    void LogStr(const QString& text) override { m_log.LogStr(text); }

    MainLog& mainLog() { return m_log; }
    MainOptions& options() override { return m_options; }
    ColDevices& colDevices() override { return m_devices; }
    TapiDeviceLists& tapiDevices() { return m_tapiDevices; }
    ColCalls& colCalls() { return m_calls; }
    // ColReversePlugins; null before the load has listed the plug-ins.
    ColReversePlugins* reversePlugins() const { return m_reversePlugins.get(); }
    sdk::KestConnEventObject* mobjConnectionEventObject() const { return m_connectionEventObject.get(); }
    telephony::TapiWrapper& tapi() override { return m_tapi; }
    CallHistorySignal& callHistory() { return *m_history; }

    // The call database's connection (plug-ins reach it as objDataConn), the contact source's
    // and the system database's; the last two are opened by the contact lookup when needed.
    DatabaseConnection& gCallsConnection() { return m_callsConnection; }
    DatabaseConnection& gContactsConnection() override { return m_contactsConnection; }
    DatabaseConnection& mobjSystemDb() { return m_systemDb; }

    // The load has finished.
    bool bLoaded() const { return m_loaded; }
    // Outlook was reached at start.
    bool bOutlookAvailable() const { return m_outlookAvailable; }
    // The menu entry "Ignore Outlook".
    bool mnuIgnoreOutlook() const { return m_ignoreOutlook; }
    QString argumentText() const { return m_arguments; }

    // Enabled by a failed start; ends the program when it fires.
    QTimer& tmrUnload() { return m_tmrUnload; }

    // Work of later parts of the program; each seam does nothing until it is replaced.
    EngineSeams& seams() { return m_seams; }
    IncomingCallSeams& incomingSeams() { return m_incoming->seams(); }
    IncomingCallPipeline& incomingPipeline() { return *m_incoming; }
    ColConnectionPlugins& colConnectionPlugins() { return m_connectionPlugins; }
    ConnectionPluginRef connectionPluginOf(qint32 deviceId) override;

    // Monitoring (start/stop, reconnect, dialling).
    Monitoring& monitoring() { return *m_monitoring; }
    void btnStartStop_Click() { m_monitoring->btnStartStop_Click(); }
    qint32 PluginDeviceID(const QString& ComKey) const { return m_monitoring->PluginDeviceID(ComKey); }

    // Telephone-line events.
    CallStateMachine& callStateMachine() { return *m_stateMachine; }
    void LogCallInfo(qint32 line, qint32 callRef) { m_stateMachine->LogCallInfo(line, callRef); }
    QString CutNumberPrefixes(const QString& number, const QString& prefixes) override
    {
        return kestrin::CutNumberPrefixes(number, prefixes);
    }
    // The name of one of the program's own numbers (the MSN list), else sDefault.
    QString getNameForMSN(const QString& sCalledId, const QString& sDefault) override;

    // The handle of the latest call-state event; the reject paths act on it.
    qint32 lCurrentCallHandle() const { return m_currentCallHandle; }
    void setCurrentCallHandle(qint32 handle) { m_currentCallHandle = handle; }
    // The call that last entered a pipeline.
    std::shared_ptr<CCall> CurrentCall() const { return m_currentCall; }
    void setCurrentCall(const std::shared_ptr<CCall>& call) override { m_currentCall = call; }

    // The incoming pipeline: false when the call was ignored (too short, filtered).
    bool IncomingCall(const std::shared_ptr<CCall>& oCall);
    // Its lookup half; without oCall the call is read from the row DBCallID.
    std::shared_ptr<CCall> IncomingCallHandling(QString& CallerID, qint32 DBCallID,
                                                std::shared_ptr<CCall> oCall = nullptr);

    void ShowHideTrayIcon(bool show);

    // Runs an automation event's raiser with DBCallID once the event loop runs again.
    void raiseLater(const std::function<void(qint32)>& raiser, qint32 DBCallID);

    // Host members the plug-ins call.
    sdk::PluginResult<void> DoLogStr(const QString& sLogText) noexcept override;
    sdk::PluginResult<QSqlDatabase> objDataConn() noexcept override;
    // Whether monitoring runs.
    sdk::PluginResult<bool> Active() noexcept override;
    sdk::PluginResult<bool> StartCall(const QString& NumberToDial) noexcept override;

signals:
    // The main window is unloaded; the program ends now.
    void applicationEnding();

private:
    void loadSequence();
    void detectOutlook();
    void selectContactSource();
    void loadReversePlugins();
    bool databaseDriverAvailable();
    void openCallDatabase();
    void startUnloadTimer();
    void tmrUnload_Timer();
    void cmbTrayAction_Click(int index);
    void wireCallServices();

    telephony::TapiWrapper& m_tapi;
    QString m_arguments;
    MainFormView* m_view = nullptr;
    MainFormParts m_parts;
    std::function<void(int ms)> m_sleep;

    MainLog m_log;
    MainOptions m_options;
    ColDevices m_devices;
    TapiDeviceLists m_tapiDevices;
    ColCalls m_calls;
    std::unique_ptr<ColReversePlugins> m_reversePlugins;
    std::unique_ptr<sdk::KestConnEventObject> m_connectionEventObject;
    CallHistorySignal* m_history;

    DatabaseConnection m_callsConnection;
    DatabaseConnection m_contactsConnection;
    DatabaseConnection m_systemDb;

    EngineSeams m_seams;
    ColConnectionPlugins m_connectionPlugins;
    std::unique_ptr<Monitoring> m_monitoring;
    std::unique_ptr<CallStateMachine> m_stateMachine;
    std::unique_ptr<IncomingCallPipeline> m_incoming;
    qint32 m_currentCallHandle = 0;
    std::shared_ptr<CCall> m_currentCall;

    bool m_loaded = false;
    bool m_outlookAvailable = false;
    bool m_ignoreOutlook = false;
    bool m_unloaded = false;
    QTimer m_tmrUnload;
};

// The main window's engine while it exists.
extern MainForm* gMainForm;

} // namespace kestrin
