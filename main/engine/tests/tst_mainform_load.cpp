/*
 * Drives the main form's load over a virtual telephony provider, with a recording view and fake
 * services that each append a named step to one shared list, so the order of load steps can be
 * compared as a list of strings. Each test writes user settings, then calls the fixture's create,
 * which wires the view, sleep, services, factories and signal hooks, before Form_Load runs; tests
 * that need a spy or different factories call create and Form_Load separately. The checks cover
 * the data source and device lists, the reverse-lookup combo boxes, the call database fallback,
 * the failure paths that end the start through the unload timer and applicationEnding, and
 * SaveSettings writing back what was loaded. Data-driven tests also check the pure helpers for the
 * command-line switches and the startup delay.
 */
#include "main/engine/CallDatabase.h"
#include "main/engine/MainForm.h"
#include "main/engine/StartupSwitches.h"
#include "main/engine/testsupport/FakeCallerIdServer.h"
#include "main/engine/testsupport/FakeMainFormView.h"
#include "main/engine/testsupport/FakeOutlookServices.h"
#include "main/engine/testsupport/FakePowerEvents.h"
#include "main/lookup/ContactNumberIndex.h"

#include "common/Component.h"
#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/StubPlugins.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace kestrin;

namespace {

using Settings = QList<QStringList>; // section, name, value

// What a start on the load needs to run without a box.
const QStringList watchedLine{"Options\\Devices\\Virtual Line 1", "Monitor", "1"};
const QStringList settingsLockNoticed{"Warnings", "WarnSettingsLocked", "1"};

// A window that only records what the load asked of it; the plug-in lists' hooks mark that
// each list was loaded.
class RecordingView : public testing::FakeMainFormView {
public:
    // Keeps a reference to the fixture's step list, so that list must be built before the view and
    // outlive it; LoadFixture declares steps before view for this reason.
    explicit RecordingView(QStringList& steps)
        : m_steps(steps)
    {
    }

    // Set by minimize and showWindow and read directly by the tests, next to the step names.
    bool minimized = false;
    bool shown = false;

    void setDigitsOnlyBoxes() override { m_steps << "setDigitsOnlyBoxes"; }
    void applyFontAndTranslate() override { m_steps << "applyFontAndTranslate"; }
    void checkLanguageMenu(const QString&) override { m_steps << "checkLanguageMenu"; }
    void showExportTextsMenu(bool) override { m_steps << "showExportTextsMenu"; }
    void showSetCallDBMenu(bool) override { m_steps << "showSetCallDBMenu"; }
    void checkIgnoreOutlookMenu(bool) override { m_steps << "checkIgnoreOutlookMenu"; }
    void minimize() override
    {
        minimized = true;
        m_steps << "minimize";
    }
    void translateGridCaptions() override { m_steps << "translateGridCaptions"; }
    void arrangeSettingsPages() override { m_steps << "arrangeSettingsPages"; }
    void ShowTabPage(int tab) override { m_steps << QString("ShowTabPage %1").arg(tab); }
    void setSizeTwips(int width, int height) override { m_steps << QString("setSizeTwips %1x%2").arg(width).arg(height); }
    void restorePlacement() override { m_steps << "restorePlacement"; }
    void showWindow() override
    {
        shown = true;
        m_steps << "showWindow";
    }
    void savePlacement() override { m_steps << "savePlacement"; }
    void unload() override { m_steps << "unload"; }
    void cmbDataConnection_Click() override { m_steps << "cmbDataConnection_Click"; }
    void cbReverseLookup_Click() override { m_steps << "cbReverseLookup_Click"; }
    void cbPopup_Click() override { m_steps << "cbPopup_Click"; }
    void cbKestServer_Click() override { m_steps << "cbKestServer_Click"; }
    // The bool is ignored, so any call counts as the connection plug-in list having been loaded.
    void enableConnectionPluginButtons(bool) override { m_steps << "LoadConnectionPluginList"; }
    void lstNotificationPlugins_Click() override { m_steps << "LoadNotificationPluginList"; }
    void RefreshMSNGrid() override { m_steps << "RefreshMSNGrid"; }
    void ShowHideTrayIcon(bool show) override { m_steps << QString("ShowHideTrayIcon %1").arg(show); }
    // Records nothing itself; the fixture's onBusy records only the true case, so clearing the
    // hourglass leaves no step.
    void setBusy(bool busy) override
    {
        if (onBusy)
            onBusy(busy);
    }

    // Empty until create sets it, which is why setBusy checks it before calling.
    std::function<void(bool)> onBusy;

private:
    // Not owned: it refers to the fixture's list.
    QStringList& m_steps;
};

// Reverse-lookup plug-ins that exist only under the given ProgIDs.
ReversePluginFactory fakeReversePlugins(const QStringList& creatable)
{
    // The list of creatable ProgIDs is captured by value, so the factory stays valid after the
    // caller's list is gone. Any other ProgID yields ErrCannotCreateObject. With an empty list,
    // every creation fails, which is what create installs by default.
    return [creatable](const QString& progId) -> sdk::PluginResult<std::unique_ptr<sdk::IKestrinReversePlugin>> {
        if (!creatable.contains(progId))
            return sdk::PluginError{sdk::ErrCannotCreateObject, "Cannot create " + progId, "test"};
        // Each successful call makes a fresh stub, converted to the interface's unique_ptr.
        return std::unique_ptr<sdk::IKestrinReversePlugin>(std::make_unique<testing::StubReversePlugin>());
    };
}

// Each entry must hold section, name and value, in that order, as the Settings alias says.
void store(const Settings& settings)
{
    for (const QStringList& setting : settings)
        SaveUserSetting(setting.at(0), setting.at(1), setting.at(2));
}

// Used both for the contacts database and for a configured calls database, with the file path as
// the data source.
QString jetConnection(const QString& file)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file;
}

