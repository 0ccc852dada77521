#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ConnectionPage;
}

namespace kestrin {

class MainForm;
class PluginListButtons;

// The page "Connection": the telephone lines and the connection plug-ins.
class ConnectionPage : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionPage(MainForm& form, QWidget* parent = nullptr);
    ~ConnectionPage() override;

    PluginListButtons& pluginButtons() { return *m_pluginButtons; }
    // Locked while monitoring runs; btnEditDevice also needs a line to edit.
    void lockForMonitoring(bool active);

private:
    void btnEditDevice_Click();
    void enableEditDevice();

    MainForm& m_form;
    std::unique_ptr<Ui::ConnectionPage> m_ui;
    PluginListButtons* m_pluginButtons;
};

} // namespace kestrin
