#include "MainWindow.h"

#include "CallHistoryLauncher.h"
#include "LogPage.h"
#include "MainWindowTray.h"
#include "frmStartCall.h"
#include "frmAbout.h"
#include "frmSimulateCall.h"

#include "common/Component.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/Twips.h"
#include "common/gui/WindowFunctions.h"
#include "common/gui/WindowPlacement.h"
#include "main/engine/MainForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QMenuBar>
#include <QTabWidget>

namespace kestrin {

namespace {
const QString PlacementSection = QStringLiteral("MainForm");
}

MainWindow::MainWindow(MainForm& form, QWidget* parent)
    : QMainWindow(parent)
    , m_form(form)
    , m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(component().title);
    m_tabs->setObjectName(QStringLiteral("tabSettings"));
    auto* logPage = new LogPage(form.mainLog(), m_tabs);
    m_tabs->addTab(logPage, translated(QStringLiteral("Log")));
    setCentralWidget(m_tabs);

    // The log page's switch edits the options' copy, which the settings writer stores.
    CheckOption& logSwitch = form.options().cbTapiLog;
    if (auto* cbTapiLog = logPage->findChild<QCheckBox*>(QStringLiteral("cbTapiLog"))) {
        connect(cbTapiLog, &QCheckBox::clicked, &logSwitch, &CheckOption::setValue);
        connect(&logSwitch, &CheckOption::changed, cbTapiLog, &QCheckBox::setChecked);
    }

    createMenus();
    createTray();
    form.seams().RefreshShowStatus = [window = QPointer<MainWindow>(this)] {
        if (window)
            window->RefreshShowStatus();
    };
    RefreshShowStatus();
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

    QMenu* mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    QAction* mnuAbout = mnuHelp->addAction(QStringLiteral("&About"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    connect(mnuAbout, &QAction::triggered, this, &MainWindow::mnuAbout_Click);
}

void MainWindow::mnuAbout_Click()
{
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

    const QPointer<MainWindow> window(this);
    m_form.parts().ShowHideTrayIcon = [window](bool show) {
        if (window)
            window->tray().ShowHideTrayIcon(show);
    };
    m_form.parts().trayIconVisible = [window] { return window && window->tray().trayIconVisible(); };
    m_form.incomingSeams().setTrayToolTip = [window](const QString& text) {
        if (window)
            window->tray().setToolTip(text);
    };
}

void MainWindow::RefreshShowStatus()
{
    m_tray->RefreshShowStatus(m_form.monitoring().Active());
    m_mnuSimulate->setEnabled(m_form.monitoring().Active());
    m_mnuStartCall->setEnabled(m_form.monitoring().Active());
}

void MainWindow::mnuCallHist_Click()
{
    CallHistoryLauncher::of(m_form).ShowCallHistory();
}

void MainWindow::mnuTrayShow_Click()
{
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

// The settings pages with their boxes, menus, grids and dependent controls come with the
// window's full layout; until then these steps have nothing to act on.
void MainWindow::setDigitsOnlyBoxes() {}
void MainWindow::checkLanguageMenu(const QString&) {}
void MainWindow::showExportTextsMenu(bool) {}
void MainWindow::showSetCallDBMenu(bool) {}
void MainWindow::checkIgnoreOutlookMenu(bool) {}
void MainWindow::translateGridCaptions() {}
void MainWindow::arrangeSettingsPages() {}
void MainWindow::cmbDataConnection_Click() {}
void MainWindow::cbReverseLookup_Click() {}
void MainWindow::cbPopup_Click() {}
void MainWindow::cbKestServer_Click() {}

void MainWindow::applyFontAndTranslate()
{
    SetTahomaFont(this);
    TranslateForm(*this);
}

void MainWindow::minimize()
{
    setWindowState(windowState() | Qt::WindowMinimized);
}

void MainWindow::hideWindow()
{
    if (m_form.trayIconVisible()) {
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
    m_tabs->setCurrentIndex(qBound(0, tab - 1, m_tabs->count() - 1));
}

void MainWindow::setSizeTwips(int width, int height)
{
    resize(twipsToPixelsX(width), twipsToPixelsY(height));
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
    if (!m_form.Form_QueryUnload(MainForm::vbFormControlMenu)) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    hideWindow();
}

} // namespace kestrin
