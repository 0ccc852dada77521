#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrin {

class CDevice;

// The device dialog: edits one device record, modal over its owner (the main window or the
// setup wizard's window).
class frmDevice : public QDialog {
    Q_OBJECT
public:
    // Asks for a sound file: (dialog, title, filter) -> the chosen path, "" when cancelled.
    using SoundFileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;

    explicit frmDevice(QWidget* owner);

    // Shows the record's options modally. On OK the controls go back into the record, which is
    // saved at once, and the result is true; otherwise the record is unchanged and it is false.
    bool EditDevice(CDevice& objDevice);

    // Replaces the file dialog of the sound chooser (tests).
    void setSoundFileChooser(SoundFileChooser chooser) { m_chooseFile = std::move(chooser); }

    // The controls, by their names.
    QLineEdit* txtDevice;
    QCheckBox* cbOwner;
    QCheckBox* cbMonitor;
    QCheckBox* cbGetCallerIDInOnCallerID;
    QCheckBox* cbAsDataModem;
    QCheckBox* cbIgnoreCall;
    QLineEdit* txtCallerIDMinLen;
    QLabel* lblDigits;
    QLineEdit* txtCutIncoming;
    QLineEdit* txtPrependIncoming;
    QLineEdit* txtCutCalled;
    QLineEdit* txtPrependCalled;
    QLineEdit* txtCutOutgoing;
    QLineEdit* txtPrependOutgoing;
    QLineEdit* txtSoundFile;
    QPushButton* btnChooseSound;
    QPushButton* btnPlaySound;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void fillFrom(const CDevice& device);
    void copyInto(CDevice& device) const;
    void cbIgnoreCall_Click();
    void btnChooseSound_Click();
    void btnPlaySound_Click();
    void btnOk_Click();

    SoundFileChooser m_chooseFile;
    bool m_confirmed = false;
};

} // namespace kestrin
