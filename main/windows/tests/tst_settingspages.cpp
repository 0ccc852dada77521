/*
 * Exercises the main window's settings pages against a MainForm that has not run Form_Load unless
 * a test calls it. WindowFixture owns the TestEnvironment, a virtual TAPI provider, the form and
 * the window, builds the pages, and attaches the window as the form's view; its destructor
 * detaches it. Tests change either a widget, found by object name, or the matching MainOptions
 * entry, and check that the other side follows. Side effects are observed through stored user
 * settings, recorded message boxes, recording plug-ins and replaced editors, views and shell
 * openers. Two small plug-in fakes bring the connection and reverse-lookup paths to settings
 * dialogs, country codes and failures.
 */
#include "main/windows/MainWindow.h"
#include "main/windows/MsnPage.h"

#include "common/Settings.h"
#include "common/Shell.h"
#include "common/testsupport/StubPlugins.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/CallDatabase.h"
#include "main/engine/ContactManagerLauncher.h"
#include "main/engine/MainForm.h"
#include "main/engine/testsupport/FakeMainFormView.h"
#include "platform/registry/Registry.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

using namespace kestrin;

namespace {

// The progId under whose ConnectionPlugins section the tests store the server address that the
// local-machine refusal looks at.
const QString ServerPluginProgId = QStringLiteral("KestConnectionTapiServer.Connection");

// A connection plug-in whose settings and information dialogs are recorded.
class RecordingConnectionPlugin : public testing::StubConnectionPlugin {
public:
    // Records the names of ShowSettings and ShowAbout calls into a journal held by reference, so
    // the journal belongs to the caller.
    explicit RecordingConnectionPlugin(QStringList& journal)
        : m_journal(journal)
    {
    }
    // hasSettings and failAbout are public so a test can change the answers after the plug-in is
    // already in the collection.
    sdk::PluginResult<bool> HasSettings() noexcept override { return hasSettings; }
    sdk::PluginResult<void> ShowSettings() noexcept override
    {
        m_journal << "ShowSettings";
        return {};
    }
    sdk::PluginResult<void> ShowAbout() noexcept override
    {
        // With failAbout set, the call returns a plug-in error and adds nothing to the journal.
        if (failAbout)
            return sdk::PluginError{5, QStringLiteral("about failed"), QStringLiteral("fake")};
        m_journal << "ShowAbout";
        return {};
    }

    bool hasSettings = false;
    bool failAbout = false;

private:
    QStringList& m_journal;
};

// A reverse-lookup plug-in of a chosen country whose options question may fail.
class FakeReversePlugin : public testing::StubReversePlugin {
public:
    // country is what CountryCode returns; options selects the hasOptions answer.
    FakeReversePlugin(qint16 country, int options)
        : m_country(country)
        , m_options(options)
    {
    }
    sdk::PluginResult<bool> hasOptions() noexcept override
    {
        // A negative options value makes hasOptions fail, zero answers false and any positive
        // value answers true.
        if (m_options < 0)
            return sdk::PluginError{13, QStringLiteral("broken"), QStringLiteral("fake")};
        return m_options > 0;
    }
    sdk::PluginResult<qint16> CountryCode() noexcept override { return m_country; }

private:
    qint16 m_country;
    int m_options;
};

QStringList storedMSNs()
{
    // Lists the key names below Options\MSNs in the user tree, dropping the first entry that
    // RegEnumKeys returns.
    return registry::RegEnumKeys(registry::Root::CurrentUser, sectionKeyPath(QStringLiteral("Options\\MSNs"))).mid(1);
}

// The main window over an engine that has not loaded, every settings page built unless asked
// not to.
struct WindowFixture {
    // Pages are built before the window becomes the form's view. With buildPages false, a test can
    // check how pages built later take over state the form set in the meantime.
    explicit WindowFixture(bool buildPages = true)
    {
        if (buildPages)
            window.buildAllPages();
        form.setView(&window);
    }
    ~WindowFixture() { form.setView(nullptr); }

