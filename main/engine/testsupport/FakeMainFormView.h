#pragma once

#include "main/engine/MainFormView.h"

#include <functional>

namespace kestrin::testing {

// A window that does nothing the engine asks of it; the focus request, the tray icon and the
// connection text's editor go to the test's hooks when it set them. The tray icon is on screen
// when the test says so.
class FakeMainFormView : public MainFormView {
public:
    std::function<void()> onPasswordFocus;
    std::function<void(bool show)> onShowHideTrayIcon;
    std::function<QString(const QString& connectionText)> onEditConnectionString;
    bool trayIcon = false;

    void setDigitsOnlyBoxes() override {}
    void applyFontAndTranslate() override {}
    void checkLanguageMenu(const QString&) override {}
    void showExportTextsMenu(bool) override {}
    void showSetCallDBMenu(bool) override {}
    void checkIgnoreOutlookMenu(bool) override {}
    void minimize() override {}
    void translateGridCaptions() override {}
    void arrangeSettingsPages() override {}
    void ShowTabPage(int) override {}
    void setSizeTwips(int, int) override {}
    void restorePlacement() override {}
    void showWindow() override {}
    void savePlacement() override {}
    void unload() override {}
    void cmbDataConnection_Click() override {}
    void cbReverseLookup_Click() override {}
    void cbPopup_Click() override {}
    void cbKestServer_Click() override {}
    void focusPasswordRepeat() override
    {
        if (onPasswordFocus)
            onPasswordFocus();
    }
    void ShowHideTrayIcon(bool show) override
    {
        if (onShowHideTrayIcon)
            onShowHideTrayIcon(show);
    }
    bool trayIconVisible() const override { return trayIcon; }
    QString editConnectionString(const QString& connectionText) override
    {
        return onEditConnectionString ? onEditConnectionString(connectionText) : connectionText;
    }
};

} // namespace kestrin::testing
