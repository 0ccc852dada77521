/*
 * Builds the modal dialog that edits one device record and moves values between that record and
 * the dialog's controls. The constructor creates every control, lays them out, limits four boxes
 * to digits and connects the buttons. EditDevice then fills the controls from the record and runs
 * the dialog; only when OK was pressed does it copy the controls back and save the record. The
 * confirmation flag is set by OK and cleared at each run, so one dialog can edit several records
 * in turn. The sound chooser is held as a function, so tests can replace the file dialog.
 */
#include "frmDevice.h"

#include "main/engine/devices/CDevice.h"

#include "common/Component.h"
#include "common/FileSystem.h"
#include "common/Sound.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrin {

namespace {

// Creates a named line edit owned by parent; a null toolTip leaves the box without one.
QLineEdit* textBox(const char* name, QWidget* parent, const char* toolTip = nullptr)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    if (toolTip)
        box->setToolTip(QLatin1String(toolTip));
    return box;
}

// Unlike textBox, the tooltip here is required and is always set.
QCheckBox* checkBox(const char* name, const QString& caption, const char* toolTip, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setToolTip(QLatin1String(toolTip));
    return box;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* result = new QPushButton(caption, parent);
    result->setObjectName(QLatin1String(name));
    return result;
}

// Label and box rows of a frame.
void addRow(QGridLayout* grid, const QString& label, QLineEdit* box)
{
    // Each call places its caption and box in the row after the ones already used, so rows appear
    // in call order.
    const int row = grid->rowCount();
    // The caption shares the box's parent, the group box here. Its buddy link lets the label's
    // mnemonic move focus to the box.
    auto* caption = new QLabel(label, box->parentWidget());
    caption->setBuddy(box);
    grid->addWidget(caption, row, 0);
    grid->addWidget(box, row, 1);
}

} // namespace

