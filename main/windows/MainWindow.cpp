#include "MainWindow.h"

#include "CallHistoryLauncher.h"
#include "LogPage.h"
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
    QAction* mnuExit = mnuFile->addAction(QStringLiteral("&Exit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    connect(mnuExit, &QAction::triggered, this, [this] { m_form.mnuExit_Click(); });

    QMenu* mnuCalls = menuBar()->addMenu(QStringLiteral("&Calls"));
    mnuCalls->setObjectName(QStringLiteral("mnuCalls"));
    QAction* mnuCallHist = mnuCalls->addAction(QStringLiteral("&Latest calls"));
    mnuCallHist->setObjectName(QStringLiteral("mnuCallHist"));
    connect(mnuCallHist, &QAction::triggered, this, &MainWindow::mnuCallHist_Click);
    m_mnuSimulate = mnuCalls->addAction(QStringLiteral("&Simulate call"));
    m_mnuSimulate->setObjectName(QStringLiteral("mnuSimulate"));
    connect(m_mnuSimulate, &QAction::triggered, this, &MainWindow::mnuSimulate_Click);
}

void MainWindow::RefreshShowStatus()
{
    m_mnuSimulate->setEnabled(m_form.monitoring().Active());
}

void MainWindow::mnuCallHist_Click()
{
    CallHistoryLauncher::of(m_form).ShowCallHistory();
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
    // A hidden window comes back only through the tray icon.
    if (m_form.trayIconVisible())
        hide();
    else
        minimize();
}

} // namespace kestrin
