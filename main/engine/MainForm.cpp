/*
 * Runs the engine's life: the constructor wires option signals to their handlers, Form_Load runs
 * the start-up sequence under trapErrors, and gCloseApplication with Form_Unload tears everything
 * down. The load reads user settings into MainOptions, opens the TAPI lines, loads the three
 * plug-in kinds, detects Outlook and opens the call database, touching the window only through
 * m_view when one is set. Three flags keep the order: m_loading defers a close asked for during
 * the load, while m_closing and m_unloaded make closing and unloading run once. A failed load
 * starts the single-shot unload timer, which closes the program; teardown and optional steps
 * swallow their own errors through ignoringErrors.
 */
#include "MainForm.h"

#include "CallDatabase.h"
#include "MainFormView.h"
#include "OutlookNumberBuffer.h"
#include "StartupSwitches.h"

#include "main/lookup/LookupNumber.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/LocVesk.h"
#include "common/MessageBox.h"
#include "common/Shell.h"
#include "common/PluginHostMembers.h"
#include "common/Settings.h"
#include "platform/database/ConnectionString.h"
#include "platform/database/SqliteDriverCheck.h"
#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QThread>
#include <QTimer>

namespace kestrin {

MainForm* gMainForm = nullptr;

namespace {

// Sections of the user's settings; ServerOptions holds the caller-ID server's port, password and
// on/off switch.
const QString Options = QStringLiteral("Options");
const QString ServerOptions = QStringLiteral("Options\\Server");

// Runs body and swallows any exception it throws, so one failing step of an optional or tear-down
// sequence cannot stop the next one; being noexcept, it lets nothing escape.
template <class Body>
void ignoringErrors(Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

} // namespace

// Members are built in declaration order, which puts m_incoming before m_outgoing, so the outgoing
// pipeline receives a built incoming one; dialled calls go to the outgoing pipeline until
// setOutgoingCallHandler replaces it.
MainForm::MainForm(telephony::TapiWrapper& tapi, const QStringList& arguments, QObject* parent)
    : QObject(parent)
    , m_tapi(tapi)
    , m_arguments(arguments.join(u' '))
    , m_sleep([](int ms) { QThread::msleep(ulong(ms)); })
    , m_tapiDevices(m_devices, m_options.lstTapiDevices, &m_options.cmbOutgoingDevice)
    , m_history(new CallHistorySignal(this))
    , m_monitoring(std::make_unique<Monitoring>(*this))
    , m_stateMachine(std::make_unique<CallStateMachine>(*this))
    , m_incoming(std::make_unique<IncomingCallPipeline>(*this))
    , m_outgoing(std::make_unique<OutgoingCallPipeline>(*this, *m_incoming))
    , m_outgoingCallHandler(m_outgoing.get())
    , m_simulation(std::make_unique<CallSimulation>(*this))
{
    gMainForm = this;
    m_log.installAsErrorSink();

    // Single-shot, so a failed start ends the program once, UnloadDelayMs (100 ms) after the timer
    // is started.
    m_tmrUnload.setSingleShot(true);
    m_tmrUnload.setInterval(UnloadDelayMs);
    connect(&m_tmrUnload, &QTimer::timeout, this, &MainForm::tmrUnload_Timer);

    // Handlers of option changes that belong to the engine; the window's own follow the same
    // signals in the window.
    connect(&m_options.cbTapiLog, &CheckOption::changed, &m_log, &MainLog::setLogSwitch);
    connect(&m_options.cmbTrayAction, &OptionList::currentIndexChanged, this, &MainForm::cmbTrayAction_Click);
    // Qt calls slots in the order they were connected: the plug-in list for the new country is
    // refilled first, and only then does takeReverseCountryCode read the plug-in selected in it.
    connect(&m_options.cmbReverseCountry, &OptionList::currentIndexChanged, this,
            [this] { trapErrors(QString(), [this] { FillReversePluginList(); }); });
    connect(&m_options.cmbReverseCountry, &OptionList::currentIndexChanged, this, &MainForm::takeReverseCountryCode);
    connect(&m_options.lstConnectionPlugins, &OptionList::itemChecked, this, &MainForm::lstConnectionPlugins_ItemCheck);
    connect(&m_tapiDevices, &TapiDeviceLists::tickedLineMissing, this, [this](const QString& name) {
        m_log.DoLogStr(translated(QStringLiteral("The line %s is ticked but is not there: it is not watched"), {name}));
    });

    wireOutlookSource();
}

MainForm::~MainForm()
{
    // m_closing means gCloseApplication put message boxes into program-ending mode; the engine
    // leaves that mode as it goes.
    if (m_closing)
        setProgramEnding(false);
    // Plug-ins go before the event object they report through, and that before its host:
    // one that logs while being released still reaches this host.
    m_connectionPlugins.Clear();
    m_notificationPlugins.Clear();
    m_reversePlugins.reset();
    if (m_connectionEventObject)
        m_connectionEventObject->setHostForm(nullptr);
    m_connectionEventObject.reset();
    // Cleared only while it still names this engine, so another engine that has since set it keeps
    // it.
    if (gMainForm == this)
        gMainForm = nullptr;
}

void MainForm::Form_Load()
{
    // m_loading stays true through the whole sequence, so a gCloseApplication reached from inside
    // it only sets m_closeAfterLoad; the close then runs below, after the flag is cleared, whether
    // the load succeeded or failed.
    m_loading = true;
    // Anything a step does not handle itself takes the main failure path.
    if (!trapErrors(QString(), [this] { loadSequence(); }))
        startUnloadTimer();
    m_loading = false;
    if (m_closeAfterLoad)
        gCloseApplication();
}

void MainForm::requirePluginFactories() const
{
    // Called first in the load, so a missing factory ends the start before any device, plug-in or
    // database is touched; e.g. no reverse factory gives error -1 naming reverse-lookup plug-ins.
    const auto require = [](bool set, const char* kind) {
        if (!set)
            throw Error(-1, QStringLiteral("The program was started without a way to create %1 plug-ins")
                                .arg(QLatin1String(kind)));
    };
    require(bool(m_pluginFactories.createConnectionPlugin), "connection");
    require(bool(m_pluginFactories.createReversePlugin), "reverse-lookup");
    require(bool(m_pluginFactories.createNotificationPlugin), "notification");
}

void MainForm::loadSequence()
{
    // Each step relies on the ones before it; a throw ends the sequence there, leaving m_loaded
    // false and loadFinished unsent, and Form_Load then starts the unload timer.
    requirePluginFactories();

    if (m_view)
        m_view->setDigitsOnlyBoxes();

    emit loadStarted();

    if (m_view) {
        m_view->applyFontAndTranslate();
        const LocVesk* loc = installedLocVesk();
        m_view->checkLanguageMenu(loc ? loc->sForeignColumnName : QString());
        m_view->showExportTextsMenu(component().debugMode);
        m_view->minimize();
        m_view->translateGridCaptions();
        m_view->arrangeSettingsPages();
        m_view->ShowTabPage(1);
    }

    // Look4Update defaults to 1: without a stored value the update check is due.
    if (userNumber(QString(), QStringLiteral("Look4Update"), 1) == 1)
        emit updateCheckDue();

    // Emptied before TAPI is initialised, so devices and calls hold only what this load finds.
    m_devices.Clear();
    m_calls.Clear();

    // Under the autostart switch the load waits the configured delay, then lets queued events run
    // before the lines are opened.
    if (hasAutostartSwitch(m_arguments)) {
        m_sleep(configuredStartupDelayMs());
        QCoreApplication::processEvents();
    }

    if (m_view)
        m_view->showSetCallDBMenu(component().debugMode);

    // Every TAPI event of the opened lines goes to the call state machine.
    m_tapiDevices.InitTapiDevices(m_tapi, [this](const telephony::TapiEvent& event) {
        m_stateMachine->TapiEventCallback(event);
    });

    // The event object has its host and its sink before the connection plug-ins load, because they
    // are handed it.
    m_connectionEventObject = std::make_unique<sdk::KestConnEventObject>();
    m_connectionEventObject->setHostForm(this);
    m_connectionEventObject->setSink(m_pluginCallEvents.get());

    loadConnectionPlugins();

    // With entries present but none selected, the first entry becomes the outgoing device.
    if (m_options.cmbOutgoingDevice.currentIndex() < 0 && m_options.cmbOutgoingDevice.count() > 0)
        m_options.cmbOutgoingDevice.setCurrentIndex(0);

    m_options.cbTapiLog.setValue(component().logMode);
    m_options.txtAcceptedNumber.setValue(userText(Options, QStringLiteral("AcceptedNumber")));
    m_options.cbAddToCallHist.setValue(userFlag(Options, QStringLiteral("AddToCallHist"), true));

    // Positions 0 and 1 are fixed here; Outlook can only become position 2, and only when
    // detectOutlook reaches it.
    m_options.cmbDataConnection.clear();
    m_options.cmbDataConnection.addTranslatedItem(QStringLiteral("no local data"));
    m_options.cmbDataConnection.addTranslatedItem(QStringLiteral("Database"));

    m_ignoreOutlook = userNumber(Options, QStringLiteral("DisableOutlook"), 0) == 1;
    if (m_view)
        m_view->checkIgnoreOutlookMenu(m_ignoreOutlook);
    // Outlook counts as available only when detection succeeds; DisableOutlook or the command-line
    // switch skip detection, which also keeps Outlook out of the list.
    m_outlookAvailable = false;
    if (!hasIgnoreOutlookSwitch(m_arguments) && !m_ignoreOutlook)
        detectOutlook();

    selectContactSource();

    m_options.cbHideOnstart.setValue(userFlag(Options, QStringLiteral("HideOnStart"), false));
    m_options.cbConnectOnStart.setValue(userFlag(Options, QStringLiteral("ConnectOnStart"), false));
    // Monitoring starts when the load ends: its number index is read in the meantime.
    if (m_options.cbConnectOnStart.value())
        prepareNumberLookup(m_options.cmbDataConnection.currentIndex());
    // Example: a stored 5 with three entries fails the range check and TrayOpenSettings is used,
    // while a stored 1 is kept. Setting the index here is not written back, because
    // cmbTrayAction_Click returns until m_loaded.
    const int trayAction = userNumber(Options, QStringLiteral("TrayIconAction"), MainOptions::TrayOpenSettings);
    // A stored position the list does not have would stop every start; the first one serves.
    m_options.cmbTrayAction.setCurrentIndex(trayAction >= 0 && trayAction < m_options.cmbTrayAction.count()
                                                ? trayAction
                                                : MainOptions::TrayOpenSettings);
    m_options.txtCountryCode.setValue(userText(Options, QStringLiteral("CountryCode")));

    RefreshMSNGrid();

    // txtCountryCode was read just before; takeReverseCountryCode returns until m_loaded, so
    // country changes made while loading leave the stored code in place.
    loadReversePlugins();

    m_options.cbReverseLookup.setValue(userFlag(Options, QStringLiteral("ReverseLookup"), false));
    if (m_view)
        m_view->cbReverseLookup_Click();

    loadNotificationPlugins();

    m_options.cbPopup.setValue(userFlag(Options, QStringLiteral("ShowPopup"), true));
    if (m_view)
        m_view->cbPopup_Click();
    m_options.cbAutoHide.setValue(userFlag(Options, QStringLiteral("AutoHide"), true));
    m_options.txtAutoHideSeconds.setValue(userText(Options, QStringLiteral("AutoHideSeconds"), QStringLiteral("10")));
    m_options.slTransparency.setValue(userNumber(Options, QStringLiteral("Transparency"), 20));
    m_options.cbHideNotificationOnEndOfCall.setValue(
        userFlag(Options, QStringLiteral("HideNotificationOnEndOfCall"), true));

    // Without the SQLite driver the load stops before m_loaded is set and ends through the unload
    // timer, as a failed load does.
    if (!sqliteDriverAvailable()) {
        startUnloadTimer();
        return;
    }

    // openCallDatabase throws when even the standard database cannot be opened, which ends the
    // load.
    openCallDatabase();
    prepareCallRowsSoon();

    m_callerIdServer->CreateColConnections();

    m_options.txtPort.setValue(userText(ServerOptions, QStringLiteral("Port"), QStringLiteral("5773")));
    const QString password = GetUserSetting(ServerOptions, QStringLiteral("Pass"), QString(), true).toString();
    m_options.txtPassword.setValue(password);
    m_options.txtPassword2.setValue(password);
    m_options.cbKestServer.setValue(userFlag(ServerOptions, QStringLiteral("Enabled"), false));
    if (m_view)
        m_view->cbKestServer_Click();

    ShowHideTrayIcon(true);

    if (m_view)
        m_view->setSizeTwips(WindowWidthTwips, WindowHeightTwips);

    hookPowerBroadcasts();

    if (m_view) {
        m_view->restorePlacement();
        // The window shows only when it was visible at the last exit (MainForm Visible, default 1)
        // and HideOnStart is off; otherwise it starts hidden.
        if (userNumber(QStringLiteral("MainForm"), QStringLiteral("Visible"), 1) == 1 && !m_options.cbHideOnstart.value())
            m_view->showWindow();
        else
            m_view->hideWindow();
    }

    // Set before loadFinished and before monitoring starts, so their handlers see a finished load
    // and SaveSettings writes.
    m_loaded = true;
    emit loadFinished();

    // Starts monitoring through the same toggle as the button; the number index was prepared
    // earlier in the load.
    if (m_options.cbConnectOnStart.value())
        btnStartStop_Click();
}

void MainForm::detectOutlook()
{
    // Outlook is optional: whatever stops the detection only leaves it out.
    ignoringErrors([this] {
        // Only a reached Outlook adds the list entry and marks itself available; a throw between
        // the two leaves m_outlookAvailable false.
        if (m_outlook->reachOutlook()) {
            m_options.cmbDataConnection.addTranslatedItem(QStringLiteral("Outlook"));
            m_outlookAvailable = true;
        }
    });
}

void MainForm::selectContactSource()
{
    ignoringErrors([this] {
        // Example without Outlook, entries "no local data" and "Database": last is 1, so a stored
        // 2 falls back to DataSourceNone and a stored 1 is kept.
        const int stored = userNumber(Options, QStringLiteral("DataSource"), MainOptions::DataSourceDatabase);
        const int last = m_options.cmbDataConnection.count() - 1;
        m_options.cmbDataConnection.setCurrentIndex(stored <= last ? stored : MainOptions::DataSourceNone);
    });
    // The view's handler has its own guard, so it runs even when reading the stored source failed.
    ignoringErrors([this] {
        if (m_view)
            m_view->cmbDataConnection_Click();
    });
}

void MainForm::loadConnectionPlugins()
{
    LoadConnectionPluginList({m_connectionPlugins, m_options.lstConnectionPlugins, &m_options.cmbOutgoingDevice,
                              m_connectionEventObject.get(), [this](const QString& line) { LogStr(line); },
                              m_pluginFactories.createConnectionPlugin});
    // The plug-in buttons are enabled only when at least one connection plug-in was listed.
    if (m_view)
        m_view->enableConnectionPluginButtons(m_options.lstConnectionPlugins.count() > 0);
}

void MainForm::loadNotificationPlugins()
{
    const HandledFeatures features =
        LoadNotificationPluginList({m_notificationPlugins, m_options.lstNotificationPlugins, this,
                                    [this](const QString& line) { LogStr(line); },
                                    m_pluginFactories.createNotificationPlugin});
    // A tag is set to 1 when a loaded notification plug-in handles that feature; nothing here
    // clears it.
    if (features.DataConnection)
        m_options.btnDataConnectionTag.setValue(QStringLiteral("1"));
    if (features.EditContacts)
        m_options.btnEditContactsTag.setValue(QStringLiteral("1"));
    if (m_view)
        m_view->lstNotificationPlugins_Click();
}

void MainForm::loadReversePlugins()
{
    // Replaced on each call, dropping any earlier collection and its plug-ins;
    // ReverseLookupDispatch reads the pointer through its lambda, so it sees the new one.
    m_reversePlugins = std::make_unique<ColReversePlugins>(m_pluginFactories.createReversePlugin);
    LoadReversePluginList({*m_reversePlugins, m_options.cmbReverseCountry, m_options.cmbReversePlugin,
                           [this](const QString& line) { LogStr(line); }});
}

bool MainForm::blnReversePluginValid(const QString& strComKey)
{
    return isCreatableReversePlugin(m_pluginFactories.createReversePlugin, strComKey);
}

void MainForm::FillReversePluginList()
{
    kestrin::FillReversePluginList(m_options.cmbReverseCountry, m_options.cmbReversePlugin,
                                    m_pluginFactories.createReversePlugin);
}

void MainForm::openCallDatabase()
{
    // A stored connection text is tried first with the standard database as fallback; an empty
    // setting uses the standard one directly. Either way, failing to open the standard database
    // throws with its text in the message.
    QString configured = userText(Options, QStringLiteral("CallsConnection"));
    QString standard = standardCallsConnection();
    if (configured.isEmpty()) {
        if (!OpenCallDatabase(m_callsConnection, standard))
            throw Error(-1, translated(QStringLiteral("Unable to open standard-database %s"), {standard}));
        return;
    }
    if (OpenCallDatabase(m_callsConnection, configured))
        return;
    if (!OpenCallDatabase(m_callsConnection, standard))
        throw Error(-1, translated(QStringLiteral("Unable to open database %s"), {standard}));
}

// Queued even before the open in mnuSetCallDB_Click, it still reads the database opened there; a
// failure inside it is dropped.
void MainForm::prepareCallRowsSoon()
{
    // Once the opening's handler is done, so it does not wait for it; before the next ring.
    QTimer::singleShot(0, this, [this] { ignoringErrors([this] { prepareCallRows(m_callRecords); }); });
}

void MainForm::startUnloadTimer()
{
    ignoringErrors([this] { m_tmrUnload.start(); });
}

void MainForm::tmrUnload_Timer()
{
    m_tmrUnload.stop();
    gCloseApplication();
}

void MainForm::cmbTrayAction_Click(int index)
{
    // Index changes made while loading, such as applying the stored value, are not written back.
    if (!m_loaded)
        return;
    trapErrors(QString(), [index] { SaveUserSetting(Options, QStringLiteral("TrayIconAction"), QString::number(index)); });
}

bool MainForm::SaveSettings()
{
    MainOptions::StoreContext context;
    // storeSettings gets the monitoring state, the devices and a placement writer, the last only
    // when a view exists, and decides from them what to write.
    context.loaded = m_loaded;
    context.monitoringActive = m_monitoring->Active();
    if (m_view)
        context.writePlacement = [view = m_view] { view->savePlacement(); };
    context.devices = &m_devices;
    return m_options.storeSettings(context);
}

void MainForm::gCloseApplication()
{
    // The load's message pass or a box may run it: unloading under the load would leave a
    // half-loaded program running.
    if (m_loading) {
        m_closeAfterLoad = true;
        return;
    }
    if (m_closing)
        return;
    m_closing = true;
    // A box open now (the Exit question) answers as closed, and no new one waits for a user.
    setProgramEnding(true);
    // vbFormCode marks the close as the program's own; when Form_QueryUnload cancels, Form_Unload
    // is skipped but applicationEnding is still sent.
    ignoringErrors([this] {
        if (!Form_QueryUnload(vbFormCode))
            Form_Unload();
    });
    emit applicationEnding();
}

void MainForm::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;

