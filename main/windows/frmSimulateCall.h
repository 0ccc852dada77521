#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frmSimulateCall;
}

namespace kestrin {

class CallSimulation;
struct SimulatedCall;

// The simulation dialog: the user picks a device, the direction and two numbers and injects
// the call into the engine. It remembers its values in section Simulate when it unloads, and
// it unloads (deletes itself) when closed or once the engine took a call: create it with new.
class frmSimulateCall : public QDialog {
    Q_OBJECT
public:
    frmSimulateCall(CallSimulation& simulation, QWidget* owner);
    ~frmSimulateCall() override;

    // Shows the dialog modeless; nothing when it is visible already.
    void ShowForm();

    // Every way of closing the dialog ends here: the values are remembered, then it unloads.
    void done(int result) override;

private:
    void Form_Load();
    void cbIncoming_Click();
    void btnSimulate_Click();
    void Form_Unload();
    // The call the controls describe; throws Error when no device is selected.
    SimulatedCall requestedCall() const;

    std::unique_ptr<Ui::frmSimulateCall> m_ui;
    CallSimulation& m_simulation;
};

} // namespace kestrin
