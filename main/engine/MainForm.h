#pragma once

#include "main/engine/CCall.h"
#include "main/engine/CallEvents.h"
#include "main/engine/CallerIdServerPort.h"
#include "main/engine/CallJournal.h"
#include "main/engine/CallSimulation.h"
#include "main/engine/CallStateMachine.h"
#include "main/engine/ColCalls.h"
#include "main/engine/EngineCallRecords.h"
#include "main/engine/EngineOutlookServices.h"
#include "main/engine/IncomingCallPipeline.h"
#include "main/engine/LanguageSwitch.h"
#include "main/engine/MainLog.h"
#include "main/engine/MainOptions.h"
#include "main/engine/Monitoring.h"
#include "main/engine/NotificationActions.h"
#include "main/engine/OutgoingCallHandler.h"
#include "main/engine/OutgoingCallPipeline.h"
#include "main/engine/PluginCallEvents.h"
#include "main/engine/PluginFactories.h"
#include "main/engine/PowerEvents.h"
#include "main/engine/ReverseLookupDispatch.h"
#include "main/engine/devices/ColDevices.h"
#include "main/engine/devices/TapiDeviceLists.h"
#include "main/engine/plugins/PluginLoaders.h"

#include "common/PluginHostMembers.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/telephony/TapiWrapper.h"
#include "sdk/KestConnEventObject.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace kestrin {

class MainFormView;
class OutlookNumberBuffer;

// The main window's engine: owns the program's collections, connections and options, runs the
// start-up sequence, writes the settings and ends the program. Everything shown on screen goes
// through a MainFormView, which may be absent.
class MainForm : public QObject, public ProgramHostBase, public sdk::IKestrinHostLookupLater, public IncomingCallHost {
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
    // How plug-ins are created; the machine hive's registrations until set.
    void setPluginFactories(PluginFactories factories) { m_pluginFactories = std::move(factories); }
    // Where standby and resume are heard; nowhere until set.
    void setPowerEvents(PowerEvents& events) { m_powerEvents = &events; }
    // The blocking wait of " /autostart "; a plain sleep by default.
    void setSleep(std::function<void(int ms)> sleep) { m_sleep = std::move(sleep); }

    // The start-up sequence. Its failures are reported, then tmrUnload ends the program.
    void Form_Load();
    // Writes the options back; false and nothing written until the load has finished.
    bool SaveSettings() override;
    // Why the main window is unloaded; every mode but the close box's is the program's own.
    enum UnloadMode { vbFormControlMenu = 0, vbFormCode = 1 };
    // The close request: true cancels the unload. The close box only hides the window (it
    // minimises it while no tray icon could bring it back), which is the window's to do.
    bool Form_QueryUnload(int unloadMode);
    // Exit from the "File" menu and from the tray menu: asks while monitoring, saves, ends.
    void mnuExit_Click() { mnuTrayExit_Click(); }
    void mnuTrayExit_Click();
    // Unloads the main window and ends the program; a second call does nothing. Asked for
    // during the load, it waits for the load's end.
    void gCloseApplication();
    // The shut-down; runs once.
    void Form_Unload();

    // The tray icon is on screen.
    bool trayIconVisible() const;

    // The codes of a power broadcast that are acted on.
    enum PowerBroadcastCode {
        PBT_APMSUSPEND = 4,
        PBT_APMSTANDBY = 5,
        PBT_APMRESUMECRITICAL = 6,
        PBT_APMRESUMESUSPEND = 7,
        PBT_APMRESUMESTANDBY = 8,
    };
    // Standby stops monitoring, resume restarts what standby stopped; other codes do nothing.
    // Errors are reported.
    void powerBroadcast(int code);

    // Whether a ProgID can be created as a reverse-lookup plug-in. Never reports or raises.
    bool blnReversePluginValid(const QString& strComKey);
    // The selected country's reverse-lookup plug-ins into cmbReversePlugin.
    void FillReversePluginList();

    void LogStr(const QString& text) override { m_log.LogStr(text); }