    // Each step goes on after its own failure; a failure inside a loop ends only that loop.
    ignoringErrors([this] { emit m_callEvents.evtExit(); });
    // The power monitor goes before monitoring stops, so no standby or resume event acts during
    // the shut-down.
    ignoringErrors([this] { m_powerMonitor.reset(); });
    ignoringErrors([this] {
        if (m_monitoring->Active())
            btnStartStop_Click();
    });
    ignoringErrors([this] { ShowHideTrayIcon(false); });
    ignoringErrors([this] {
        // Each turn works on the first call and removes it, so the loop ends once the collection
        // is empty.
        while (m_calls.Count() > 0) {
            const ColCalls::CallPtr first = m_calls.calls().constFirst();
            // A conversation still running ends here, as a hang-up would store it; a ringing
            // call keeps its unanswered row.
            if (first->IsConnected() && first->Answered()) {
                first->setIsConnected(false);
                first->SaveCall();
            }
            first->HideNotification();
            // A window may run events while it closes; they may have removed the call already.
            if (m_calls.Count() > 0 && m_calls.calls().constFirst() == first)
                m_calls.Remove(0);
        }
    });
    ignoringErrors([this] { m_calls.Clear(); });
    ignoringErrors([this] {
        // Each opened line is closed before TAPI is shut down; devices whose lDeviceID is -1 are
        // skipped.
        for (const auto& device : m_devices.items()) {
            if (device->lDeviceID != -1)
                m_tapi.TapiLineClose(device->lDeviceID);
        }
    });
    ignoringErrors([this] { m_tapi.TapiLineShutDown(); });
    // The server is unloaded after the lines and before devices are cleared; the database
    // connections close next and the view unloads last.
    ignoringErrors([this] { m_callerIdServer->unloadServer(); });
    ignoringErrors([this] { m_devices.Clear(); });
    ignoringErrors([this] {
        if (m_contactsConnection.State() == DatabaseConnection::adStateOpen)
            m_contactsConnection.Close();
    });
    ignoringErrors([this] { m_callsConnection.Close(); });
    ignoringErrors([this] {
        if (m_view)
            m_view->unload();
    });
}

ConnectionPluginRef MainForm::connectionPluginOf(qint32 deviceId)
{
    // Plug-in devices are numbered from FirstPluginDeviceId: device FirstPluginDeviceId + k is
    // holder k. An id with no holder gives an empty reference.
    const ColConnectionPlugins::Holder holder = m_connectionPlugins.Item(deviceId - FirstPluginDeviceId);
    if (!holder)
        return {};
    return {holder->ComKey, holder->objConnection};
}

QString MainForm::getNameForMSN(const QString& sCalledId, const QString& sDefault)
{
    const QList<CMSN> entries = m_callerIdServer->msnEntries();
    // Both sides are trimmed and lower-cased, so " 5550100 " matches an MSN of "5550100".
    const QString wanted = sCalledId.trimmed().toLower();
    for (const CMSN& entry : entries) {
        if (entry.MSN.trimmed().toLower() == wanted)
            return entry.Name;
    }
    // Reached only when no MSN matched: a "*" entry with a name of its own answers for every
    // number, while one still carrying a default name is passed over, leaving sDefault.
    for (const CMSN& entry : entries) {
        if (entry.MSN.trimmed() == QLatin1String("*") && !isDefaultEntryName(entry.Name))
            return entry.Name;
    }
    return sDefault;
}

bool MainForm::IncomingCall(const std::shared_ptr<CCall>& oCall)
{
    return m_incoming->IncomingCall(oCall);
}

std::shared_ptr<CCall> MainForm::IncomingCallHandling(QString& CallerID, qint32 DBCallID, std::shared_ptr<CCall> oCall)
{
    return m_incoming->IncomingCallHandling(CallerID, DBCallID, std::move(oCall));
}

std::shared_ptr<CCall> MainForm::OutgoingCallHandling(QString& CalledID, qint32 CallID, std::shared_ptr<CCall> oCall)
{
    return m_outgoing->OutgoingCallHandling(CalledID, CallID, std::move(oCall));
}

void MainForm::ShowHideTrayIcon(bool show)
{
    if (m_view)
        m_view->ShowHideTrayIcon(show);
}

bool MainForm::trayIconVisible() const
{
    return m_view && m_view->trayIconVisible();
}

void MainForm::RefreshMSNGrid()
{
    // The list is there for the server before any page shows it.
    m_callerIdServer->loadMsnList();
    if (m_view)
        m_view->RefreshMSNGrid();
}

void MainForm::setBusy(bool busy)
{
    if (m_view)
        m_view->setBusy(busy);
}

void MainForm::RefreshShowStatus()
{
    emit statusChanged(m_monitoring->Active(), m_monitoring->tmrReconnect().isActive());
}

void MainForm::lstConnectionPlugins_ItemCheck(int row, bool checked)
{
    // Unchecking the entry below runs this again, unchecked: it asks nothing.
    if (checked && m_monitoring->refusesServerPlugin(m_options.lstConnectionPlugins.progId(row)))
        m_options.lstConnectionPlugins.setChecked(row, false);
}

void MainForm::takeReverseCountryCode()
{
    // Returns while loading, before the plug-ins exist and while no plug-in is selected; a ProgID
    // the collection does not hold leaves the code as it is.
    if (!m_loaded || !m_reversePlugins || m_options.cmbReversePlugin.currentIndex() < 0)
        return;
    const QString progId = m_options.cmbReversePlugin.currentProgId();
    if (m_reversePlugins->Exists(progId))
        m_options.txtCountryCode.setValue(QString::number(m_reversePlugins->Item(progId)->CountryCode));
}

void MainForm::mnuSetCallDB_Click()
{
    trapErrors(QString(), [this] {
        // current holds the real text; the editor only ever sees it masked.
        const QString current = m_callsConnection.ConnectionString();
        // The text is shown with its password masked; given back as shown, it is unchanged.
        const QString shown = maskConnectionPassword(current);
        QString wanted = m_view ? m_view->editConnectionString(shown) : shown;
        // Either form coming back unchanged leaves the open database alone.
        if (wanted == shown || wanted == current)
            return;
        if (m_callsConnection.State() == DatabaseConnection::adStateOpen)
            m_callsConnection.Close();
        prepareCallRowsSoon();
        // OpenCallDatabase takes the text by reference, so tried keeps the user's text as typed,
        // for storing and for the message.
        const QString tried = wanted;
        if (OpenCallDatabase(m_callsConnection, wanted)) {
            // The setting is stored only after the new database has opened.
            SaveUserSetting(Options, QStringLiteral("CallsConnection"), tried);
            return;
        }
        QString saved;
        OpenCallDatabase(m_callsConnection, saved);
        // The message shows the tried text with its password masked.
        RaiseError(translated(QStringLiteral("Unable to open database %s. Using previous set or default database."),
                              {maskConnectionPassword(tried)}));
    });
}

bool MainForm::mnuIgnoreOutlook_Click()
{
    // The flag flips before it is stored, so a failed save still leaves the new state in memory
    // and in the returned value; the notice is shown either way.
    m_ignoreOutlook = !m_ignoreOutlook;
    trapErrors(QString(), [this] {
        SaveUserSetting(Options, QStringLiteral("DisableOutlook"), m_ignoreOutlook ? QStringLiteral("1") : QStringLiteral("0"));
    });
    MsgBox(translated(QStringLiteral("You have to restart Kestrin to change this setting")), vbOKOnly | vbInformation);
    return m_ignoreOutlook;
}

void MainForm::mnuResetWarnings_Click()
{
    const QString question = translated(QStringLiteral(
        "This will reset all \"Do not ask again\" checkboxes from the warning dialogs in Kestrin so that all "
        "message boxes are shown again"));
    // Anything but Yes leaves the warnings as they are.
    if (MsgBox(question, vbYesNo | vbQuestion) != vbYes)
        return;
    trapErrors(QString(), [] {
        // Deleting the Warnings subkey of the program's user section clears every stored answer at
        // once.
        registry::RegDeleteKey(registry::Root::CurrentUser, sectionKeyPath(QString()), QStringLiteral("Warnings"));
    });
}

sdk::PluginResult<void> MainForm::DoOpenHelp(const QString& topic) noexcept
{
    // hostMember turns a thrown error into the returned result, so nothing escapes this noexcept
    // member.
    return hostMember([&] { OpenSupportPage(topic); });
}

} // namespace kestrin