    template <class Control>
    Control* control(const char* name)
    {
        // qFatal stops the run at once with the missing name, instead of handing a null pointer to
        // the caller.
        auto* found = window.findChild<Control*>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    // Uses isHidden rather than isVisible, so the answer does not depend on whether the window
    // itself is shown.
    bool shownOnPage(const char* name) { return !control<QWidget>(name)->isHidden(); }
    MainOptions& options() { return form.options(); }
    // The user ticks or clears a check-list entry.
    static void tick(OptionList& list, int row, bool checked)
    {
        // Rows address lstConnectionPlugins entries in the order addConnectionPlugin added them;
        // the change goes through setData with CheckStateRole.
        list.setData(list.index(row), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    // A connection plug-in in the collection and its list entry.
    std::shared_ptr<RecordingConnectionPlugin> addConnectionPlugin(const QString& progId)
    {
        auto plugin = std::make_shared<RecordingConnectionPlugin>(journal);
        // The plug-in goes into the form's collection under progId and into the options list with
        // progId as both text and third argument, so list row and plug-in are linked by that
        // string.
        form.colConnectionPlugins().Add(progId, plugin);
        options().lstConnectionPlugins.addItem(progId, 0, progId);
        return plugin;
    }

    // Members are built in declaration order: the environment first and destroyed last, and the
    // form before the window that takes it by reference.
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    MainForm form{tapi, {}};
    MainWindow window{form};
    QStringList journal;
};

} // namespace

class SettingsPagesTest : public QObject {
    Q_OBJECT
private slots:
    void contactButtonsFollowSource_data();
    void contactButtonsFollowSource();
    void contactManagerButton_data();
    void contactManagerButton();
    void serverSwitchShowsItsControls();
    void controlsAndOptionsFollowEachOther();
    void showTabPageFocusesFirstControl();
    void refreshShowStatus_data();
    void refreshShowStatus();
    void pagesBuiltLateTakeTheWindowsState();
    void busyPointerIsBalanced();
    void startConnectedIsStoredAtStart();
    void linksOpenTheMakersPages();

    void msnPageShowsDefaultRowWithoutStoring();
    void msnPageNewEntryStoresList();
    void msnPageRefusesSecondEntryOfAName();
    void msnPageUnconfirmedChangesNothing_data();
    void msnPageUnconfirmedChangesNothing();

    void setCallDatabase_data();
    void setCallDatabase();
    void resetWarnings_data();
    void resetWarnings();

    void connectionPluginButtons();
    void serverPluginRefusal_data();
    void serverPluginRefusal();
    void uncheckingNeverAsks();
    void reverseLookupChoice();
};

void SettingsPagesTest::contactButtonsFollowSource_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("dataConnection");
    QTest::addColumn<bool>("editContacts");

    // With tag "1" both buttons stay hidden whatever the source. Otherwise only position 1 shows
    // the edit button, and any position but 0 shows the connection button.
    QTest::newRow("no local data") << 0 << "" << false << false;
    QTest::newRow("database") << 1 << "" << true << true;
    QTest::newRow("Outlook") << 2 << "" << true << false;
    QTest::newRow("no local data, taken over") << 0 << "1" << false << false;
    QTest::newRow("database, taken over") << 1 << "1" << false << false;
    QTest::newRow("Outlook, taken over") << 2 << "1" << false << false;
}

void SettingsPagesTest::contactButtonsFollowSource()
{
    QFETCH(int, position);
    QFETCH(QString, tag);
    WindowFixture fixture;
    OptionList& sources = fixture.options().cmbDataConnection;
    // The three sources are added to the option, not to the combo box, so the combo has to follow
    // the option's list and index.
    for (const char* source : {"no local data", "Database", "Outlook"})
        sources.addItem(QLatin1String(source));

    // Both tags are set before the index changes, so the visibility decision made on that change
    // already sees them.
    fixture.options().btnDataConnectionTag.setValue(tag);
    fixture.options().btnEditContactsTag.setValue(tag);
    sources.setCurrentIndex(position);

    QTEST(fixture.shownOnPage("btnDataConnection"), "dataConnection");
    QTEST(fixture.shownOnPage("btnEditContacts"), "editContacts");
    // The combo box shows the index that was set on the option.
    QCOMPARE(fixture.control<QComboBox>("cmbDataConnection")->currentIndex(), position);
}

void SettingsPagesTest::contactManagerButton_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("beside the program") << true;
    QTest::newRow("missing") << false;
}

void SettingsPagesTest::contactManagerButton()
{
    QFETCH(bool, installed);
    WindowFixture fixture;
    OptionList& sources = fixture.options().cmbDataConnection;
    sources.addItem("no local data");
    sources.addItem("Database");
    sources.setCurrentIndex(1);
    ContactManagerLauncher& launcher = ContactManagerLauncher::of(fixture.form);
    // The launcher searches the scratch folder and only records launches. For the installed case
    // an empty file marked executable for the owner is created under the program path.
    launcher.setFolder(fixture.env.root());
    launcher.recordOnly();
    if (installed) {
        QFile program(launcher.programPath());
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    fixture.control<QToolButton>("btnEditContacts")->click();

    QCOMPARE(int(launcher.launches().size()), installed ? 1 : 0);
    // A launch stores DataSource as "1". When the program is missing nothing is launched or
    // stored, and one box names the folder that was searched.
    QCOMPARE(userText("Options", "DataSource"), installed ? QString("1") : QString());
    const QStringList boxes = fixture.env.boxes().texts();
    QCOMPARE(boxes.size(), installed ? 0 : 1);
    if (!installed)
        QVERIFY(boxes.constFirst().contains(fixture.env.root()));
}

void SettingsPagesTest::serverSwitchShowsItsControls()
{
    WindowFixture fixture;
    auto* grid = fixture.control<QTableWidget>("grdMSNs");
    // At the start, the server's box, the clients frame and the grid's third column, index 2, are
    // all hidden.
    QVERIFY(!fixture.shownOnPage("pbServer"));
    QVERIFY(!fixture.shownOnPage("fraClients"));
    QVERIFY(grid->isColumnHidden(2));

    // The user's click reaches the option, and the option the other controls.
    fixture.control<QCheckBox>("cbKestServer")->click();
    QVERIFY(fixture.options().cbKestServer.value());
    QVERIFY(fixture.shownOnPage("pbServer"));
    QVERIFY(fixture.shownOnPage("fraClients"));
    QVERIFY(!grid->isColumnHidden(2));

    // Setting the option directly must reach the check box and hide the server's controls again.
    fixture.options().cbKestServer.setValue(false);
    QVERIFY(!fixture.control<QCheckBox>("cbKestServer")->isChecked());
    QVERIFY(!fixture.shownOnPage("pbServer"));
    QVERIFY(grid->isColumnHidden(2));
}

void SettingsPagesTest::controlsAndOptionsFollowEachOther()
{
    WindowFixture fixture;
    MainOptions& options = fixture.options();

    auto* accepted = fixture.control<QLineEdit>("txtAcceptedNumber");
    // QTest::keyClicks types character by character, so the option is updated from the same edit
    // signals a user's typing produces.
    QTest::keyClicks(accepted, "123;456");
    QCOMPARE(options.txtAcceptedNumber.value(), QString("123;456"));
    options.txtAcceptedNumber.setValue("789");
    QCOMPARE(accepted->text(), QString("789"));

    // Filling a list never chooses an entry for the user; a choice of the user does.
    auto* trayAction = fixture.control<QComboBox>("cmbTrayAction");
    QCOMPARE(trayAction->currentIndex(), -1);
    options.cmbTrayAction.setCurrentIndex(1);
    QCOMPARE(trayAction->currentIndex(), 1);
    // QComboBox::setCurrentIndex does not emit activated, which Qt sends only for user
    // interaction, so the test emits it itself.
    trayAction->setCurrentIndex(0);
    emit trayAction->activated(0);
    QCOMPARE(options.cmbTrayAction.currentIndex(), 0);
    // Adding an entry to an empty list leaves its index at -1.
    options.cmbReversePlugin.addItem("Directory", 0, "Fake.Reverse");
    QCOMPARE(options.cmbReversePlugin.currentIndex(), -1);

    // The slider stops at 90%: a fully transparent notification would be invisible.
    auto* slider = fixture.control<QSlider>("slTransparency");
    auto* percent = fixture.control<QLabel>("lblTransparency");
    options.slTransparency.setValue(35);
    QCOMPARE(slider->value(), 35);
    QCOMPARE(percent->text(), QString("35%"));
    // 100 is clamped to 90 in both the option and the label. A value set on the slider widget
    // flows back to the option unchanged, as with 20.
    options.slTransparency.setValue(100);
    QCOMPARE(options.slTransparency.value(), 90);
    QCOMPARE(percent->text(), QString("90%"));
    slider->setValue(20);
    QCOMPARE(options.slTransparency.value(), 20);

    // The notification options hide with "Show call" and keep their values.
    options.cbAutoHide.setValue(true);
    options.cbPopup.setValue(true);
    QVERIFY(fixture.shownOnPage("pbShowNotification"));
    fixture.control<QCheckBox>("cbPopup")->click();
    QVERIFY(!options.cbPopup.value());
    QVERIFY(!fixture.shownOnPage("pbShowNotification"));
    options.cbPopup.setValue(true);
    QVERIFY(fixture.shownOnPage("pbShowNotification"));
    // cbAutoHide, set before cbPopup was cleared, is still ticked after the notification options
    // are shown again.
    QVERIFY(fixture.control<QCheckBox>("cbAutoHide")->isChecked());
}

void SettingsPagesTest::showTabPageFocusesFirstControl()
{
    WindowFixture fixture;
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    auto* tabs = fixture.control<QTabWidget>("TabStrip1");
    // Seven tabs. ShowTabPage counts from 1, so page 3 is tab index 2 and page 5 is index 4.
    QCOMPARE(tabs->count(), 7);

    fixture.window.ShowTabPage(3);
    QCOMPARE(tabs->currentIndex(), 2);
    fixture.window.ShowTabPage(5);
    QCOMPARE(tabs->currentIndex(), 4);
    // Only the current tab's page is visible.
    for (int page = 0; page < tabs->count(); ++page)
        QCOMPARE(tabs->widget(page)->isVisible(), page == 4);
    // Showing a page moves focus to its first control, here cbKestServer on tab index 4.
    QCOMPARE(tabs->widget(4)->focusWidget(), fixture.control<QWidget>("cbKestServer"));
    // A click on the tab bar beside the tabs keeps the page.
    emit tabs->tabBarClicked(-1);
    // tabBarClicked reports -1 for a click outside any tab, and that must not switch the page.
    QCOMPARE(tabs->currentIndex(), 4);

    // A start refused for unequal passwords leads to the repeated one.
    fixture.options().cbKestServer.setValue(true);
    // Tab index 0 is current first, so focusPasswordRepeat has to switch to tab index 4 itself
    // before focusing txtPassword2.
    fixture.window.ShowTabPage(1);
    fixture.window.focusPasswordRepeat();
    QCOMPARE(tabs->currentIndex(), 4);
    QCOMPARE(tabs->widget(4)->focusWidget(), fixture.control<QWidget>("txtPassword2"));
}

void SettingsPagesTest::refreshShowStatus_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("reconnecting");
    QTest::addColumn<bool>("withLine");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("editDevice");

    // The caption reads "&Stop" when monitoring is active or a reconnect is pending. The status
    // text depends only on active. The device edit button needs inactive monitoring and at least
    // one line.
    QTest::newRow("stopped") << false << false << true << "&Start" << "not listening" << true;
    QTest::newRow("stopped, no line") << false << false << false << "&Start" << "not listening" << false;
    QTest::newRow("active") << true << false << true << "&Stop" << "waiting for calls" << false;
    QTest::newRow("reconnect pending") << false << true << true << "&Stop" << "not listening" << true;
}

void SettingsPagesTest::refreshShowStatus()
{
    QFETCH(bool, active);
    QFETCH(bool, reconnecting);
    QFETCH(bool, withLine);
    WindowFixture fixture;
    if (withLine)
        fixture.options().lstTapiDevices.addItem("Line 1", 1);
    fixture.form.monitoring().setActive(active);
    if (reconnecting)
        fixture.form.monitoring().tmrReconnect().start();

    fixture.form.RefreshShowStatus();

    QTEST(fixture.control<QPushButton>("btnStartStop")->text(), "caption");
    QTEST(fixture.control<QLabel>("lblStatus")->text(), "status");
    QTEST(fixture.control<QToolButton>("btnEditDevice")->isEnabled(), "editDevice");
    // Every listed control is enabled exactly when monitoring is inactive, and the two menu
    // entries exactly when it is active. A pending reconnect alone locks nothing.
    for (const char* locked : {"lstConnectionPlugins", "btnEditConnPluginSettings", "btnConnectionPluginInfo",
                               "lstTapiDevices", "txtAcceptedNumber", "cmbDataConnection", "btnDataConnection",
                               "txtCountryCode", "txtPort", "txtPassword", "txtPassword2", "cbKestServer"})
        QVERIFY2(fixture.control<QWidget>(locked)->isEnabled() == !active, locked);
    for (const char* entry : {"mnuStartCall", "mnuSimulate"})
        QCOMPARE(fixture.control<QAction>(entry)->isEnabled(), active);
    // The reconnect timer is stopped before the fixture goes out of scope.
    fixture.form.monitoring().tmrReconnect().stop();
}

void SettingsPagesTest::pagesBuiltLateTakeTheWindowsState()
{
    {
        // Built without pages, txtPort and grdMSNs do not exist yet while the form sets an active
        // status, a client list, digit-only boxes and the MSN grid. The later ShowTabPage calls
        // make them findable.
        WindowFixture fixture(false);
        MainWindow& window = fixture.window;
        QVERIFY(!window.findChild<QWidget*>("txtPort"));
        QVERIFY(!window.findChild<QWidget*>("grdMSNs"));
        fixture.options().lstTapiDevices.addItem("Line 1", 1);
        fixture.form.monitoring().setActive(true);
        fixture.form.RefreshShowStatus();
        QStandardItemModel clients;
        window.showClientList(&clients);
        window.setDigitsOnlyBoxes();
        fixture.form.RefreshMSNGrid();

        window.ShowTabPage(5);
        for (const char* locked : {"txtPort", "txtPassword", "txtPassword2", "cbKestServer"})
            QVERIFY2(!fixture.control<QWidget>(locked)->isEnabled(), locked);
        // The client table must show the model that was handed over before the page existed.
        QCOMPARE(fixture.control<QTableView>("grdClients")->model(), &clients);
        // Tab reaches the page's controls before the row of buttons below the pages.
        QStringList tabOrder;
        // Walks the focus chain from the window round back to it, collecting object names in tab
        // order.
        for (QWidget* next = window.nextInFocusChain(); next != &window; next = next->nextInFocusChain())
            tabOrder << next->objectName();
        QVERIFY(tabOrder.indexOf("txtPassword2") < tabOrder.indexOf("btnStartStop"));
        window.ShowTabPage(2);
        QVERIFY(!fixture.control<QWidget>("lstTapiDevices")->isEnabled());
        QVERIFY(!fixture.control<QWidget>("btnEditConnPluginSettings")->isEnabled());
        window.ShowTabPage(4);
        QVERIFY(fixture.control<QLineEdit>("txtAutoHideSeconds")->validator());
        // One row: the default row, which RefreshMSNGrid set up before the page was built.
        QCOMPARE(window.msnPage().findChild<QTableWidget*>("grdMSNs")->rowCount(), 1);
        fixture.form.monitoring().setActive(false);
    }
    // Set after the last status change, the plug-in buttons keep the engine's word.
    WindowFixture fixture(false);
    // The order is reversed here: the status is refreshed first and the plug-in buttons are
    // disabled afterwards. The late-built page must keep the devices list enabled and the settings
    // button disabled.
    fixture.form.RefreshShowStatus();
    fixture.window.enableConnectionPluginButtons(false);
    fixture.window.ShowTabPage(2);
    QVERIFY(fixture.control<QWidget>("lstTapiDevices")->isEnabled());
    QVERIFY(!fixture.control<QWidget>("btnEditConnPluginSettings")->isEnabled());
}

void SettingsPagesTest::busyPointerIsBalanced()
{
    WindowFixture fixture;
    MainWindow& window = fixture.window;
    // A repeated setBusy(true) does not stack a second override cursor, since one setBusy(false)
    // removes it. A surplus setBusy(false) leaves none set.
    window.setBusy(true);
    window.setBusy(true);
    QVERIFY(QApplication::overrideCursor());
    window.setBusy(false);
    QVERIFY(!QApplication::overrideCursor());
    window.setBusy(false);
    QVERIFY(!QApplication::overrideCursor());
}

void SettingsPagesTest::startConnectedIsStoredAtStart()
{
    WindowFixture fixture;
    // The final check that no box was requested covers Form_Load as well as both clicks.
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
    fixture.form.Form_Load();
    QVERIFY(fixture.form.bLoaded());
    fixture.options().lstTapiDevices.setChecked(0, true);

    fixture.control<QCheckBox>("cbConnectOnStart")->click();
    // cbConnectOnStart is clicked before the start, and ConnectOnStart is read only after the
    // stop, so the value must have been written and then kept.
    fixture.control<QPushButton>("btnStartStop")->click();
    QVERIFY(fixture.form.monitoring().Active());
    QCOMPARE(fixture.control<QPushButton>("btnStartStop")->text(), QString("&Stop"));
    fixture.control<QPushButton>("btnStartStop")->click();

    QVERIFY(!fixture.form.monitoring().Active());
    QCOMPARE(fixture.control<QPushButton>("btnStartStop")->text(), QString("&Start"));
    QCOMPARE(userText("Options", "ConnectOnStart"), QString("1"));
    QVERIFY(fixture.env.boxes().requests.isEmpty());
}

void SettingsPagesTest::linksOpenTheMakersPages()
{
    WindowFixture fixture;
    // The shell opener is replaced by a recorder and reset to null afterwards, so no URL is really
    // opened. The label leads to the add-ons page, the menu entry to the site's root.
    auto opener = std::make_shared<RecordingShellOpener>();
    setShellOpener(opener);
    QTest::mouseClick(fixture.control<QLabel>("Label17"), Qt::LeftButton);
    fixture.control<QAction>("mnuWebsite")->trigger();
    setShellOpener(nullptr);

    QCOMPARE(opener->requests.size(), 2);
    const QString site = QStringLiteral("https://") + QLatin1String(MakerSiteHost);
    QCOMPARE(opener->requests.at(0).url, QUrl(site + "/addons"));
    QCOMPARE(opener->requests.at(1).url, QUrl(site + "/"));
}

void SettingsPagesTest::msnPageShowsDefaultRowWithoutStoring()
{
    WindowFixture fixture;
    // With no MSNs stored, the grid shows one default row with "*" in both other columns, yet
    // nothing is written to the user tree and editing is disabled.
    fixture.form.RefreshMSNGrid();
    auto* grid = fixture.control<QTableWidget>("grdMSNs");
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->item(0, 0)->text(), QString("(default)"));
    QCOMPARE(grid->item(0, 1)->text(), QString("*"));
    QCOMPARE(grid->item(0, 2)->text(), QString("*"));
    QVERIFY(storedMSNs().isEmpty());
    QVERIFY(!fixture.control<QToolButton>("btnEditMSN")->isEnabled());
}