void writeFile(const QString& path, const QByteArray& content)
{
    // Creates the parent folders first, so a file such as data/data.db can be written before the
    // engine has created its folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// One start of the engine on the virtual lines, with a recording window and recording services.
struct LoadFixture {
    // Comes first, so the paths and the message-box recorder exist before anything else is built.
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    // Wraps tapi, so it is declared after it; openLines reports the lines a start opened.
    telephony::VirtualPhoneControl control{tapi};
    QStringList steps;
    RecordingView view{steps};
    testing::FakeOutlookServices outlook;
    testing::FakeCallerIdServer server;
    testing::FakePowerEvents power;
    // Declared after the view and the fakes, so it is destroyed before them while the pointers
    // handed to it are still valid.
    std::unique_ptr<MainForm> form;
    // Read each time the outlook fake's onReach runs, so a test may set it any time before the
    // load.
    bool outlookReachable = false;

    // Builds and wires the form without loading it. A later setPluginFactories or hook assignment
    // replaces what is set here.
    MainForm& create(const QStringList& arguments = {})
    {
        form = std::make_unique<MainForm>(tapi, arguments);
        form->setView(&view);
        form->setSleep([this](int ms) { steps << QString("sleep %1").arg(ms); });
        // Only TapiLineInitEx is recorded, so the other journal routines the load calls leave the
        // step list alone. Using the form as context ends the connection with the form.
        QObject::connect(&tapi, &telephony::VirtualTapiProvider::routineCalled, form.get(),
                         [this](const telephony::JournalEntry& entry) {
                             if (entry.routine == "TapiLineInitEx")
                                 steps << entry.routine;
                         });
        // Records the attempt and answers with the current value of outlookReachable.
        outlook.onReach = [this] {
            steps << "ReachOutlook";
            return outlookReachable;
        };
        form->setOutlookServices(outlook);
        // Returns a closure factory: record("X") gives a callable that appends "X" each time it
        // runs.
        const auto record = [this](const QString& step) { return [this, step] { steps << step; }; };
        QObject::connect(form.get(), &MainForm::loadStarted, form.get(), record("SetMainForm"));
        QObject::connect(form.get(), &MainForm::updateCheckDue, form.get(), record("CheckForUpdate"));
        form->setCallerIdServer(server);
        // Records whether the calls database is already open when the caller-id server builds its
        // connections; the order test expects "open".
        server.onCreateColConnections = [this] {
            steps << QString("CreateColConnections, database %1")
                         .arg(form->gCallsConnection().State() == DatabaseConnection::adStateOpen ? "open" : "closed");
        };
        // failingOutsideComponentEndsTheStart replaces this hook after create with one that
        // throws.
        power.onWatch = record("HookWindowMessages");
        form->setPowerEvents(power);
        // The start shows the hourglass first.
        view.onBusy = [this](bool busy) {
            // Records bLoaded at the moment the start begins; the order test expects 1, so the
            // start runs after the load has marked itself done.
            if (busy)
                steps << QString("btnStartStop_Click, loaded %1").arg(form->bLoaded());
        };
        // Fields not named keep PluginFactories' own defaults. The reverse factory given here can
        // create nothing, so by default no reverse plug-in loads.
        form->setPluginFactories({.createReversePlugin = fakeReversePlugins({})});
        return *form;
    }

    // Shortcut for tests that need neither a spy nor other factories before the load.
    MainForm& load(const QStringList& arguments = {})
    {
        create(arguments).Form_Load();
        return *form;
    }

    // Needs create first, since it reads through form.
    QStringList logLines() const { return form->mainLog().model()->lines(); }

    // Texts of the message boxes the engine asked the environment to show, in order.
    QStringList boxTexts() { return env.boxes().texts(); }
};

// A notification window whose closing runs an event that ends its own call.
class WindowEndingItsCall : public CallNotificationWindow {
public:
    WindowEndingItsCall(ColCalls& calls, qint32 callId, QStringList& unloaded)
        : m_calls(calls)
        , m_callId(callId)
        , m_unloaded(unloaded)
    {
    }
    void ShowCall(const QString&, const QString&, const QString&, const QString&, const QString&, const QString&,
                  const QString&, const std::shared_ptr<outlook::ContactItem>&, const QString&) override
    {
    }
    void Unload() override
    {
        // Recorded before Remove and delete, because no member may be touched after delete this.
        m_unloaded << QString::number(m_callId);
        m_calls.Remove(m_callId);
        delete this;
    }

private:
    // Refers to the form's collection and the test's list; neither is owned.
    ColCalls& m_calls;
    qint32 m_callId;
    QStringList& m_unloaded;
};

} // namespace

