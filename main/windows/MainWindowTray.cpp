/*
 * Builds the tray menu once, in the constructor, with entries that run the window's TrayCommands
 * and an exit entry that goes to MainForm; the icon itself (frmSysTray) exists only between
 * ShowHideTrayIcon(true) and ShowHideTrayIcon(false) and is made by the backend factory. Each
 * ShowHideTrayIcon(true) brings the icon's picture and tooltip in line with the monitoring state,
 * and the tooltip is applied again after a language switch. The TrayIconAction setting is read
 * afresh at each double click and each menu opening, so both follow a change to it at once.
 */
#include "MainWindowTray.h"

#include "FollowLanguage.h"
#include "frmSysTray.h"

#include "common/Component.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "main/engine/MainForm.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>

namespace kestrin {

namespace {

// A file that yields no sizes (absent or unreadable) gives way to the style's standard icon, so
// the tray never gets an empty picture.
QIcon installedIcon(const QString& fileName, QStyle::StandardPixmap fallback)
{
    QIcon icon(InstallDir() + fileName);
    return icon.availableSizes().isEmpty() ? QApplication::style()->standardIcon(fallback) : icon;
}

} // namespace

// Parented to the window, so Qt deletes the tray object with it; the menu hangs on the window as
// well.
MainWindowTray::MainWindowTray(MainForm& form, QWidget& window, TrayCommands commands)
    : QObject(&window)
    , m_form(form)
    , m_commands(std::move(commands))
    , m_createBackend([] { return std::make_unique<SystemTrayBackend>(); })
    , m_mnuTray(new QMenu(QStringLiteral("Tray"), &window))
    , m_imgTrayIconOn(installedIcon(QStringLiteral("trayicon_on.png"), QStyle::SP_DriveNetIcon))
    , m_imgTrayIconOff(installedIcon(QStringLiteral("trayicon_off.png"), QStyle::SP_ComputerIcon))
{
    createMenu();
    // Must follow createMenu, which sets m_mnuTrayStartCall; "Start call" starts greyed out until
    // monitoring is reported active.
    RefreshShowStatus(false);
}

MainWindowTray::~MainWindowTray() = default;

void MainWindowTray::createMenu()
{
    m_mnuTray->setObjectName(QStringLiteral("mnuTray"));
    m_mnuTrayShow = addCommand(QStringLiteral("mnuTrayShow"), QStringLiteral("&Options"), m_commands.showMainWindow);
    m_mnuCallHistTray =
        addCommand(QStringLiteral("mnuCallHistTray"), QStringLiteral("&Latest calls"), m_commands.showCallHistory);
    m_mnuTrayStartCall =
        addCommand(QStringLiteral("mnuTrayStartCall"), QStringLiteral("&Start call"), m_commands.startCall);
    m_mnuTray->addSeparator();
    // Kept for the menu's shape; there is no help to open.
    addCommand(QStringLiteral("mnuTrayHelp"), QStringLiteral("&Help"), {})->setVisible(false);
    addCommand(QStringLiteral("mnuTrayAbout"), QStringLiteral("&About"), m_commands.showAbout);
    m_mnuTray->addSeparator();
    addCommand(QStringLiteral("mnuTrayExit"), QStringLiteral("&Exit"), [this] { m_form.mnuTrayExit_Click(); });
    connect(m_mnuTray, &QMenu::aboutToShow, this, &MainWindowTray::mnuTray_aboutToShow);
}

// An empty command leaves the entry disabled and unconnected; a set one is connected with this as
// context, so the link ends with the tray object.
QAction* MainWindowTray::addCommand(const QString& name, const QString& caption, const std::function<void()>& command)
{
    QAction* action = m_mnuTray->addAction(caption);
    action->setObjectName(name);
    action->setEnabled(bool(command));
    if (command)
        connect(action, &QAction::triggered, this, command);
    return action;
}

// False destroys the icon; true creates it only the first time, and later calls only refresh
// tooltip and picture.
void MainWindowTray::ShowHideTrayIcon(bool blnShow)
{
    if (!blnShow) {
        m_frmSysTray.reset();
        return;
    }
    if (!m_frmSysTray) {
        // Starts with the "on" picture; the state-dependent one replaces it a few lines below.
        m_frmSysTray = std::make_unique<frmSysTray>(m_createBackend(), m_imgTrayIconOn);
        m_frmSysTray->setContextMenu(m_mnuTray);
        connect(m_frmSysTray.get(), &frmSysTray::SysTrayDoubleClick, this,
                &MainWindowTray::m_frmSysTray_SysTrayDoubleClick);
        if (!m_frmSysTray->hostAvailable())
            m_form.LogStr(translated(QStringLiteral("No system tray found: hiding the main window minimises it")));
    }
    // Read once here: the tooltip text re-translated after a language switch is that of this state
    // until the next ShowHideTrayIcon(true).
    const bool active = m_form.monitoring().Active();
    showToolTip([active] {
        return translated(active ? QStringLiteral("Kestrin - Waiting for calls") : QStringLiteral("Kestrin - idle"));
    });
    m_frmSysTray->setIconHandle(active ? m_imgTrayIconOn : m_imgTrayIconOff);
}

bool MainWindowTray::trayIconVisible() const
{
    // False both without an icon and when no tray host shows it.
    return m_frmSysTray && m_frmSysTray->hostAvailable();
}

void MainWindowTray::setToolTip(const QString& text)
{
    showToolTip([text] { return text; });
}

// The menu is a widget of the main window and so learns of a language switch.
void MainWindowTray::showToolTip(const std::function<QString()>& text)
{
    followLanguage(*m_mnuTray, QStringLiteral("toolTip"), [this, text] {
        if (m_frmSysTray)
            m_frmSysTray->setToolTip(text());
    });
}

void MainWindowTray::RefreshShowStatus(bool active)
{
    // Needs both a running monitor and a startCall command to be set.
    m_mnuTrayStartCall->setEnabled(active && m_commands.startCall);
}

bool MainWindowTray::opensCallHistory()
{
    // 0, also the value when the setting is absent, opens the main window; any other number, e.g.
    // 1, opens the call history.
    return userNumber(QStringLiteral("Options"), QStringLiteral("TrayIconAction"), 0) != 0;
}

void MainWindowTray::m_frmSysTray_SysTrayDoubleClick()
{
    // The commands trap and report their own errors.
    (opensCallHistory() ? m_mnuCallHistTray : m_mnuTrayShow)->trigger();
}

void MainWindowTray::mnuTray_aboutToShow()
{
    // Bolds the same entry a double click would run.
    m_mnuTray->setDefaultAction(opensCallHistory() ? m_mnuCallHistTray : m_mnuTrayShow);
}

} // namespace kestrin