void SettingsPagesTest::msnPageNewEntryStoresList()
{
    WindowFixture fixture;
    MsnPage& page = fixture.window.msnPage();
    QStringList refusedNames;
    // The replaced editor fills in the entry and returns true for a confirmed dialog. otherNames
    // is captured to check which names the new entry may not take.
    page.setEditor([&](CMSN& entry, bool, const QStringList& otherNames) {
        refusedNames = otherNames;
        entry.Name = "Office";
        entry.MSN = "4711";
        return true;
    });
    fixture.form.RefreshMSNGrid();

    fixture.control<QToolButton>("btnNewMSN")->click();

    QCOMPARE(refusedNames, QStringList{"(default)"});
    // Saving the new entry also stores the default row, so both names appear as keys.
    QCOMPARE(storedMSNs(), QStringList({"(default)", "Office"}));
    QCOMPARE(userText("Options\\MSNs\\Office", "MSN"), QString("4711"));
    QCOMPARE(fixture.control<QTableWidget>("grdMSNs")->rowCount(), 2);
}

void SettingsPagesTest::msnPageRefusesSecondEntryOfAName()
{
    WindowFixture fixture;
    // The stored name differs from the editor's HOME only in case, and the new entry is refused:
    // one box, the stored key and its MSN unchanged, and the grid still one row.
    SaveUserSetting("Options\\MSNs\\Home", "MSN", "1234");
    fixture.window.msnPage().setEditor([](CMSN& entry, bool, const QStringList&) {
        entry.Name = "HOME";
        entry.MSN = "999";
        return true;
    });
    fixture.form.RefreshMSNGrid();

    fixture.control<QToolButton>("btnNewMSN")->click();

    QCOMPARE(fixture.env.boxes().requests.size(), 1);
    QCOMPARE(storedMSNs(), QStringList{"Home"});
    QCOMPARE(userText("Options\\MSNs\\Home", "MSN"), QString("1234"));
    QCOMPARE(fixture.control<QTableWidget>("grdMSNs")->rowCount(), 1);
}