class MainFormLoadTest : public QObject {
    Q_OBJECT

private slots:
    void switches_data();
    void switches();
    void startupDelay_data();
    void startupDelay();
    void stepsRunInTheirOrder();
    void loadWithFakes_data();
    void loadWithFakes();
    void loadThatMonitorsStartsTheNumberIndex_data();
    void loadThatMonitorsStartsTheNumberIndex();
    void readingAheadAfterTheLoadWritesNothing();
    void callDatabaseChain_data();
    void callDatabaseChain();
    void failingOutsideComponentEndsTheStart();
    void missingPluginFactoryEndsTheStart_data();
    void missingPluginFactoryEndsTheStart();
    void reversePlugins_data();
    void reversePlugins();
    void oneProgIdUnderTwoCountriesEndsTheStart();
    void unloadClosesEveryNotificationWindow();
    void saveWritesBackWhatWasLoaded_data();
    void saveWritesBackWhatWasLoaded();
};

void MainFormLoadTest::switches_data()
{
    // In the rows, /autostart counts only as a whole word and is case-sensitive. -ignoreoutlook is
    // found even inside a word ("x-ignoreoutlooky"), but is case-sensitive too.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("autostart");
    QTest::addColumn<bool>("ignoreOutlook");

    QTest::newRow("alone") << "/autostart" << true << false;
    QTest::newRow("between others") << "a /autostart b" << true << false;
    QTest::newRow("capitals") << "/AUTOSTART" << false << false;
    QTest::newRow("followed by a character") << "/autostartx" << false << false;
    QTest::newRow("preceded by a character") << "x/autostart" << false << false;
    QTest::newRow("ignoreoutlook inside a word") << "x-ignoreoutlooky /autostart" << true << true;
    QTest::newRow("ignoreoutlook in capitals") << "-IGNOREOUTLOOK" << false << false;
}

void MainFormLoadTest::switches()
{
    // Both helpers take the whole argument string at once.
    QFETCH(QString, arguments);
    QTEST(hasAutostartSwitch(arguments), "autostart");
    QTEST(hasIgnoreOutlookSwitch(arguments), "ignoreOutlook");
}

void MainFormLoadTest::startupDelay_data()
{
    // The input is seconds as a string or a number, and the result is whole milliseconds. Trailing
    // text is ignored ("3 s" gives 3000). No number or a negative value gives 0. 0.0004 s is 0.4
    // ms, which rounds to 0. The cap is 300000 ms, so "300.001" and "1e12" both give 300000 rather
    // than overflowing an int. A qint32 7 is read as 7 seconds.
    QTest::addColumn<QVariant>("seconds");
    QTest::addColumn<int>("ms");

    QTest::newRow("fraction") << QVariant("2.5") << 2500;
    QTest::newRow("rounded to whole ms") << QVariant("0.0004") << 0;
    QTest::newRow("leading number") << QVariant("3 s") << 3000;
    QTest::newRow("no number") << QVariant("abc") << 0;
    QTest::newRow("negative") << QVariant("-5") << 0;
    QTest::newRow("dword") << QVariant(qint32(7)) << 7000;
    QTest::newRow("five minutes") << QVariant("300") << 300000;
    QTest::newRow("beyond five minutes") << QVariant("300.001") << 300000;
    QTest::newRow("beyond an int of ms") << QVariant("1e12") << 300000;
}

void MainFormLoadTest::startupDelay()
{
    QFETCH(QVariant, seconds);
    QTEST(startupDelayMs(seconds), "ms");
}

void MainFormLoadTest::stepsRunInTheirOrder()
{
    LoadFixture fixture;
    // SleepOnStartup 0.5 turns into "sleep 500" through the fake sleep. Look4Update gives
    // CheckForUpdate. ConnectOnStart with /autostart starts monitoring. watchedLine and
    // settingsLockNoticed keep the start from raising a box.
    store({{"Options", "ConnectOnStart", "1"}, {"Options", "SleepOnStartup", "0.5"}, {"", "Look4Update", "1"},
           watchedLine, settingsLockNoticed});
    MainForm& form = fixture.load({"/autostart"});

    // Minimize happens early and showWindow near the end. The calls database is open before
    // CreateColConnections. The start runs after showWindow, followed by savePlacement.
    // ShowHideTrayIcon appears twice, once before and once after the start.
    const QStringList expected{
        "setDigitsOnlyBoxes", "SetMainForm", "applyFontAndTranslate", "checkLanguageMenu", "showExportTextsMenu",
        "minimize", "translateGridCaptions", "arrangeSettingsPages", "ShowTabPage 1", "CheckForUpdate", "sleep 500",
        "showSetCallDBMenu", "TapiLineInitEx", "LoadConnectionPluginList", "checkIgnoreOutlookMenu", "ReachOutlook",
        "cmbDataConnection_Click", "RefreshMSNGrid", "cbReverseLookup_Click", "LoadNotificationPluginList",
        "cbPopup_Click", "CreateColConnections, database open", "cbKestServer_Click", "ShowHideTrayIcon 1",
        "setSizeTwips 9770x7790", "HookWindowMessages", "restorePlacement", "showWindow",
        "btnStartStop_Click, loaded 1", "savePlacement", "ShowHideTrayIcon 1"};
    QCOMPARE(fixture.steps, expected);
    // The load publishes the form in gMainForm and gives the connection event object this form as
    // its host.
    QCOMPARE(gMainForm, &form);
    QVERIFY(form.mobjConnectionEventObject());
    QCOMPARE(form.mobjConnectionEventObject()->HostForm(), &form);
    // No box was requested at all, because the stored settings cover the warnings a start would
    // raise.
    QVERIFY(fixture.env.boxes().requests.isEmpty());
}

