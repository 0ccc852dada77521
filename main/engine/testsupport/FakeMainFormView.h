#pragma once

#include "main/engine/MainFormView.h"

#include <functional>

namespace kestrin::testing {

// A window that does nothing the engine asks of it; the focus request goes to the test's hook
// when it set one.
class FakeMainFormView : public MainFormView {
public:
    std::function<void()> onPasswordFocus;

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
};

} // namespace kestrin::testing