    MainLog& mainLog() override { return m_log; }
    MainOptions& options() override { return m_options; }
    ColDevices& colDevices() override { return m_devices; }
    TapiDeviceLists& tapiDevices() { return m_tapiDevices; }
    ColCalls& colCalls() { return m_calls; }
    // The context of this engine's call records; new records for its calls take it.
    CallRecordContext& callRecords() override { return m_callRecords; }
    // The calls' and the program's events, for automation, the server and the windows.
    CallEvents& callEvents() override { return m_callEvents; }
    // The caller-ID server; none until set.
    CallerIdServerPort& callerIdServer() override { return *m_callerIdServer; }
    void setCallerIdServer(CallerIdServerPort& server) { m_callerIdServer = &server; }
    // Where dialled calls go; the outgoing pipeline until set.
    OutgoingCallHandler& outgoingCallHandler() { return *m_outgoingCallHandler; }
    void setOutgoingCallHandler(OutgoingCallHandler& handler) { m_outgoingCallHandler = &handler; }
    // The window layer's notification windows; none until set.
    void setNotificationWindows(NotificationWindowFactory& windows) { m_callRecords.setNotificationWindows(windows); }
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
    // tmrBufferOutlookContacts and the number buffer's rebuild; restart() forces a rebuild.
    OutlookNumberBuffer& outlookBuffer() { return *m_outlookBuffer; }

    // The load has finished.
    bool bLoaded() const { return m_loaded; }
    // Outlook was reached at start.
    bool bOutlookAvailable() const { return m_outlookAvailable; }
    // The menu entry "Ignore Outlook".
    bool mnuIgnoreOutlook() const { return m_ignoreOutlook; }
    QString argumentText() const { return m_arguments; }

    // Enabled by a failed start; ends the program when it fires.
    QTimer& tmrUnload() { return m_tmrUnload; }

    IncomingCallPipeline& incomingPipeline() { return *m_incoming; }
    // The call simulation and its two timers.
    CallSimulation& callSimulation() { return *m_simulation; }
    ColConnectionPlugins& colConnectionPlugins() { return m_connectionPlugins; }
    ConnectionPluginRef connectionPluginOf(qint32 deviceId) override;
    ColNotificationPlugins& colNotificationPlugins() override { return m_notificationPlugins; }
    // The reverse-lookup dispatch: the selected plug-in, then those of the number's country.
    ReverseLookup& reverseLookup() override { return m_reverseLookup; }
    // The mail client's store; the program's own until a test sets another.
    OutlookServices& outlookServices() override { return *m_outlook; }
    void setOutlookServices(OutlookServices& outlook) { m_outlook = &outlook; }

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

    // The handle of the latest call-state event.
    qint32 lCurrentCallHandle() const { return m_currentCallHandle; }
    void setCurrentCallHandle(qint32 handle) { m_currentCallHandle = handle; }
    // The call that last entered a pipeline.
    std::shared_ptr<CCall> CurrentCall() const { return m_currentCall; }
    void setCurrentCall(const std::shared_ptr<CCall>& call) override { m_currentCall = call; }

    // The handlers of the connection event object's events (its sink from the load on).
    PluginCallEvents& pluginCallEvents() { return *m_pluginCallEvents; }
    // The actions picked in notification windows, and the one way to reject a call.
    NotificationActions& notificationActions() { return *m_notificationActions; }
    // The language menu's switch to another language column.
    bool ChangeLanguage(const QString& column) { return m_languageSwitch.ChangeLanguage(column); }
    LanguageSwitch& languageSwitch() { return m_languageSwitch; }

    // The call's journal entry: made the first time, brought up to date later. A null call is
    // read from the row lDBCallID and handed back.
    void AddJournalEntry(qint32 lDBCallID, std::shared_ptr<CCall>& call) { m_callJournal.AddJournalEntry(lDBCallID, call); }