void MainFormLoadTest::loadThatMonitorsStartsTheNumberIndex_data()
{
    // ConnectOnStart alone decides whether the shared index is open after the load.
    QTest::addColumn<QString>("connectOnStart");
    QTest::addColumn<bool>("indexOpen");
    QTest::newRow("monitoring on start") << "1" << true;
    QTest::newRow("not monitoring") << "0" << false;
}

// Started during the load rather than with monitoring, the index has the rest of the load to
// be read in before the first ring. No line is watched here, so monitoring fails to start and
// only the load can have opened the index.
void MainFormLoadTest::loadThatMonitorsStartsTheNumberIndex()
{
    QFETCH(QString, connectOnStart);
    LoadFixture fixture;
    // A contacts table with an Id key and one number column. DataSource 1 together with the Data
    // section points the lookup at it.
    const QString contacts = fixture.env.path("contacts.db");
    testing::executeSql(contacts, "CREATE TABLE People (Id TEXT, Name TEXT, N1 TEXT)");
    store({{"Options", "ConnectOnStart", connectOnStart}, {"Options", "DataSource", "1"}, settingsLockNoticed,
           {"Data", "ConnectString", jetConnection(contacts)}, {"Data", "DBTable", "People"}, {"Data", "PrimKey", "Id"},
           {"Data", "Number1", "N1"}});
    fixture.load({});
    // The index is shared by the whole process, so it is closed here to leave the next test
    // starting without it.
    QTEST(ContactNumberIndex::shared().isOpen(), "indexOpen");
    ContactNumberIndex::shared().close();
}

// What the load leaves for its idle turns (the calls file's columns, the index's first reads)
// only reads: no row, no byte in the calls file's log, no history change, no log line.
void MainFormLoadTest::readingAheadAfterTheLoadWritesNothing()
{
    LoadFixture fixture;
    const QString contacts = fixture.env.path("contacts.db");
    // One contact row, with a picture column, gives the index's first reads something to read.
    testing::executeSql(contacts, "CREATE TABLE People (Id TEXT, Name TEXT, N1 TEXT, Photo BLOB)");
    testing::executeSql(contacts, "INSERT INTO People VALUES ('7', 'Ann', '0301234', x'0102')");
    store({{"Options", "ConnectOnStart", "1"}, {"Options", "DataSource", "1"}, settingsLockNoticed,
           {"Data", "ConnectString", jetConnection(contacts)}, {"Data", "DBTable", "People"}, {"Data", "PrimKey", "Id"},
           {"Data", "Number1", "N1"}, {"Data", "Picture", "Photo"}});
    // Uses create instead of load, so the historyChanged spy exists before Form_Load runs.
    MainForm& form = fixture.create();
    QSignalSpy history(&form.callHistory(), &CallHistorySignal::historyChanged);
    form.Form_Load();
    // Snapshot taken right after the load, before the idle turns run.
    const QStringList loadLines = fixture.logLines();
    // QTRY_VERIFY runs the event loop until the index is built; qWait then gives the remaining
    // idle work a few more turns before anything is checked.
    QTRY_VERIFY(ContactNumberIndex::shared().hasIndex());
    QTest::qWait(50);

    const QString calls = fixture.env.path("data/data.db");
    // The standard calls file exists but holds no call row.
    QCOMPARE(testing::queryRows(calls, "SELECT COUNT(*) FROM Calls"), QStringList{"0"});
    // Only the log is readied for the first call: the file's header value it rewrote is as it was.
    QCOMPARE(testing::queryRows(calls, "PRAGMA user_version"), QStringList{"0"});
    QCOMPARE(history.count(), 0);
    QCOMPARE(fixture.logLines(), loadLines);
    ContactNumberIndex::shared().close();
}

