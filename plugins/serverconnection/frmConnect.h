#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frmConnect;
}

namespace kestrin::serverconnection {

// The plug-in's settings: the server, its port and password, whether the host reconnects
// after a lost link, and the ring sound of the server's calls. Nothing is written unless OK
// accepts the values.
class frmConnect : public QDialog {
    Q_OBJECT
public:
    explicit frmConnect(QWidget* owner);
    ~frmConnect() override;

    // Shows the stored values modally; true when OK saved them.
    bool EditConnection();

private:
    void btnOk_Click();
    void btnChooseSound_Click();
    void btnPlaySound_Click();
    // Why the boxes cannot be saved, or "" when they can; focuses the box at fault.
    QString refusal();

    std::unique_ptr<Ui::frmConnect> m_ui;
};

} // namespace kestrin::serverconnection