    // The incoming pipeline: false when the call was ignored (too short, filtered).
    bool IncomingCall(const std::shared_ptr<CCall>& oCall);
    // Its lookup half; a null oCall is read from the row DBCallID. The host member of the same
    // name serves plug-ins.
    std::shared_ptr<CCall> IncomingCallHandling(QString& CallerID, qint32 DBCallID, std::shared_ptr<CCall> oCall);
    // Its lookup half; a null oCall is read from the row CallID. The host member of the same
    // name serves plug-ins.
    std::shared_ptr<CCall> OutgoingCallHandling(QString& CalledID, qint32 CallID, std::shared_ptr<CCall> oCall);

    void ShowHideTrayIcon(bool show);
    // Reloads the MSN list where the caller-ID server uses it and where the window shows it.
    void RefreshMSNGrid();
    // Announces the monitoring state through statusChanged.
    void RefreshShowStatus();
    // The window's hourglass, when there is a window.
    void setBusy(bool busy);
    // "&Set call-Database": the call database on a connection text the user edits; one that
    // cannot be opened leaves the previous database open and the setting as it was.
    void mnuSetCallDB_Click();
    // "&Ignore Outlook": toggles and stores DisableOutlook; acts from the next start. Gives the
    // new state.
    bool mnuIgnoreOutlook_Click();
    // "Reset warning messages": after a Yes every silenced question and notice shows again.
    void mnuResetWarnings_Click();


    // Host members the plug-ins call; the contact manager's four answer error 438. An error
    // inside one reaches the plug-in with its number.
    sdk::PluginResult<void> DoLogStr(const QString& sLogText) noexcept override;
    sdk::PluginResult<QSqlDatabase> objDataConn() noexcept override;
    sdk::PluginResult<sdk::PluginCall> IncomingCallHandling(QString& CallerID, qint32 DBCallID) noexcept override;
    sdk::PluginResult<sdk::PluginCall> OutgoingCallHandling(QString& CalledID, qint32 CallID) noexcept override;
    // A copy of the live call under exactly this id; an empty one, and no call added, when
    // there is none.
    sdk::PluginResult<sdk::PluginCall> GetCallByID(qint32 CallID) noexcept override;
    // Of the current call; error 91 while there is none.
    sdk::PluginResult<qint32> CurrentCallDBID() noexcept override;
    sdk::PluginResult<QString> OriginalCallerID() noexcept override;
    sdk::PluginResult<QString> OriginalCalledID() noexcept override;
    // What the contact source knows, at once: sPhoneNumer comes back as it keeps it.
    sdk::PluginResult<bool> LookupNumber(QString& sPhoneNumer, QString& sGuid, QString& sName, QString& sImageFile,
                                         QString& sExtra) noexcept override;
    // The engine's whole lookup, directories included, answered through the event loop.
    sdk::PluginResult<void> BeginLookupNumber(const QString& sPhoneNumer, sdk::LookupNumberDone done) noexcept override;
    // Whether monitoring runs.
    sdk::PluginResult<bool> Active() noexcept override;
    sdk::PluginResult<bool> StartCall(const QString& NumberToDial) noexcept override;
    sdk::PluginResult<QString> txtAcceptedNumber() noexcept override;
    sdk::PluginResult<qint32> cbReverseLookup() noexcept override;
    // Sets the check box and runs the window's handling of a click on it.
    sdk::PluginResult<void> setCbReverseLookup(qint32 Value) noexcept override;
    // The window; null without one.
    sdk::PluginResult<QWidget*> OwnerWindow() noexcept override;
    // Opens the support page; the topic is not used.
    sdk::PluginResult<void> DoOpenHelp(const QString& topic) noexcept override;

signals:
    // The load has begun; automation's Application object takes this engine now.
    void loadStarted();
    // The load wants the update check in its ordinary mode.
    void updateCheckDue();
    // The load has finished; never after a failed one. Automation goes on the bus now.
    void loadFinished();
    // The main window is unloaded; the program ends now.
    void applicationEnding();
    // Monitoring runs (active) or a reconnection is pending; the window's status display and
    // locks follow.
    void statusChanged(bool active, bool reconnectPending);

private:
    void loadSequence();
    // Standby and resume as the power events announce them.
    void hookPowerBroadcasts();
    // A plug-in factory left empty is a wiring fault: the start ends with its name.
    void requirePluginFactories() const;
    void detectOutlook();
    void selectContactSource();
    void loadConnectionPlugins();
    void loadReversePlugins();
    void loadNotificationPlugins();
    void openCallDatabase();
    // What the first saves of a call read, read ahead on the call database just (re)opened, and
    // the ids its rows are reserved seeded from it.
    void prepareCallRowsSoon();
    void startUnloadTimer();
    void tmrUnload_Timer();
    void cmbTrayAction_Click(int index);
    // Refuses the server-connection plug-in pointed at this machine's own running server.
    void lstConnectionPlugins_ItemCheck(int row, bool checked);
    // The chosen reverse-lookup plug-in's country code into txtCountryCode.
    void takeReverseCountryCode();
    // The mail client's store: its services and the number buffer.
    void wireOutlookSource();

