#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;

namespace Ui {
class frmOutlookConnection;
}

namespace kestrin {

// "Configure Outlook connection": the contacts folder of the mail client's store, new contacts
// for unknown callers, opening contacts, the number buffer and the call journal; all of it in
// section "Outlook".
class frmOutlookConnection : public QDialog {
    Q_OBJECT
public:
    // restartBuffer: rebuilds the number buffer at its next tick (the engine's timer).
    frmOutlookConnection(std::function<void()> restartBuffer, QWidget* owner);
    ~frmOutlookConnection() override;

    // Shows the dialog modally; true after a save.
    bool SetConnection();

private:
    void load();
    void applyDependencies();
    void btnTest_Click();
    void btnSave_Click();

    std::unique_ptr<Ui::frmOutlookConnection> m_ui;
    std::function<void()> m_restartBuffer;
};

} // namespace kestrin
