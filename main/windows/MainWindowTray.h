#pragma once

#include "TrayBackend.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace kestrin {

class MainForm;
class frmSysTray;

// The commands of the tray menu that belong to the main window. An empty one leaves its entry
// greyed out.
struct TrayCommands {
    std::function<void()> showMainWindow;
    std::function<void()> showCallHistory;
    std::function<void()> startCall;
    std::function<void()> showAbout;
};

// The main window's tray icon and its menu mnuTray: icon and tooltip follow the monitoring
// state, a click runs the command chosen in TrayIconAction, which is also the menu's bold entry.
class MainWindowTray : public QObject {
    Q_OBJECT
public:
    using BackendFactory = std::function<std::unique_ptr<TrayBackend>()>;

    MainWindowTray(MainForm& form, QWidget& window, TrayCommands commands);
    ~MainWindowTray() override;

    // How the icon reaches the desktop; QSystemTrayIcon by default.
    void setBackendFactory(BackendFactory factory) { m_createBackend = std::move(factory); }

    // Creates the icon once (true) or removes it (false); true also brings tooltip and icon in
    // line with the monitoring state.
    void ShowHideTrayIcon(bool blnShow);
    // The icon exists and a tray host shows it.
    bool trayIconVisible() const;
    void setToolTip(const QString& text);
    // The entries that work only while monitoring runs.
    void RefreshShowStatus(bool active);

    frmSysTray* sysTray() const { return m_frmSysTray.get(); }
    QMenu* mnuTray() const { return m_mnuTray; }

private:
    void createMenu();
    // Shows text() as tooltip now and again after a language switch.
    void showToolTip(const std::function<QString()>& text);
    QAction* addCommand(const QString& name, const QString& caption, const std::function<void()>& command);
    void m_frmSysTray_SysTrayDoubleClick();
    void mnuTray_aboutToShow();
    static bool opensCallHistory();

    MainForm& m_form;
    TrayCommands m_commands;
    BackendFactory m_createBackend;
    std::unique_ptr<frmSysTray> m_frmSysTray;
    QMenu* m_mnuTray;
    QAction* m_mnuTrayShow = nullptr;
    QAction* m_mnuCallHistTray = nullptr;
    QAction* m_mnuTrayStartCall = nullptr;
    QIcon m_imgTrayIconOn;
    QIcon m_imgTrayIconOff;
};

} // namespace kestrin
