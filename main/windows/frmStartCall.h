#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frmStartCall;
}

namespace kestrin {

class MainForm;

// The dial dialog: the user types or confirms a number, which goes to the engine's dial on the
// outgoing device chosen in the main window. The box only ever holds a dialable number; the
// number confirmed last is offered when the dialog opens without one.
class frmStartCall : public QDialog {
    Q_OBJECT
public:
    frmStartCall(MainForm& form, QWidget* owner);
    ~frmStartCall() override;

    // Opens a new dial dialog modally, owned by owner, with sNumber (or the last number) and
    // returns when it is closed. While one is open, that one is raised instead.
    static void StartCall(MainForm& form, QWidget* owner, const QString& sNumber);

    // Fills the box: the digits of sNumber when it has any, else sNumber itself, else the
    // number confirmed last.
    void fillNumber(const QString& sNumber);

    // Every way of closing ends here: the position is kept, then the dialog unloads.
    void done(int result) override;

private:
    void Form_Load();
    void txtNumber_Change(const QString& text);
    void btnStart_Click();

    std::unique_ptr<Ui::frmStartCall> m_ui;
    MainForm& m_form;
};

} // namespace kestrin