void SettingsPagesTest::msnPageUnconfirmedChangesNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("questions");

    // New and edit go through the editor, which returns false. Delete instead asks a question,
    // answered No from the script, so only that row counts one box.
    QTest::newRow("new, cancelled") << "btnNewMSN" << 0;
    QTest::newRow("edit, cancelled") << "btnEditMSN" << 0;
    QTest::newRow("delete, answered No") << "btnDelMSN" << 1;
}

void SettingsPagesTest::msnPageUnconfirmedChangesNothing()
{
    QFETCH(QString, button);
    WindowFixture fixture;
    SaveUserSetting("Options\\MSNs\\Home", "MSN", "1234");
    SaveUserSetting("Options\\MSNs\\Home", "Clients", "*");
    fixture.window.msnPage().setEditor([](CMSN& entry, bool, const QStringList&) {
        entry.Name = "Changed";
        return false;
    });
    fixture.form.RefreshMSNGrid();
    // The first row is made current so edit and delete have an entry to act on. The editor renames
    // the entry but returns false, so the stored name must stay.
    fixture.control<QTableWidget>("grdMSNs")->setCurrentCell(0, 0);
    fixture.env.boxes().script << MessageBoxAnswer{vbNo};

    fixture.control<QToolButton>(qPrintable(button))->click();

    QTEST(int(fixture.env.boxes().requests.size()), "questions");
    QCOMPARE(storedMSNs(), QStringList{"Home"});
    QCOMPARE(fixture.control<QTableWidget>("grdMSNs")->item(0, 0)->text(), QString("Home"));
}