void MainFormLoadTest::loadWithFakes_data()
{
    // dataSource is the expected combo index: 1 by default, and 2 only when the outlook fake
    // answers. It is 0 when that fake is unreachable, switched off by argument or setting, or the
    // stored index (5) is past the list. shown is false with HideOnStart or a stored Visible of 0;
    // starts is 1 only for the connected start.
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("outlookReachable");
    QTest::addColumn<int>("dataSource");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("starts");

    const QStringList none;
    QTest::newRow("empty store") << Settings{} << none << false << 1 << true << 0;
    QTest::newRow("Outlook source without Outlook") << Settings{{"Options", "DataSource", "2"}} << none << false << 0
                                                    << true << 0;
    QTest::newRow("Outlook source with Outlook") << Settings{{"Options", "DataSource", "2"}} << none << true << 2
                                                 << true << 0;
    QTest::newRow("Outlook switched off by argument")
        << Settings{{"Options", "DataSource", "2"}} << QStringList{"-ignoreoutlook"} << true << 0 << true << 0;
    QTest::newRow("Outlook switched off by setting")
        << Settings{{"Options", "DataSource", "2"}, {"Options", "DisableOutlook", "1"}} << none << true << 0 << true << 0;
    QTest::newRow("source beyond the list") << Settings{{"Options", "DataSource", "5"}} << none << false << 0 << true
                                            << 0;
    QTest::newRow("hidden on start") << Settings{{"Options", "HideOnStart", "1"}, {"MainForm", "Visible", "1"}} << none
                                     << false << 1 << false << 0;
    QTest::newRow("hidden when left hidden") << Settings{{"MainForm", "Visible", "0"}} << none << false << 1 << false
                                             << 0;
    QTest::newRow("start connected") << Settings{{"Options", "ConnectOnStart", "1"}, watchedLine, settingsLockNoticed}
                                     << none << false << 1 << true << 1;
}

void MainFormLoadTest::loadWithFakes()
{
    QFETCH(Settings, settings);
    QFETCH(QStringList, arguments);
    QFETCH(bool, outlookReachable);

    LoadFixture fixture;
    store(settings);
    fixture.outlookReachable = outlookReachable;
    MainForm& form = fixture.load(arguments);

    // Every row finishes the load, so the unload timer is never armed.
    QVERIFY(form.bLoaded());
    QVERIFY(!form.tmrUnload().isActive());
    QTEST(form.options().cmbDataConnection.currentIndex(), "dataSource");
    // The combo has a third entry only when outlook is available. Availability needs both
    // reachability and index 2 being chosen. For example, "switched off by argument" is reachable,
    // yet gives index 0, two entries and no availability.
    QCOMPARE(form.bOutlookAvailable(), form.options().cmbDataConnection.count() == 3);
    QCOMPARE(form.bOutlookAvailable(), outlookReachable && form.options().cmbDataConnection.currentIndex() == 2);
    // Minimize runs on every load, whether or not the window is shown afterwards.
    QVERIFY(fixture.view.minimized);
    QTEST(fixture.view.shown, "shown");
    QTEST(int(fixture.steps.filter("btnStartStop_Click").size()), "starts");
    QVERIFY(!fixture.steps.contains("sleep 10000"));
    QVERIFY(fixture.env.boxes().requests.isEmpty());

    // The virtual lines are listed, the pseudo device first; only a start opens the watched one.
    QCOMPARE(form.colDevices().Count(), 3);
    // Three devices are collected with ID -1 first, but only two appear in lstTapiDevices, so the
    // pseudo device is not listed there.
    QCOMPARE(form.colDevices().items().constFirst()->lDeviceID, -1);
    QCOMPARE(form.options().lstTapiDevices.count(), 2);
    QCOMPARE(form.options().cmbOutgoingDevice.currentIndex(), 0);
    // The number of opened lines matches the number of starts: 0 or 1.
    QTEST(int(fixture.control.openLines().size()), "starts");
}

void MainFormLoadTest::callDatabaseChain_data()
{
    // reports counts message boxes. When lastReport is set, the last box must contain it followed
    // by the standard connection string.
    QTest::addColumn<QString>("configured"); // "missing", "no CallDuration" or ""
    QTest::addColumn<bool>("standardUnusable");
    QTest::addColumn<int>("reports");
    QTest::addColumn<QString>("lastReport");

    // Nothing configured and no standard file yet: the standard database is created and no box
    // appears.
    QTest::newRow("standard created") << "" << false << 0 << "";
    QTest::newRow("configured file missing") << "missing" << false << 1 << "";
    QTest::newRow("configured table incomplete") << "no CallDuration" << false << 1 << "";
    QTest::newRow("standard unusable") << "" << true << 2 << "Unable to open standard-database ";
    QTest::newRow("both unusable") << "missing" << true << 3 << "Unable to open database ";
}

