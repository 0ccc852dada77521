/*
 * Builds the main settings window. The General and Log tabs exist from the start. The Connection,
 * Contacts, Notification, Server and MSNs pages are built into empty holders the first time their
 * tab becomes current or an accessor asks for them. Settings that arrive before a page exists are
 * kept in members and replayed when the page is built: the monitoring lock, plug-in button state,
 * client list, grid refresh, list click, translation and digits-only boxes. The form drives the
 * window through status and menu calls, and menus and tray forward commands back to it.
 */
#include "MainWindow.h"

#include "CallHistoryLauncher.h"
#include "ConnectionPage.h"
#include "ConnectionStringDialog.h"
#include "ContactsPage.h"
#include "GeneralPage.h"
#include "MsnPage.h"
#include "NotificationPage.h"
#include "PluginListButtons.h"
#include "ServerPage.h"
#include "LanguageMenu.h"
#include "LogPage.h"
#include "MainWindowTray.h"
#include "frmStartCall.h"
#include "common/gui/frmAbout.h"
#include "frmSimulateCall.h"

#include "common/Component.h"
#include "common/Paths.h"
#include "common/Shell.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/Twips.h"
#include "common/gui/WindowFunctions.h"
#include "common/gui/WindowPlacement.h"
#include "main/engine/MainForm.h"
#include "platform/database/ConnectionString.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kestrin {