void SettingsPagesTest::setCallDatabase_data()
{
    QTest::addColumn<QString>("answer"); // "" cancels; %1 is the scratch folder
    QTest::addColumn<bool>("taken");

    QTest::newRow("cancelled") << QString() << false;
    // This row carries a database password, so the test can check it never reaches a box or the
    // log.
    QTest::newRow("unopenable, with a password")
        << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1/missing.db;Jet OLEDB:Database Password=Secret42" << false;
    QTest::newRow("another call database") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1/other.db" << true;
}

void SettingsPagesTest::setCallDatabase()
{
    QFETCH(QString, answer);
    QFETCH(bool, taken);
    WindowFixture fixture;
    QString previous;
    // The standard call database is opened first and its connection string stored as the current
    // setting. A copy of its file is the other database that the accepted answer points to.
    QVERIFY(OpenCallDatabase(fixture.form.gCallsConnection(), previous));
    SaveUserSetting("Options", "CallsConnection", previous);
    QVERIFY(QFile::copy(standardCallDatabaseFile(), fixture.env.path("other.db")));
    const QString wanted = QString(answer).replace("%1", fixture.env.root());
    QString shown;
    testing::FakeMainFormView view;
    // The fake view records the text shown for editing. It answers with the row's string, or hands
    // the shown text back unchanged when the row has none, which is the cancelled case.
    view.onEditConnectionString = [&](const QString& text) {
        shown = text;
        return wanted.isEmpty() ? text : wanted;
    };
    fixture.form.setView(&view);
    // Boxes from the setup are dropped, so only those caused by mnuSetCallDB_Click are counted.
    fixture.env.boxes().requests.clear();

    fixture.form.mnuSetCallDB_Click();

    QCOMPARE(shown, previous);
    const QString expected = taken ? wanted : previous;
    // In every row the connection ends up open: on the new string only when that one was taken,
    // otherwise on the previous one. The stored setting matches it.
    QCOMPARE(fixture.form.gCallsConnection().State(), int(DatabaseConnection::adStateOpen));
    QCOMPARE(fixture.form.gCallsConnection().ConnectionString(), expected);
    QCOMPARE(userText("Options", "CallsConnection"), expected);
    // Boxes and main log together are everything shown to the user. The password must be absent,
    // and the open error must appear only for a new string that was refused.
    const QString everythingShown =
        fixture.env.boxes().texts().join('\n') + fixture.form.mainLog().model()->lines().join('\n');
    QVERIFY(!everythingShown.contains("Secret42"));
    QCOMPARE(everythingShown.contains("Unable to open database"), !wanted.isEmpty() && !taken);
}

