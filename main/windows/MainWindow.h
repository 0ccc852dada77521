#pragma once

#include "main/engine/MainFormView.h"
#include "main/windows/SettingsBackup.h"

#include <QMainWindow>
#include <QPointer>

#include <optional>

class QAbstractItemModel;
class QAction;
class QLabel;
class QPushButton;
class QTabWidget;

namespace kestrin {

class MainForm;
class MainWindowTray;
class ConnectionPage;
class GeneralPage;
class ContactsPage;
class MsnPage;
class NotificationPage;
class ServerPage;
class LanguageMenu;
class frmAbout;
class frmSimulateCall;

// The main window: its settings tabs over the engine's state.
class MainWindow : public QMainWindow, public MainFormView {
    Q_OBJECT
public:
    explicit MainWindow(MainForm& form, QWidget* parent = nullptr);
    ~MainWindow() override;

    void setDigitsOnlyBoxes() override;
    void applyFontAndTranslate() override;
    void checkLanguageMenu(const QString& languageColumn) override;
    void showExportTextsMenu(bool visible) override;
    void showSetCallDBMenu(bool visible) override;
    void checkIgnoreOutlookMenu(bool checked) override;
    void minimize() override;
    // Hidden while a tray icon can bring it back, else minimised; decided at each hide.
    void hideWindow() override;
    void translateGridCaptions() override;
    void arrangeSettingsPages() override;
    void ShowTabPage(int tab) override;
    void setSizeTwips(int width, int height) override;
    void restorePlacement() override;
    void showWindow() override;
    void savePlacement() override;
    void unload() override;

    void cmbDataConnection_Click() override;
    void cbReverseLookup_Click() override;
    void cbPopup_Click() override;
    void cbKestServer_Click() override;
    void enableConnectionPluginButtons(bool enabled) override;
    void lstNotificationPlugins_Click() override;
    QWidget* ownerWindow() override { return this; }
    void focusPasswordRepeat() override;
    void setBusy(bool busy) override;
    void RefreshMSNGrid() override;
    void ShowHideTrayIcon(bool show) override;
    bool trayIconVisible() const override;
    // The connection builder over this window; it edits the real text of a masked one.
    QString editConnectionString(const QString& connectionText) override;

    // The controls that follow the monitoring state: status line, start button, the settings
    // locked while monitoring runs, "Start call" and "Simulate call" only while it runs.
    void RefreshShowStatus();
    void showStatus(bool active, bool reconnectPending);
    // The caller-ID server's clients in grdClients.
    void showClientList(QAbstractItemModel* clients);
    MsnPage& msnPage();
    // Builds the settings pages not shown yet, for a walk over every control (the text export).
    void buildAllPages();
    // "&Latest calls" (also the tray's command when its action opens the call history).
    void mnuCallHist_Click();
    // "&About" (also the tray's): shows the about box modeless unless it is visible already.
    void mnuAbout_Click();
    // "&Backup settings"; its save dialog can be replaced.
    SettingsBackup& settingsBackup() { return m_settingsBackup; }
    // "&Options" of the tray menu: a hidden or minimised window comes back.
    void mnuTrayShow_Click();
    MainWindowTray& tray() { return *m_tray; }

protected:
    // The close box: the program goes on running.
    void closeEvent(QCloseEvent* event) override;
    // Clicks on the download links.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMenus();
    void createTray();
    void mnuSimulate_Click();
    void createPages();
    QWidget* createStatusRow();
    // The pages behind the first tab are built when their tab is first shown or the window
    // first needs them: a window that stays on its first page never holds them.
    void buildPage(int index);
    ConnectionPage& connectionPage();
    ContactsPage& contactsPage();
    NotificationPage& notificationPage();
    ServerPage& serverPage();
    // Puts a page built late into its tab's holder, in the font and language the window has.
    void placePage(QWidget* page, int index);

    MainForm& m_form;
    QTabWidget* m_tabs;
    GeneralPage* m_generalPage = nullptr;
    ConnectionPage* m_connectionPage = nullptr;
    ContactsPage* m_contactsPage = nullptr;
    NotificationPage* m_notificationPage = nullptr;
    ServerPage* m_serverPage = nullptr;
    MsnPage* m_msnPage = nullptr;
    QPushButton* m_btnStartStop = nullptr;
    QLabel* m_imgState = nullptr;
    QLabel* m_lblStatus = nullptr;
    QAction* m_mnuIgnoreOutlook = nullptr;
    QAction* m_mnuSetCallDB = nullptr;
    bool m_busy = false;
    QAction* m_mnuSimulate = nullptr;
    MainWindowTray* m_tray = nullptr;
    QAction* m_mnuStartCall = nullptr;
    QPointer<frmSimulateCall> m_simulateCall;
    QPointer<frmAbout> m_about;
    SettingsBackup m_settingsBackup;
    LanguageMenu* m_languageMenu = nullptr;
    // What the engine set before a page was built, given to it when it is.
    bool m_monitoringActive = false;
    bool m_digitsOnlyBoxes = false;
    bool m_translated = false;
    bool m_msnGridLoaded = false;
    bool m_notificationListClicked = false;
    std::optional<bool> m_connectionPluginButtonsEnabled;
    QAbstractItemModel* m_clients = nullptr;
};

} // namespace kestrin