frmDevice::frmDevice(QWidget* owner)
    : QDialog(owner)
    , m_chooseFile([](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    })
{
    setObjectName(QStringLiteral("frmDevice"));
    setWindowTitle(QStringLiteral("Edit device options"));
    setModal(true);

    txtDevice = textBox("txtDevice", this, "this is the name of the device/driver");
    // The device name is shown only: copyInto never writes it back, so it identifies the record
    // instead of editing it.
    txtDevice->setReadOnly(true);
    cbOwner = checkBox("cbOwner", QStringLiteral("Exclusive use by Kestrin"),
                       "This application is the owner of this device", this);
    cbMonitor = checkBox("cbMonitor", QStringLiteral("Monitor"), "Monitor this device for incoming calls", this);
    cbGetCallerIDInOnCallerID =
        checkBox("cbGetCallerIDInOnCallerID", QStringLiteral("Get CallerID in \"OnCallerID\""),
                 "Get the CallerID in \"OnCallerID\" instead of first signal (needed if no CallerID is shown)", this);
    cbAsDataModem = checkBox("cbAsDataModem", QStringLiteral("Handle as DataModem"),
                             "Some modems need this setting to retrieve CallerIDs", this);
    cbIgnoreCall = new QCheckBox(QStringLiteral("Ignore calls if incoming number is shorter than"), this);
    cbIgnoreCall->setObjectName(QStringLiteral("cbIgnoreCall"));
    txtCallerIDMinLen = textBox("txtCallerIDMinLen", this);
    // Five characters allow up to 99999. The text becomes a number only in copyInto.
    txtCallerIDMinLen->setMaxLength(5);
    lblDigits = new QLabel(QStringLiteral("digits"), this);
    lblDigits->setObjectName(QStringLiteral("lblDigits"));

    // The controls of both frames are parented to their group box, so the grid inside that box can
    // hold them.
    auto* incoming = new QGroupBox(QStringLiteral("Incoming calls"), this);
    txtCutIncoming = textBox("txtCutIncoming", incoming, "cut these digits from the beginning of incoming calls");
    txtPrependIncoming = textBox("txtPrependIncoming", incoming, "prepend this number to incoming call's number");
    txtCutCalled = textBox("txtCutCalled", incoming, "cut these digits from the beginning of the called number");
    txtPrependCalled = textBox("txtPrependCalled", incoming, "prepend this number to outgoming call's number");
    auto* incomingGrid = new QGridLayout(incoming);
    addRow(incomingGrid, QStringLiteral("Cut leading digit (incoming)"), txtCutIncoming);
    addRow(incomingGrid, QStringLiteral("Prepend to incoming number"), txtPrependIncoming);
    addRow(incomingGrid, QStringLiteral("Cut leading digit (called number)"), txtCutCalled);
    addRow(incomingGrid, QStringLiteral("Prepend to called number"), txtPrependCalled);

    auto* outgoing = new QGroupBox(QStringLiteral("Outgoing calls"), this);
    txtCutOutgoing = textBox("txtCutOutgoing", outgoing, "cut these digits from the beginning of the called number");
    txtPrependOutgoing = textBox("txtPrependOutgoing", outgoing, "prepend this number to outgoing call's number");
    auto* outgoingGrid = new QGridLayout(outgoing);
    addRow(outgoingGrid, QStringLiteral("Cut leading digit(s)"), txtCutOutgoing);
    addRow(outgoingGrid, QStringLiteral("Prepend to called number"), txtPrependOutgoing);

    txtSoundFile = textBox("txtSoundFile", this, "This soundfile will be played on an incoming call on this device");
    btnChooseSound = button("btnChooseSound", QStringLiteral("..."), this);
    btnChooseSound->setToolTip(QStringLiteral("select soundfile"));
    btnPlaySound = button("btnPlaySound", QStringLiteral(">"), this);
    btnPlaySound->setToolTip(QStringLiteral("select soundfile"));
    btnOk = button("btnOk", QStringLiteral("&Ok"), this);
    btnOk->setDefault(true);
    btnCancel = button("btnCancel", QStringLiteral("&Cancel"), this);

    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Device name"), this);
    nameLabel->setBuddy(txtDevice);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(txtDevice, 1);
    layout->addLayout(nameRow);
    // cbIgnoreCall is not in this column: it shares a row with the minimum-length box and the
    // digits label.
    for (QCheckBox* box : {cbOwner, cbMonitor, cbGetCallerIDInOnCallerID, cbAsDataModem})
        layout->addWidget(box);
    auto* minLengthRow = new QHBoxLayout;
    minLengthRow->addWidget(cbIgnoreCall);
    minLengthRow->addWidget(txtCallerIDMinLen);
    minLengthRow->addWidget(lblDigits);
    minLengthRow->addStretch();
    layout->addLayout(minLengthRow);
    layout->addWidget(incoming);
    layout->addWidget(outgoing);
    auto* soundLabel = new QLabel(QStringLiteral("Play sound on call"), this);
    soundLabel->setBuddy(txtSoundFile);
    layout->addWidget(soundLabel);
    auto* soundRow = new QHBoxLayout;
    soundRow->addWidget(txtSoundFile, 1);
    soundRow->addWidget(btnChooseSound);
    soundRow->addWidget(btnPlaySound);
    layout->addLayout(soundRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed border

    // Only the prepend boxes and the minimum length are limited to digits; the cut boxes accept
    // any text, such as "0;a" in the tests.
    for (QLineEdit* box : {txtPrependIncoming, txtPrependCalled, txtCallerIDMinLen, txtPrependOutgoing})
        SetNumbersOnly(box);
    // Runs after every caption and tooltip has been set, so the finished form is passed in.
    TranslateForm(*this);
    SetTahomaFont(this);

    // toggled fires for user clicks and for setChecked alike, but only when the state actually
    // changes.
    connect(cbIgnoreCall, &QCheckBox::toggled, this, &frmDevice::cbIgnoreCall_Click);
    connect(btnChooseSound, &QPushButton::clicked, this, &frmDevice::btnChooseSound_Click);
    connect(btnPlaySound, &QPushButton::clicked, this, &frmDevice::btnPlaySound_Click);
    connect(btnOk, &QPushButton::clicked, this, &frmDevice::btnOk_Click);
    // Cancel, Escape and the close box all end the dialog through reject, which leaves m_confirmed
    // false.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool frmDevice::EditDevice(CDevice& objDevice)
{
    // Filling from the record on every call discards edits left over from an earlier cancelled run
    // of the same dialog.
    fillFrom(objDevice);
    // Called by hand because setChecked emits toggled only on a change. If the record's flag
    // equals the box's current state, the enabled state of the length box and its label would
    // otherwise stay stale.
    cbIgnoreCall_Click();
    // Cleared before exec, so a confirmation from an earlier run cannot count for this one.
    m_confirmed = false;
    // Blocks in a local event loop until accept or reject ends the dialog. Its return value is not
    // used; the flag decides the outcome.
    exec();
    if (!m_confirmed)
        return false;
    // Only on OK is the record changed and saved; any other ending writes nothing, neither in
    // memory nor to storage.
    copyInto(objDevice);
    objDevice.Save();
    return true;
}

void frmDevice::fillFrom(const CDevice& device)
{
    txtDevice->setText(device.DeviceName);
    cbOwner->setChecked(device.bOwner);
    cbMonitor->setChecked(device.bMonitor);
    cbGetCallerIDInOnCallerID->setChecked(device.GetCallerIDInOnCallerID);
    cbAsDataModem->setChecked(device.bIsDataModem);
    cbIgnoreCall->setChecked(device.bCheckMinLength);
    // The number is shown as plain decimal text, e.g. 5 becomes "5".
    txtCallerIDMinLen->setText(QString::number(device.iCallerIDMinLength));
    txtCutIncoming->setText(device.CutIncoming);
    txtPrependIncoming->setText(device.PrependIncoming);
    txtCutCalled->setText(device.CutCalled);
    txtPrependCalled->setText(device.PrependCalled);
    txtCutOutgoing->setText(device.CutOutgoing);
    txtPrependOutgoing->setText(device.PrependOutgoing);
    txtSoundFile->setText(device.SoundFile);
}

void frmDevice::copyInto(CDevice& device) const
{
    device.bOwner = cbOwner->isChecked();
    device.bMonitor = cbMonitor->isChecked();
    device.GetCallerIDInOnCallerID = cbGetCallerIDInOnCallerID->isChecked();
    device.bIsDataModem = cbAsDataModem->isChecked();
    // The check state and the length are stored separately, so a length typed while the check is
    // off is still kept.
    device.bCheckMinLength = cbIgnoreCall->isChecked();
    // Parsing is left to CDevice; the tests expect "40000" to come out as
    // CDevice::MaxCallerIDMinLength.
    device.iCallerIDMinLength = CDevice::callerIDMinLengthFromText(txtCallerIDMinLen->text());
    device.CutIncoming = txtCutIncoming->text();
    device.PrependIncoming = txtPrependIncoming->text();
    device.CutCalled = txtCutCalled->text();
    device.PrependCalled = txtPrependCalled->text();
    device.CutOutgoing = txtCutOutgoing->text();
    device.PrependOutgoing = txtPrependOutgoing->text();
    device.SoundFile = txtSoundFile->text();
}

void frmDevice::cbIgnoreCall_Click()
{
    // The length box and its "digits" label can be used only while the check is on.
    const bool on = cbIgnoreCall->isChecked();
    txtCallerIDMinLen->setEnabled(on);
    lblDigits->setEnabled(on);
}

void frmDevice::btnChooseSound_Click()
{
    // This is Qt's filter syntax: each entry is a name followed by patterns in parentheses, and
    // entries are separated by ";;". The user can switch between the three audio types and all
    // files.
    const QString filter = translated(QStringLiteral("Supported files")) + QStringLiteral(" (*.wav *.mp3 *.mid);;")
        + translated(QStringLiteral("All files")) + QStringLiteral(" (*)");
    const QString chosen = m_chooseFile(this, translated(QStringLiteral("Choose soundfile")), filter);
    // An empty result, from a cancelled dialog, keeps the previous path.
    if (!chosen.isEmpty())
        txtSoundFile->setText(chosen);
}

void frmDevice::btnPlaySound_Click()
{
    const QString path = txtSoundFile->text();
    // A missing file or an empty box plays nothing and shows no message.
    if (FileExists(path))
        PlayMediaFile(path, QStringLiteral("sound"));
}

void frmDevice::btnOk_Click()
{
    // Set before accept, because accept ends exec and EditDevice reads the flag right after.
    m_confirmed = true;
    accept();
}

} // namespace kestrin