void SettingsPagesTest::resetWarnings_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("kept");

    // Yes leaves WarnSettingsLocked no longer at "1"; No keeps it.
    QTest::newRow("Yes") << int(vbYes) << false;
    QTest::newRow("No") << int(vbNo) << true;
}

void SettingsPagesTest::resetWarnings()
{
    QFETCH(int, answer);
    WindowFixture fixture;
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
    fixture.env.boxes().script << MessageBoxAnswer{answer};

    fixture.control<QAction>("mnuResetWarnings")->trigger();

    QTEST(userText("Warnings", "WarnSettingsLocked") == "1", "kept");
}

void SettingsPagesTest::connectionPluginButtons()
{
    WindowFixture fixture;
    auto plain = fixture.addConnectionPlugin("Plain.Connection");
    auto configurable = fixture.addConnectionPlugin("Configurable.Connection");
    configurable->hasSettings = true;
    // The buttons are enabled explicitly while no list row is current, and then both clicks must
    // do nothing.
    fixture.window.enableConnectionPluginButtons(true);
    auto* settings = fixture.control<QToolButton>("btnEditConnPluginSettings");
    auto* info = fixture.control<QToolButton>("btnConnectionPluginInfo");

    // Enabled with nothing selected (right after the start): a click does nothing.
    settings->click();
    info->click();
    QVERIFY(fixture.journal.isEmpty());

    // Choosing a row decides the settings button from HasSettings, false for the plain plug-in and
    // true for the configurable one, while the info button stays enabled.
    fixture.options().lstConnectionPlugins.setCurrentIndex(0);
    QVERIFY(!settings->isEnabled());
    QVERIFY(info->isEnabled());
    info->click();
    QCOMPARE(fixture.journal, QStringList{"ShowAbout"});

    fixture.options().lstConnectionPlugins.setCurrentIndex(1);
    QVERIFY(settings->isEnabled());
    settings->click();
    QCOMPARE(fixture.journal.last(), QString("ShowSettings"));

    // A failing plug-in is named in the report; the list stays as it was.
    configurable->failAbout = true;
    // ShowAbout fails now: one box names the plug-in's progId, and the list keeps both entries and
    // its current row.
    info->click();
    QCOMPARE(fixture.env.boxes().requests.size(), 1);
    QVERIFY(fixture.env.boxes().texts().constFirst().contains("Error while showing info of Configurable.Connection."));
    QCOMPARE(fixture.options().lstConnectionPlugins.count(), 2);
    QCOMPARE(fixture.options().lstConnectionPlugins.currentIndex(), 1);
}