namespace {
const QString PlacementSection = QStringLiteral("MainForm");
const QString AddonsPath = QStringLiteral("/addons");
// Tab indexes of the settings pages (ShowTabPage counts from 1).
enum SettingsTab { GeneralTab, ConnectionTab, ContactsTab, NotificationTab, ServerTab, MsnTab };

QString makerPage(const QString& path)
{
    return QStringLiteral("https://") + QLatin1String(MakerSiteHost) + path;
}

// The control a Tab keystroke reaches first on page. A page built late has its controls
// elsewhere in the window's chain than itself, so the whole chain is searched.
QWidget* firstControlOf(QWidget* page)
{
    // The walk stops when it returns to page or meets a null link. Only enabled descendants that
    // take Tab focus and are visible relative to page qualify, so hidden controls are skipped.
    for (QWidget* next = page->nextInFocusChain(); next && next != page; next = next->nextInFocusChain()) {
        if (page->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled()
            && next->isVisibleTo(page))
            return next;
    }
    return nullptr;
}

// A page built after the window joined its chain at the end; its controls move to the holder's
// place, so that Tab reaches them in the order they had when every page was built at once.
void chainAtHolder(QWidget& holder, QWidget& page)
{
    // Steps back from the holder past widgets without focus, stopping at the window itself. The
    // page's controls are then chained after the last focusable widget before the holder.
    QWidget* previous = holder.previousInFocusChain();
    while (previous != holder.window() && previous->focusPolicy() == Qt::NoFocus)
        previous = previous->previousInFocusChain();
    QList<QWidget*> controls;
    // Collects the page's focusable descendants in their current chain order. The loop ends at the
    // first widget outside page.
    for (QWidget* next = page.nextInFocusChain(); next != &page && page.isAncestorOf(next);
         next = next->nextInFocusChain()) {
        if (next->focusPolicy() != Qt::NoFocus)
            controls.append(next);
    }
    for (QWidget* control : std::as_const(controls)) {
        // Each call links control right after previous. For controls A and B after widget P, this
        // gives P, A, B.
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

// The boxes that take digits only, where the page holds them.
void setDigitsOnlyIn(QWidget& page)
{
    // A box the page lacks is skipped. The same call therefore works on one page and on the whole
    // tab widget, since findChild searches all descendants.
    for (const char* name : {"txtAutoHideSeconds", "txtCountryCode"}) {
        if (auto* box = page.findChild<QLineEdit*>(QLatin1String(name)))
            SetNumbersOnly(box);
    }
}
} // namespace

MainWindow::MainWindow(MainForm& form, QWidget* parent)
    : QMainWindow(parent)
    , m_form(form)
    , m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(component().title);
    // A fixed single border: no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    m_tabs->setObjectName(QStringLiteral("TabStrip1"));
    // The window has a fixed width: long captions (a translation) are shortened, so that every
    // tab stays in view rather than behind scroll buttons.
    m_tabs->setElideMode(Qt::ElideRight);
    // The settings pages take indexes 0 to 5 and Log gets index 6. Log is outside SettingsTab, so
    // buildPage ignores it.
    createPages();
    auto* logPage = new LogPage(form.mainLog(), m_tabs);
    m_tabs->addTab(logPage, QStringLiteral("Log"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(createStatusRow());
    setCentralWidget(central);

    // The log page's switch edits the options' copy, which the settings writer stores.
    CheckOption& logSwitch = form.options().cbTapiLog;
    // The two connections keep the option and the box in step both ways. setChecked does not emit
    // clicked, so they do not loop. Without the box, the option stays unlinked.
    if (auto* cbTapiLog = logPage->findChild<QCheckBox*>(QStringLiteral("cbTapiLog"))) {
        connect(cbTapiLog, &QCheckBox::clicked, &logSwitch, &CheckOption::setValue);
        connect(&logSwitch, &CheckOption::changed, cbTapiLog, &QCheckBox::setChecked);
    }

    // The order matters. The tray's startCall triggers m_mnuStartCall, and showStatus uses m_tray
    // and both call actions. So RefreshShowStatus must come after the menus and the tray.
    createMenus();
    createTray();
    connect(&form, &MainForm::statusChanged, this, &MainWindow::showStatus);
    RefreshShowStatus();
}

MainWindow::~MainWindow()
{
    // Restores the override cursor if it is still pushed, keeping push and restore balanced.
    setBusy(false);
}

void MainWindow::createPages()
{
    auto addPage = [this](QWidget* page, const QString& caption, const QString& toolTip) {
        const int index = m_tabs->addTab(page, caption);
        m_tabs->setTabToolTip(index, toolTip);
    };
    m_generalPage = new GeneralPage(m_form.options(), m_tabs);
    addPage(m_generalPage, QStringLiteral("General"),
            QStringLiteral("Set any general options on this page"));
    // The other pages go into these holders once built.
    auto addHolder = [&](const QString& caption, const QString& toolTip) {
        auto* holder = new QWidget(m_tabs);
        (new QVBoxLayout(holder))->setContentsMargins(0, 0, 0, 0);
        addPage(holder, caption, toolTip);
    };
    addHolder(QStringLiteral("Connection"), QStringLiteral("Connect to any local Tapi device or other plugin"));
    addHolder(QStringLiteral("Contacts"), QString());
    addHolder(QStringLiteral("Notification"), QStringLiteral("How to show the incoming calls"));
    addHolder(QStringLiteral("Server"), QStringLiteral("Serve for other clients"));
    addHolder(QStringLiteral("MSNs"), QString());
    // A tab becoming current builds its page. A click also goes through ShowTabPage, which moves
    // focus into the page.
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::buildPage);
    // -1 when the click hit no tab.
    connect(m_tabs, &QTabWidget::tabBarClicked, this, [this](int index) {
        if (index >= 0)
            ShowTabPage(index + 1);
    });
}

void MainWindow::buildPage(int index)
{
    // General and Log are built with the window. The default branch covers them and any other
    // index.
    switch (index) {
    case ConnectionTab:
        connectionPage();
        break;
    case ContactsTab:
        contactsPage();
        break;
    case NotificationTab:
        notificationPage();
        break;
    case ServerTab:
        serverPage();
        break;
    case MsnTab:
        msnPage();
        break;
    default:
        break;
    }
}

void MainWindow::buildAllPages()
{
    // Goes through the same accessors, so pages already built are left as they are.
    for (int index = 0; index < m_tabs->count(); ++index)
        buildPage(index);
}

void MainWindow::placePage(QWidget* page, int index)
{
    QWidget* holder = m_tabs->widget(index);
    holder->layout()->addWidget(page);
    // The Tab order is fixed before the page is shown, so focus at show follows the rebuilt chain.
    chainAtHolder(*holder, *page);
    // At once, not from the event loop: the page showing it now hands focus to its first control.
    page->show();
    // These flags record calls made earlier on the whole window. A page built later gets the same
    // font, translation and digit filter.
    if (m_translated) {
        SetTahomaFont(page);
        TranslateForm(*page);
    }
    if (m_digitsOnlyBoxes)
        setDigitsOnlyIn(*page);
    // Labels with these names, where present, open the add-ons page through eventFilter.
    for (const char* name : {"Label1", "Label17", "Label18"}) {
        if (auto* link = page->findChild<QLabel*>(QLatin1String(name)))
            link->installEventFilter(this);
    }
}

ConnectionPage& MainWindow::connectionPage()
{
    if (!m_connectionPage) {
        // The page is a child of its holder. It then takes the last monitoring state. Its plug-in
        // buttons are set only when enableConnectionPluginButtons was called after the last
        // showStatus.
        m_connectionPage = new ConnectionPage(m_form, m_tabs->widget(ConnectionTab));
        placePage(m_connectionPage, ConnectionTab);
        m_connectionPage->lockForMonitoring(m_monitoringActive);
        if (m_connectionPluginButtonsEnabled)
            m_connectionPage->pluginButtons().setEnabled(*m_connectionPluginButtonsEnabled);
    }
    return *m_connectionPage;
}

ContactsPage& MainWindow::contactsPage()
{
    if (!m_contactsPage) {
        m_contactsPage = new ContactsPage(m_form, m_tabs->widget(ContactsTab));
        placePage(m_contactsPage, ContactsTab);
        m_contactsPage->lockForMonitoring(m_monitoringActive);
    }
    return *m_contactsPage;
}

NotificationPage& MainWindow::notificationPage()
{
    if (!m_notificationPage) {
        m_notificationPage = new NotificationPage(m_form, m_tabs->widget(NotificationTab));
        placePage(m_notificationPage, NotificationTab);
        if (m_notificationListClicked)
            m_notificationPage->pluginButtons().listClick();
    }
    return *m_notificationPage;
}

ServerPage& MainWindow::serverPage()
{
    if (!m_serverPage) {
        m_serverPage = new ServerPage(m_form.options(), m_tabs->widget(ServerTab));
        placePage(m_serverPage, ServerTab);
        m_serverPage->lockForMonitoring(m_monitoringActive);
        // m_clients stays null until showClientList has been called.
        if (m_clients)
            m_serverPage->showClients(m_clients);
    }
    return *m_serverPage;
}

MsnPage& MainWindow::msnPage()
{
    if (!m_msnPage) {
        m_msnPage = new MsnPage(m_form, m_tabs->widget(MsnTab));
        placePage(m_msnPage, MsnTab);
        if (m_msnGridLoaded)
            m_msnPage->RefreshMSNGrid();
    }
    return *m_msnPage;
}

QWidget* MainWindow::createStatusRow()
{
    auto* row = new QWidget(this);
    auto* btnHide = new QPushButton(QStringLiteral("&Hide"), row);
    btnHide->setObjectName(QStringLiteral("btnHide"));
    m_btnStartStop = new QPushButton(row);
    m_btnStartStop->setObjectName(QStringLiteral("btnStartStop"));
    m_imgState = new QLabel(row);
    m_imgState->setObjectName(QStringLiteral("imgState"));
    m_lblStatus = new QLabel(row);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_imgState);
    layout->addWidget(m_lblStatus, 1);
    layout->addWidget(m_btnStartStop);
    layout->addWidget(btnHide);
    connect(btnHide, &QPushButton::clicked, this, &MainWindow::hideWindow);
    connect(m_btnStartStop, &QPushButton::clicked, this, [this] { m_form.btnStartStop_Click(); });
    return row;
}

void MainWindow::RefreshMSNGrid()
{
    m_msnGridLoaded = true;
    if (m_msnPage)
        m_msnPage->RefreshMSNGrid();
}

void MainWindow::ShowHideTrayIcon(bool show)
{
    m_tray->ShowHideTrayIcon(show);
}

bool MainWindow::trayIconVisible() const
{
    return m_tray->trayIconVisible();
}

QString MainWindow::editConnectionString(const QString& connectionText)
{
    // The text comes masked; the builder edits the real one, so an unchanged text comes back
    // as it is.
    const QString current = m_form.gCallsConnection().ConnectionString();
    // If the user left the masked text as it came, the real string goes to the builder, password
    // included. Any edited text goes as typed.
    return BuildConnectionString(connectionText == maskConnectionPassword(current) ? current : connectionText, this);
}

void MainWindow::focusPasswordRepeat()
{
    // ServerTab is 4, so this shows tab 5. The current change has already built the page when
    // serverPage() is reached.
    ShowTabPage(ServerTab + 1);
    serverPage().focusPasswordRepeat();
}

void MainWindow::setBusy(bool busy)
{
    // Balanced: the hourglass is pushed once and taken away once, however often either is asked.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void MainWindow::createMenus()
{
    QMenu* mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    QAction* mnuHide = mnuFile->addAction(QStringLiteral("&Hide window"));
    mnuHide->setObjectName(QStringLiteral("mnuHide"));
    connect(mnuHide, &QAction::triggered, this, &MainWindow::hideWindow);
    QAction* mnuExit = mnuFile->addAction(QStringLiteral("&Exit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    connect(mnuExit, &QAction::triggered, this, [this] { m_form.mnuExit_Click(); });

    QMenu* mnuCalls = menuBar()->addMenu(QStringLiteral("&Calls"));
    mnuCalls->setObjectName(QStringLiteral("mnuCalls"));
    QAction* mnuCallHist = mnuCalls->addAction(QStringLiteral("&Latest calls"));
    mnuCallHist->setObjectName(QStringLiteral("mnuCallHist"));
    connect(mnuCallHist, &QAction::triggered, this, &MainWindow::mnuCallHist_Click);
    m_mnuStartCall = mnuCalls->addAction(QStringLiteral("&Start call"));
    m_mnuStartCall->setObjectName(QStringLiteral("mnuStartCall"));
    connect(m_mnuStartCall, &QAction::triggered, this, [this] { frmStartCall::StartCall(m_form, this, QString()); });
    m_mnuSimulate = mnuCalls->addAction(QStringLiteral("&Simulate call"));
    m_mnuSimulate->setObjectName(QStringLiteral("mnuSimulate"));
    connect(m_mnuSimulate, &QAction::triggered, this, &MainWindow::mnuSimulate_Click);

    QMenu* mnuOptions = menuBar()->addMenu(QStringLiteral("&Options"));
    mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
    QAction* mnuBackupSettings = mnuOptions->addAction(QStringLiteral("&Backup settings"));
    mnuBackupSettings->setObjectName(QStringLiteral("mnuBackupSettings"));
    connect(mnuBackupSettings, &QAction::triggered, this, [this] { m_settingsBackup.mnuBackupSettings_Click(this); });
    // LanguageMenu puts "&Language" before Backup settings and "Export texts" before Hide window.
    // Both menus need their entries first.
    m_languageMenu = new LanguageMenu(m_form, *this, *mnuFile, *mnuOptions);

    m_mnuIgnoreOutlook = mnuOptions->addAction(QStringLiteral("&Ignore Outlook®"));
    m_mnuIgnoreOutlook->setObjectName(QStringLiteral("mnuIgnoreOutlook"));
    m_mnuIgnoreOutlook->setCheckable(true);
    connect(m_mnuIgnoreOutlook, &QAction::triggered, this,
            [this] { m_mnuIgnoreOutlook->setChecked(m_form.mnuIgnoreOutlook_Click()); });
    QAction* mnuResetWarnings = mnuOptions->addAction(QStringLiteral("Reset warning messages"));
    mnuResetWarnings->setObjectName(QStringLiteral("mnuResetWarnings"));
    connect(mnuResetWarnings, &QAction::triggered, this, [this] { m_form.mnuResetWarnings_Click(); });
    m_mnuSetCallDB = mnuOptions->addAction(QStringLiteral("&Set call-Database"));
    m_mnuSetCallDB->setObjectName(QStringLiteral("mnuSetCallDB"));
    // Stays hidden until showSetCallDBMenu(true).
    m_mnuSetCallDB->setVisible(false);
    connect(m_mnuSetCallDB, &QAction::triggered, this, [this] { m_form.mnuSetCallDB_Click(); });

    QMenu* mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    QAction* mnuWebsite = mnuHelp->addAction(QStringLiteral("&Website"));
    mnuWebsite->setObjectName(QStringLiteral("mnuWebsite"));
    connect(mnuWebsite, &QAction::triggered, this, [] { OpenWebPage(makerPage(QStringLiteral("/"))); });
    mnuHelp->addSeparator();
    QAction* mnuAbout = mnuHelp->addAction(QStringLiteral("&About"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    connect(mnuAbout, &QAction::triggered, this, &MainWindow::mnuAbout_Click);
}

void MainWindow::mnuAbout_Click()
{
    // One About window is made on first use and kept. Later calls only show it again when it is
    // hidden.
    if (!m_about)
        m_about = new frmAbout(this);
    if (!m_about->isVisible())
        m_about->show();
}

void MainWindow::createTray()
{
    TrayCommands commands;
    commands.showMainWindow = [this] { mnuTrayShow_Click(); };
    commands.showCallHistory = [this] { mnuCallHist_Click(); };
    commands.startCall = [this] { m_mnuStartCall->trigger(); };
    commands.showAbout = [this] { mnuAbout_Click(); };
    m_tray = new MainWindowTray(m_form, *this, std::move(commands));
    // Queued: a ring's handling gives the call to the clients and the window before the tray.
    connect(
        &m_form.callEvents(), &CallEvents::trayToolTipChanged, this,
        [this](const QString& text) { tray().setToolTip(text); }, Qt::QueuedConnection);
}

void MainWindow::RefreshShowStatus()
{
    // Whether a reconnect is pending is read from the state of the reconnect timer.
    showStatus(m_form.monitoring().Active(), m_form.monitoring().tmrReconnect().isActive());
}

void MainWindow::showStatus(bool active, bool reconnectPending)
{
    m_lblStatus->setText(translated(active ? QStringLiteral("waiting for calls") : QStringLiteral("not listening")));
    // "&Stop" is offered while a reconnect is pending even though monitoring is not active. The
    // start/stop click goes to the form in both cases.
    m_btnStartStop->setText(
        translated(active || reconnectPending ? QStringLiteral("&Stop") : QStringLiteral("&Start")));
    m_imgState->setPixmap(QPixmap(InstallDir() + (active ? QStringLiteral("status_on.png") : QStringLiteral("status_off.png"))));
    m_monitoringActive = active;
    // The lock sets the connection page's plug-in buttons too: a later setting of theirs is
    // what a page built now must repeat.
    m_connectionPluginButtonsEnabled.reset();
    m_generalPage->lockForMonitoring(active);
    if (m_connectionPage)
        m_connectionPage->lockForMonitoring(active);
    if (m_contactsPage)
        m_contactsPage->lockForMonitoring(active);
    if (m_serverPage)
        m_serverPage->lockForMonitoring(active);
    // The tray and the call actions follow the same state. Simulate and Start call work only while
    // monitoring is active.
    m_tray->RefreshShowStatus(active);
    m_mnuSimulate->setEnabled(active);
    m_mnuStartCall->setEnabled(active);
}

void MainWindow::showClientList(QAbstractItemModel* clients)
{
    m_clients = clients;
    if (m_serverPage)
        m_serverPage->showClients(clients);
}

void MainWindow::mnuCallHist_Click()
{
    CallHistoryLauncher::of(m_form).ShowCallHistory();
}

void MainWindow::mnuTrayShow_Click()
{
    // Does nothing when the window is shown and not minimised. Otherwise it clears the minimised
    // flag, shows the window and activates it.
    if (!isHidden() && !isMinimized())
        return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    activateWindow();
}

void MainWindow::mnuSimulate_Click()
{
    if (!m_simulateCall)
        m_simulateCall = new frmSimulateCall(m_form.callSimulation(), this);
    m_simulateCall->ShowForm();
}

void MainWindow::setDigitsOnlyBoxes()
{
    // The flag covers pages built later. The call covers the General page and any page already
    // built under the tabs.
    m_digitsOnlyBoxes = true;
    setDigitsOnlyIn(*m_tabs);
}

void MainWindow::showSetCallDBMenu(bool visible)
{
    m_mnuSetCallDB->setVisible(visible);
}

void MainWindow::checkIgnoreOutlookMenu(bool checked)
{
    m_mnuIgnoreOutlook->setChecked(checked);
}

void MainWindow::translateGridCaptions()
{
    if (m_msnPage)
        m_msnPage->translateGridCaptions();
}

// The tab widget lays its pages out on one place itself.
void MainWindow::arrangeSettingsPages() {}

// The pages follow their options' signals.
void MainWindow::cmbDataConnection_Click() {}
void MainWindow::cbReverseLookup_Click() {}
void MainWindow::cbPopup_Click() {}
void MainWindow::cbKestServer_Click() {}

void MainWindow::enableConnectionPluginButtons(bool enabled)
{
    // Kept until the next showStatus clears it, so a connection page built in between repeats this
    // setting.
    m_connectionPluginButtonsEnabled = enabled;
    if (m_connectionPage)
        m_connectionPage->pluginButtons().setEnabled(enabled);
}

void MainWindow::lstNotificationPlugins_Click()
{
    m_notificationListClicked = true;
    if (m_notificationPage)
        m_notificationPage->pluginButtons().listClick();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // This filter is installed only on the labels placePage registers. A mouse release on any of
    // them opens the add-ons page, and the event is consumed.
    if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QLabel*>(watched)) {
        OpenWebPage(makerPage(AddonsPath));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::checkLanguageMenu(const QString& languageColumn)
{
    m_languageMenu->checkLanguageMenu(languageColumn);
}

void MainWindow::showExportTextsMenu(bool visible)
{
    m_languageMenu->showExportTextsMenu(visible);
}

void MainWindow::applyFontAndTranslate()
{
    // Set first, so pages built after this are translated in placePage.
    m_translated = true;
    SetTahomaFont(this);
    TranslateForm(*this);
}

void MainWindow::minimize()
{
    setWindowState(windowState() | Qt::WindowMinimized);
}

void MainWindow::hideWindow()
{
    // With a tray icon, the window can be hidden and brought back from the tray. Without one, it
    // is only minimised, or shown minimised when already hidden.
    if (trayIconVisible()) {
        hide();
        return;
    }
    // Without a tray icon a hidden window could not be brought back.
    if (isHidden())
        showMinimized();
    else
        minimize();
}

void MainWindow::ShowTabPage(int tab)
{
    // Tabs count from 1, and out-of-range numbers are clamped. For example, 0 gives the first tab
    // and 99 gives the last, Log.
    m_tabs->setCurrentIndex(qBound(0, tab - 1, m_tabs->count() - 1));
    // The current tab changes even while the tabs are not visible. Focus moves only when they are.
    if (!m_tabs->isVisible())
        return;
    QWidget* page = m_tabs->currentWidget();
    // The page takes focus first, so a page without a qualifying control still holds it.
    page->setFocus();
    if (QWidget* first = firstControlOf(page))
        first->setFocus(Qt::TabFocusReason);
}

void MainWindow::setSizeTwips(int width, int height)
{
    // Width and height are converted on their own axes. Fixing the size also keeps the user from
    // resizing the window.
    setFixedSize(twipsToPixelsX(width), twipsToPixelsY(height));
}

void MainWindow::restorePlacement()
{
    RestoreWindowPos(this, PlacementSection, false);
}

void MainWindow::showWindow()
{
    show();
}

void MainWindow::savePlacement()
{
    SaveWindowPos(this, PlacementSection);
}

void MainWindow::unload()
{
    hide();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The close goes through only when Form_QueryUnload returns false. Otherwise it is ignored and
    // the window hides or minimises instead.
    if (!m_form.Form_QueryUnload(MainForm::vbFormControlMenu)) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    hideWindow();
}

} // namespace kestrin
