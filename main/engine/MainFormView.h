#pragma once

#include <QString>

class QWidget;

namespace kestrin {

// What the main window's load and settings writer ask of the window itself. The engine runs
// without one (tests, and before a window exists); every member acts on the window only.
class MainFormView {
public:
    virtual ~MainFormView() = default;

    // Digits-only editing for txtAutoHideSeconds and txtCountryCode.
    virtual void setDigitsOnlyBoxes() = 0;
    // The Tahoma font on the window and its controls, then the translated texts.
    virtual void applyFontAndTranslate() = 0;
    // Checks the language menu entry of the column in use (exact case).
    virtual void checkLanguageMenu(const QString& languageColumn) = 0;
    virtual void showExportTextsMenu(bool visible) = 0;
    virtual void showSetCallDBMenu(bool visible) = 0;
    virtual void checkIgnoreOutlookMenu(bool checked) = 0;
    virtual void minimize() = 0;
    // Takes the window off the screen (hide on start, the hide command); nothing by default.
    virtual void hideWindow() {}
    // Column captions of the client and MSN grids through the translation.
    virtual void translateGridCaptions() = 0;
    // Every settings page on the place and size of the first, all borderless.
    virtual void arrangeSettingsPages() = 0;
    virtual void ShowTabPage(int tab) = 0;
    virtual void setSizeTwips(int width, int height) = 0;
    // The saved place and state of section MainForm, without the size.
    virtual void restorePlacement() = 0;
    virtual void showWindow() = 0;
    // The place, size, state and visibility into section MainForm.
    virtual void savePlacement() = 0;
    // The window goes away for good: the program is ending.
    virtual void unload() = 0;

    // Controls that show, hide or size others after their value was set.
    virtual void cmbDataConnection_Click() = 0;
    virtual void cbReverseLookup_Click() = 0;
    virtual void cbPopup_Click() = 0;
    virtual void cbKestServer_Click() = 0;

    // The plug-in lists' buttons and the owner of plug-ins' dialogs; nothing until the window
    // has them. btnEditConnPluginSettings and btnConnectionPluginInfo together:
    virtual void enableConnectionPluginButtons(bool /*enabled*/) {}
    // The notification list's selection handling: its two buttons for the selected entry.
    virtual void lstNotificationPlugins_Click() {}
    virtual QWidget* ownerWindow() { return nullptr; }
    // The Server page shown with the focus in txtPassword2.
    virtual void focusPasswordRepeat() {}
    // The hourglass mouse pointer while the program works.
    virtual void setBusy(bool /*busy*/) {}
    // Refills the MSN grid from the store.
    virtual void RefreshMSNGrid() {}
    // Creates the tray icon once (true) or removes it (false).
    virtual void ShowHideTrayIcon(bool /*show*/) {}
    // The tray icon is on screen; without one the close box only minimises the window.
    virtual bool trayIconVisible() const { return false; }
    // Lets the user edit a connection text; gives it back unchanged when cancelled.
    virtual QString editConnectionString(const QString& connectionText) { return connectionText; }
};

} // namespace kestrin