void SettingsPagesTest::serverPluginRefusal_data()
{
    QTest::addColumn<bool>("serverOn");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("refused");

    // The host name is looked up at run time, so the rows that use it fit whatever machine runs
    // the test.
    const QString hostName = QHostInfo::localHostName();
    // An address of this machine, whether by name, by loopback address or by host name in any
    // letter case, is refused only while cbKestServer is on.
    QTest::newRow("server off, localhost") << false << "localhost" << false;
    QTest::newRow("server off, own host name") << false << hostName << false;
    QTest::newRow("localhost") << true << "localhost" << true;
    QTest::newRow("LOCALHOST") << true << "LOCALHOST" << true;
    QTest::newRow("127.0.0.1") << true << "127.0.0.1" << true;
    QTest::newRow("own host name, other case") << true << hostName.toUpper() << true;
    QTest::newRow("another machine") << true << "calls.example.org" << false;
}

void SettingsPagesTest::serverPluginRefusal()
{
    QFETCH(bool, serverOn);
    QFETCH(QString, server);
    QFETCH(bool, refused);
    WindowFixture fixture;
    fixture.addConnectionPlugin(ServerPluginProgId);
    // The address is stored before the tick, because the refusal is decided when the tick arrives.
    SaveUserSetting("ConnectionPlugins\\" + ServerPluginProgId, "Server", server);
    fixture.options().cbKestServer.setValue(serverOn);

    WindowFixture::tick(fixture.options().lstConnectionPlugins, 0, true);

    // A refused tick is taken back in the list and explained by one box; an accepted tick stays
    // without any box.
    QCOMPARE(fixture.options().lstConnectionPlugins.isChecked(0), !refused);
    QCOMPARE(int(fixture.env.boxes().requests.size()), refused ? 1 : 0);
    if (refused)
        QVERIFY(fixture.env.boxes().texts().constFirst().contains("Not allowed to connect to local machine"));
}