    telephony::TapiWrapper& m_tapi;
    QString m_arguments;
    MainFormView* m_view = nullptr;
    PluginFactories m_pluginFactories;
    NoPowerEvents m_noPowerEvents;
    PowerEvents* m_powerEvents = &m_noPowerEvents;
    std::function<void(int ms)> m_sleep;

    MainLog m_log;
    MainOptions m_options;
    ColDevices m_devices;
    TapiDeviceLists m_tapiDevices;
    EngineCallRecords m_callRecords{*this};
    CallEvents m_callEvents;
    NoCallerIdServer m_noCallerIdServer;
    CallerIdServerPort* m_callerIdServer = &m_noCallerIdServer;
    ColCalls m_calls{m_callRecords};
    std::unique_ptr<ColReversePlugins> m_reversePlugins;
    ReverseLookupDispatch m_reverseLookup{[this] { return m_reversePlugins.get(); }, m_options.cmbReversePlugin,
                                          [this](const QString& line) { LogStr(line); }};
    std::unique_ptr<sdk::KestConnEventObject> m_connectionEventObject;
    CallHistorySignal* m_history;

    DatabaseConnection m_callsConnection;
    DatabaseConnection m_contactsConnection;
    DatabaseConnection m_systemDb;
    std::unique_ptr<OutlookNumberBuffer> m_outlookBuffer;
    CallJournal m_callJournal{m_callRecords, [this] { return m_outlookAvailable; }, [this](const QString& line) { LogStr(line); }};
    std::unique_ptr<EngineOutlookServices> m_programOutlook;
    OutlookServices* m_outlook = nullptr;

    ColConnectionPlugins m_connectionPlugins;
    ColNotificationPlugins m_notificationPlugins;
    std::unique_ptr<Monitoring> m_monitoring;
    std::unique_ptr<CallStateMachine> m_stateMachine;
    std::unique_ptr<IncomingCallPipeline> m_incoming;
    std::unique_ptr<OutgoingCallPipeline> m_outgoing;
    OutgoingCallHandler* m_outgoingCallHandler = nullptr;
    std::unique_ptr<CallSimulation> m_simulation;
    qint32 m_currentCallHandle = 0;
    std::shared_ptr<CCall> m_currentCall;
    std::unique_ptr<PluginCallEvents> m_pluginCallEvents = std::make_unique<PluginCallEvents>(*this);
    std::unique_ptr<NotificationActions> m_notificationActions = std::make_unique<NotificationActions>(*this);
    LanguageSwitch m_languageSwitch{m_options};

    bool m_loaded = false;
    bool m_outlookAvailable = false;
    bool m_ignoreOutlook = false;
    bool m_unloaded = false;
    bool m_loading = false;
    bool m_closeAfterLoad = false;
    bool m_closing = false;
    // Monitoring was stopped by a standby and is restarted at resume.
    bool m_resumeMonitor = false;
    std::unique_ptr<PowerMonitor> m_powerMonitor;
    QTimer m_tmrUnload;
};

// The main window's engine while it exists.
extern MainForm* gMainForm;

} // namespace kestrin
