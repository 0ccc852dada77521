#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class GeneralPage;
}

namespace kestrin {

class MainOptions;

// The page "General": start options, tray action, incoming and outgoing calls.
class GeneralPage : public QWidget {
    Q_OBJECT
public:
    explicit GeneralPage(MainOptions& options, QWidget* parent = nullptr);
    ~GeneralPage() override;

    // The accepted numbers and the country code are locked while monitoring runs.
    void lockForMonitoring(bool active);

private:
    std::unique_ptr<Ui::GeneralPage> m_ui;
};

} // namespace kestrin