void SettingsPagesTest::uncheckingNeverAsks()
{
    WindowFixture fixture;
    fixture.addConnectionPlugin(ServerPluginProgId);
    SaveUserSetting("ConnectionPlugins\\" + ServerPluginProgId, "Server", "localhost");
    // The entry is ticked with setChecked before the server is switched on, so the test starts
    // from a ticked entry whose address is the local machine.
    fixture.options().lstConnectionPlugins.setChecked(0, true);
    fixture.options().cbKestServer.setValue(true);

    WindowFixture::tick(fixture.options().lstConnectionPlugins, 0, false);

    // Clearing the tick asks nothing, though the address points at this machine and the server is
    // on.
    QVERIFY(!fixture.options().lstConnectionPlugins.isChecked(0));
    QVERIFY(fixture.env.boxes().requests.isEmpty());
}

void SettingsPagesTest::reverseLookupChoice()
{
    WindowFixture fixture;
    // Germany gets two plug-ins, Austria only a _Comment entry, which later yields an empty
    // plug-in list, and USA one. The Options values choose Germany with lookup switched on.
    for (const QStringList& setting : QList<QStringList>{{"ReversePlugins\\Germany", "De.Options", "Mit Optionen"},
                                                         {"ReversePlugins\\Germany", "De.Broken", "Kaputt"},
                                                         {"ReversePlugins\\Austria", "_Comment", "none yet"},
                                                         {"ReversePlugins\\USA", "Us.Plain", "Plain"},
                                                         {"Options", "ReverseCountry", "Germany"},
                                                         {"Options", "ReverseLookup", "1"}})
        SaveUserSetting(setting.at(0), setting.at(1), setting.at(2));
    fixture.form.setPluginFactories(
        {.createReversePlugin = [](const QString& progId) -> sdk::PluginResult<std::unique_ptr<sdk::IKestrinReversePlugin>> {
            // De.Options has options, De.Broken fails hasOptions and every other progId has none.
            // progIds starting with "Us" report country code 1, all others 49.
            const int options = progId == "De.Options" ? 1 : progId == "De.Broken" ? -1 : 0;
            return std::unique_ptr<sdk::IKestrinReversePlugin>(
                std::make_unique<FakeReversePlugin>(progId.startsWith("Us") ? 1 : 49, options));
        }});
    fixture.form.Form_Load();
    QVERIFY(fixture.form.bLoaded());
    // Boxes from Form_Load are dropped, so the count below belongs to the plug-in switch.
    fixture.env.boxes().requests.clear();
    MainOptions& options = fixture.options();
    auto* optionsButton = fixture.control<QToolButton>("btnReversePluginSettings");
    // Finds a country's row by its shown text, or -1 when there is none.
    const auto countryRow = [&](const QString& name) {
        for (int row = 0; row < options.cmbReverseCountry.count(); ++row) {
            if (options.cmbReverseCountry.text(row) == name)
                return row;
        }
        return -1;
    };

    // After Form_Load the first German plug-in is chosen, and because it has options the button is
    // shown.
    QCOMPARE(options.cmbReversePlugin.currentProgId(), QString("De.Options"));
    QVERIFY(!optionsButton->isHidden());

    // A plug-in failing in hasOptions is named; the button keeps its state.
    options.cmbReversePlugin.setCurrentIndex(1);
    QCOMPARE(fixture.env.boxes().requests.size(), 1);
    QVERIFY(fixture.env.boxes().texts().constFirst().contains("Unable to load Plugin Kaputt"));
    // The box names the plug-in by its stored description, not by its progId.
    QVERIFY(!optionsButton->isHidden());

    // Another country's plug-in brings its country code; one without plug-ins keeps it.
    options.cmbReverseCountry.setCurrentIndex(countryRow("USA"));
    // Choosing USA loads Us.Plain, whose country code 1 is written to txtCountryCode and whose
    // lack of options hides the button. Austria then empties the plug-in list but leaves the code
    // at 1.
    QCOMPARE(options.txtCountryCode.value(), QString("1"));
    QVERIFY(optionsButton->isHidden());
    options.cmbReverseCountry.setCurrentIndex(countryRow("Austria"));
    QCOMPARE(options.cmbReversePlugin.count(), 0);
    QCOMPARE(options.txtCountryCode.value(), QString("1"));

    // Switched off: the choice is locked, its contents kept.
    fixture.control<QCheckBox>("cbReverseLookup")->click();
    QVERIFY(!fixture.control<QComboBox>("cmbReverseCountry")->isEnabled());
    QVERIFY(!fixture.control<QComboBox>("cmbReversePlugin")->isEnabled());
    QVERIFY(!optionsButton->isEnabled());
    // Three countries remain, one for each ReversePlugins section stored above.
    QCOMPARE(options.cmbReverseCountry.count(), 3);
}

QTEST_MAIN(SettingsPagesTest)
#include "tst_settingspages.moc"
