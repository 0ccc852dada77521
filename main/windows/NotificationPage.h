#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class NotificationPage;
}

namespace kestrin {

class MainForm;
class PluginListButtons;

// The page "Notification": the notification window's options and the notification plug-ins.
class NotificationPage : public QWidget {
    Q_OBJECT
public:
    explicit NotificationPage(MainForm& form, QWidget* parent = nullptr);
    ~NotificationPage() override;

    PluginListButtons& pluginButtons() { return *m_pluginButtons; }

private:
    // The notification options show only while notifications are shown.
    void cbPopup_Click();

    MainForm& m_form;
    std::unique_ptr<Ui::NotificationPage> m_ui;
    PluginListButtons* m_pluginButtons;
};

} // namespace kestrin