void MainFormLoadTest::callDatabaseChain()
{
    QFETCH(QString, configured);
    QFETCH(bool, standardUnusable);
    QFETCH(int, reports);
    QFETCH(QString, lastReport);

    LoadFixture fixture;
    const QString standardFile = fixture.env.path("data/data.db");
    const QString configuredFile = fixture.env.path("configured.db");
    // Text written where the standard file goes makes it unreadable as a database.
    if (standardUnusable)
        writeFile(standardFile, "this is no database\n");
    if (configured == "no CallDuration") {
        // Every Calls column except CallDuration, so the configured table is rejected as
        // incomplete.
        testing::executeSql(configuredFile,
                            "CREATE TABLE Calls (CallID INTEGER, CallerID TEXT, CallerName TEXT, CallerGUID TEXT, "
                            "CallerExtra TEXT, CalledID TEXT, CalledName TEXT, CalledGUID TEXT, CalledExtra TEXT, "
                            "CalledDevice TEXT, Answered BOOLEAN, Incoming BOOLEAN, New BOOLEAN, CallDate DATETIME, "
                            "CallEnd DATETIME)");
    }
    if (!configured.isEmpty())
        store({{"Options", "CallsConnection", jetConnection(configuredFile)}});
    // Snapshot of the configured file's bytes for the later comparison. In the missing case the
    // file is not read, since it must not exist.
    const QByteArray configuredBefore = configured == "missing" ? QByteArray() : [&] {
        QFile file(configuredFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // create, then the spy, then the load, so an ending raised during the load is caught.
    MainForm& form = fixture.create();
    QSignalSpy ending(&form, &MainForm::applicationEnding);
    form.Form_Load();

    const QStringList texts = fixture.boxTexts();
    QCOMPARE(texts.size(), reports);
    if (!lastReport.isEmpty())
        QVERIFY2(texts.last().contains(lastReport + standardCallsConnection()), qPrintable(texts.last()));
    // A configured database is never created or changed.
    if (configured == "missing")
        QVERIFY(!QFile::exists(configuredFile));
    else if (!configured.isEmpty()) {
        QFile file(configuredFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), configuredBefore);
    }

    // When the standard file is unusable, the load does not finish: the unload timer is armed at
    // 100 ms, and waiting lets it fire applicationEnding once. The view is unloaded and never
    // shown.
    if (standardUnusable) {
        QVERIFY(!form.bLoaded());
        QVERIFY(form.tmrUnload().isActive());
        QCOMPARE(form.tmrUnload().interval(), 100);
        QVERIFY(ending.wait(2000));
        QCOMPARE(ending.size(), 1);
        QVERIFY(fixture.steps.contains("unload"));
        QVERIFY(!fixture.steps.contains("showWindow"));
        return;
    }
    // Otherwise the standard connection is the one left open, even when a configured one was
    // rejected, and its file now has a Calls table.
    QVERIFY(form.bLoaded());
    QCOMPARE(form.gCallsConnection().State(), qint32(DatabaseConnection::adStateOpen));
    QCOMPARE(form.gCallsConnection().ConnectionString(), standardCallsConnection());
    QVERIFY(QFile::exists(standardFile));
    QVERIFY(form.gCallsConnection().database().tables().contains("Calls"));
}

void MainFormLoadTest::failingOutsideComponentEndsTheStart()
{
    LoadFixture fixture;
    MainForm& form = fixture.create();
    // Replaces the fixture's hook after create, so the load's HookWindowMessages step throws error
    // 429.
    fixture.power.onWatch = [] { throw Error(429, "ActiveX component can't create object"); };
    QSignalSpy ending(&form, &MainForm::applicationEnding);
    form.Form_Load();

    // The error's text reaches exactly one box, and the load stops before showing the window.
    QCOMPARE(fixture.boxTexts().size(), 1);
    QVERIFY(fixture.boxTexts().constFirst().contains("ActiveX component can't create object"));
    QVERIFY(!form.bLoaded());
    QVERIFY(!fixture.view.shown);
    QVERIFY(ending.wait(2000));
    // The lines were started at load, so the shut-down ends the library.
    QVERIFY(!fixture.tapi.isInitialised());
}

void MainFormLoadTest::missingPluginFactoryEndsTheStart_data()
{
    // Each row nulls exactly one factory; named is the phrase the single box must contain.
    QTest::addColumn<PluginFactories>("factories");
    QTest::addColumn<QString>("named");

    QTest::newRow("connection") << PluginFactories{.createConnectionPlugin = nullptr} << "connection plug-ins";
    QTest::newRow("reverse lookup") << PluginFactories{.createReversePlugin = nullptr} << "reverse-lookup plug-ins";
    QTest::newRow("notification") << PluginFactories{.createNotificationPlugin = nullptr} << "notification plug-ins";
}

// A wiring fault is told at start, not found later as a feature that quietly does nothing.
void MainFormLoadTest::missingPluginFactoryEndsTheStart()
{
    QFETCH(PluginFactories, factories);
    QFETCH(QString, named);
    LoadFixture fixture;
    MainForm& form = fixture.create();
    // Overrides the factories create installed, just before the load.
    form.setPluginFactories(factories);
    QSignalSpy ending(&form, &MainForm::applicationEnding);
    form.Form_Load();

    QCOMPARE(fixture.boxTexts().size(), 1);
    QVERIFY2(fixture.boxTexts().constFirst().contains(named), qPrintable(fixture.boxTexts().constFirst()));
    QVERIFY(!form.bLoaded());
    // Not one view step ran, so the factory check comes before the load's first view call.
    QVERIFY(fixture.steps.isEmpty());
    QVERIFY(ending.wait(2000));
}

void MainFormLoadTest::reversePlugins_data()
{
    // Settings under ReversePlugins\<country> map a ProgID to its shown name. itemData is the
    // number of holders collected before a country's first one: Germany 0, and USA 2 after two
    // German plug-ins. Names starting with "_" are skipped, so Austria is listed with no plug-ins
    // and USA's data stays 0. When De.Two cannot be created, only Eins remains, USA's data drops
    // to 1, and one failure is logged. An unknown saved country falls back to row 0.
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QStringList>("creatable");
    QTest::addColumn<QStringList>("countries");
    QTest::addColumn<QList<int>>("itemData");
    QTest::addColumn<int>("selectedCountry");
    QTest::addColumn<QStringList>("plugins");
    QTest::addColumn<int>("selectedPlugin");
    QTest::addColumn<int>("failedLines");

    const Settings twoByTwo{{"ReversePlugins\\Germany", "De.One", "Eins"}, {"ReversePlugins\\Germany", "De.Two", "Zwei"},
                            {"ReversePlugins\\USA", "Us.One", "One"}, {"ReversePlugins\\USA", "Us.Two", "Two"}};
    const QStringList all{"De.One", "De.Two", "Us.One", "Us.Two"};
    QTest::newRow("two countries of two") << twoByTwo + Settings{{"Options", "ReverseCountry", "USA"}} << all
                                          << QStringList{"Germany", "USA"} << QList<int>{0, 2} << 1
                                          << QStringList{"One", "Two"} << 0 << 0;
    QTest::newRow("saved plug-in selected")
        << twoByTwo + Settings{{"Options", "ReverseCountry", "Germany"}, {"Options", "ReversePlugin", "De.Two"}} << all
        << QStringList{"Germany", "USA"} << QList<int>{0, 2} << 0 << QStringList{"Eins", "Zwei"} << 1 << 0;
    QTest::newRow("unknown country saved") << twoByTwo + Settings{{"Options", "ReverseCountry", "France"}} << all
                                           << QStringList{"Germany", "USA"} << QList<int>{0, 2} << 0
                                           << QStringList{"Eins", "Zwei"} << 0 << 0;
    QTest::newRow("only hidden names")
        << Settings{{"ReversePlugins\\Austria", "_Comment", "x"}, {"ReversePlugins\\USA", "Us.One", "One"}}
        << QStringList{"Us.One", "_Comment"} << QStringList{"Austria", "USA"} << QList<int>{0, 0} << 0 << QStringList{}
        << -1 << 0;
    QTest::newRow("plug-in that cannot be created")
        << twoByTwo << QStringList{"De.One", "Us.One", "Us.Two"} << QStringList{"Germany", "USA"} << QList<int>{0, 1}
        << 0 << QStringList{"Eins"} << 0 << 1;
}

void MainFormLoadTest::reversePlugins()
{
    QFETCH(Settings, settings);
    QFETCH(QStringList, creatable);
    QFETCH(QStringList, countries);
    QFETCH(QList<int>, itemData);

    LoadFixture fixture;
    store(settings);
    MainForm& form = fixture.create();
    // Only the ProgIDs in creatable can be made; the rest fail and are logged.
    form.setPluginFactories({.createReversePlugin = fakeReversePlugins(creatable)});
    form.Form_Load();
    QVERIFY(form.bLoaded());

    const OptionList& countryList = form.options().cmbReverseCountry;
    QStringList shownCountries;
    QList<int> shownItemData;
    for (int row = 0; row < countryList.count(); ++row) {
        shownCountries << countryList.text(row);
        shownItemData << countryList.itemData(row);
    }
    QCOMPARE(shownCountries, countries);
    QCOMPARE(shownItemData, itemData);
    QTEST(countryList.currentIndex(), "selectedCountry");

    const OptionList& pluginList = form.options().cmbReversePlugin;
    QStringList shownPlugins;
    for (int row = 0; row < pluginList.count(); ++row)
        shownPlugins << pluginList.text(row);
    QTEST(shownPlugins, "plugins");
    QTEST(pluginList.currentIndex(), "selectedPlugin");

    // The list of the selected country shows exactly its holders, in collection order.
    const ColReversePlugins& holders = *form.reversePlugins();
    for (int row = 0; row < pluginList.count(); ++row) {
        // Item is 1-based. For example, with USA selected (data 2), row 0 gives Item(3), which is
        // Us.One.
        const auto holder = holders.Item(countryList.currentItemData() + row + 1);
        QCOMPARE(holder->ComKey, pluginList.progId(row));
        QCOMPARE(holder->Countryname, countryList.currentText());
        // Every holder here gets the same country code, whatever its country.
        QCOMPARE(holder->CountryCode, qint16(49));
    }
    // Failures are counted by the log's ": Initializing failed" ending.
    QTEST(int(fixture.logLines().filter(QRegularExpression(": Initializing failed$")).size()), "failedLines");
    // Names starting with "_" are never even attempted.
    QVERIFY(fixture.logLines().filter("Initializing reverse lookup addon: _").isEmpty());
}

void MainFormLoadTest::oneProgIdUnderTwoCountriesEndsTheStart()
{
    LoadFixture fixture;
    // The same ProgID under two countries gives one box and stops the load before the notification
    // list is loaded.
    store({{"ReversePlugins\\Germany", "Shared.Lookup", "Shared"}, {"ReversePlugins\\USA", "Shared.Lookup", "Shared"}});
    MainForm& form = fixture.create();
    form.setPluginFactories({.createReversePlugin = fakeReversePlugins({"Shared.Lookup"})});
    QSignalSpy ending(&form, &MainForm::applicationEnding);
    form.Form_Load();

    QCOMPARE(fixture.boxTexts().size(), 1);
    QVERIFY(!form.bLoaded());
    QVERIFY(!fixture.steps.contains("LoadNotificationPluginList"));
    QVERIFY(ending.wait(2000));
}

void MainFormLoadTest::unloadClosesEveryNotificationWindow()
{
    LoadFixture fixture;
    MainForm& form = fixture.load();
    QStringList unloaded;
    for (qint32 id : {7, 8})
        form.colCalls().Add(id)->frmNotification = new WindowEndingItsCall(form.colCalls(), id, unloaded);

    form.Form_Unload();

    // Both windows closed in call order, and their removals emptied the collection.
    QCOMPARE(unloaded, QStringList({"7", "8"}));
    QCOMPARE(form.colCalls().Count(), 0);
}

void MainFormLoadTest::saveWritesBackWhatWasLoaded_data()
{
    QTest::addColumn<Settings>("stored");
    QTest::addColumn<Settings>("written");

    // With an empty store, the save writes the defaults. OutgoingDevice falls back to the first
    // virtual line, and the reverse plug-in and country stay empty because no plug-in loads.
    QTest::newRow("empty store: the defaults")
        << Settings{}
        << Settings{{"Options", "ConnectOnStart", "0"},
                    {"Options", "HideOnStart", "0"},
                    {"Options", "TrayIconAction", "0"},
                    {"Options", "CountryCode", ""},
                    {"Options", "DataSource", "1"},
                    {"Options", "AcceptedNumber", ""},
                    {"Options", "AddToCallHist", "1"},
                    {"Options", "OutgoingDevice", "Virtual Line 1"},
                    {"Options", "ReverseLookup", "0"},
                    {"Options", "ReversePlugin", ""},
                    {"Options", "ReverseCountry", ""},
                    {"Options", "Enabled", "0"},
                    {"Options", "ShowPopup", "1"},
                    {"Options", "AutoHide", "1"},
                    {"Options", "AutoHideSeconds", "10"},
                    {"Options", "Transparency", "20"},
                    {"Options", "HideNotificationOnEndOfCall", "1"},
                    {"Options\\Server", "Port", "5773"},
                    {"Options\\Server", "Enabled", "0"}};
    // Only the names listed here are compared; other values the save writes are not checked in
    // this row.
    const Settings changed{{"Options", "ConnectOnStart", "0"},
                           {"Options", "HideOnStart", "1"},
                           {"Options", "TrayIconAction", "1"},
                           {"Options", "CountryCode", "49"},
                           {"Options", "DataSource", "0"},
                           {"Options", "AcceptedNumber", "123;456"},
                           {"Options", "AddToCallHist", "0"},
                           {"Options", "OutgoingDevice", "Virtual Line 2"},
                           {"Options", "ReverseLookup", "1"},
                           {"Options", "ShowPopup", "0"},
                           {"Options", "AutoHide", "0"},
                           {"Options", "AutoHideSeconds", "25"},
                           {"Options", "Transparency", "55"},
                           {"Options", "HideNotificationOnEndOfCall", "0"},
                           {"Options\\Server", "Port", "6000"},
                           {"Options\\Server", "Enabled", "1"}};
    QTest::newRow("stored values come back unchanged") << changed << changed;
}

void MainFormLoadTest::saveWritesBackWhatWasLoaded()
{
    QFETCH(Settings, stored);
    QFETCH(Settings, written);

    LoadFixture fixture;
    // The settings are stored after create but before the load, so the values the load reads are
    // these.
    fixture.create();
    store(stored);
    // Stored with the extra true flag and read back the same way at the end, so it must survive
    // the load and save.
    SaveUserSetting("Options\\Server", "Pass", "secret", true);

    // Nothing is written before the load has finished.
    QVERIFY(!fixture.form->SaveSettings());
    // Before the load, SaveSettings returns false and skips savePlacement as well.
    QVERIFY(!fixture.steps.contains("savePlacement"));
    // Options Enabled is absent, which shows the refused save wrote nothing.
    QCOMPARE(GetUserSetting("Options", "Enabled", "<missing>").toString(), QString("<missing>"));

    fixture.form->Form_Load();
    QVERIFY(fixture.form->bLoaded());
    QVERIFY(fixture.form->SaveSettings());
    QVERIFY(fixture.steps.contains("savePlacement"));

    // The setting's name is appended on both sides, so a failing compare shows which setting
    // differs.
    for (const QStringList& setting : written)
        QCOMPARE(GetUserSetting(setting.at(0), setting.at(1), "<missing>").toString() + " " + setting.at(1),
                 setting.at(2) + " " + setting.at(1));
    QCOMPARE(GetUserSetting("Options\\Server", "Pass", {}, true).toString(), QString("secret"));
    // The loaded value is also shown in txtPassword2.
    QCOMPARE(fixture.form->options().txtPassword2.value(), QString("secret"));
    // After the save, the machine-wide Log value reads back as "0".
    QCOMPARE(GetMachineSetting({}, "Log", "<missing>").toString(), QString("0"));
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(MainFormLoadTest)
#include "tst_mainform_load.moc"
