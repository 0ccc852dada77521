/*
 * Lets the user build a simulated call and hand it to CallSimulation. Form_Load fills the controls
 * from section "Simulate" and lists the simulation's devices, each with its device id and the text
 * its choice is remembered by. btnSimulate_Click turns the controls into a SimulatedCall, prepares
 * it, hides the dialog and hands the call on. done, reached by every close, saves the controls
 * through Form_Unload before the dialog closes and deletes itself.
 */
#include "frmSimulateCall.h"

#include "ui_frmSimulateCall.h"

#include "main/engine/CallSimulation.h"
#include "main/engine/devices/OptionFields.h"

#include "common/Error.h"
#include "common/Settings.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"

#include <QStyle>

namespace kestrin {

namespace {

const QString Section = QStringLiteral("Simulate");
// Besides the device id, an entry of cmbDevice holds how its choice is remembered.
constexpr int RememberedAsRole = Qt::UserRole + 1;

} // namespace

frmSimulateCall::frmSimulateCall(CallSimulation& simulation, QWidget* owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::frmSimulateCall>())
    , m_simulation(simulation)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);
    m_ui->imgSimulate->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32));
    Form_Load();

    connect(m_ui->cbIncoming, &QCheckBox::clicked, this, &frmSimulateCall::cbIncoming_Click);
    connect(m_ui->btnSimulate, &QPushButton::clicked, this, &frmSimulateCall::btnSimulate_Click);
}

frmSimulateCall::~frmSimulateCall() = default;

void frmSimulateCall::Form_Load()
{
    // Translated before the list is filled: device names are not texts of the window.
    TranslateForm(*this);
    SetTahomaFont(this);

    m_ui->cbIncoming->setChecked(userFlag(Section, QStringLiteral("Incoming"), true));
    m_ui->txtCallerID->setText(userText(Section, QStringLiteral("CallerID")));
    m_ui->txtCalledID->setText(userText(Section, QStringLiteral("CalledID")));

    const QString remembered = userText(Section, QStringLiteral("Device"));
    QComboBox* devices = m_ui->cmbDevice;
    for (const SimulationDevice& device : m_simulation.devices()) {
        devices->addItem(device.text, device.lDeviceID);
        devices->setItemData(devices->count() - 1, device.rememberedAs, RememberedAsRole);
        // When several devices share the remembered text, the last of them stays selected.
        if (device.rememberedAs == remembered)
            devices->setCurrentIndex(devices->count() - 1);
    }
    // Without a match, the first device is chosen. With no devices, the index stays -1 and
    // requestedCall throws.
    if (devices->currentIndex() < 0 && devices->count() > 0)
        devices->setCurrentIndex(0);
}

void frmSimulateCall::ShowForm()
{
    if (isVisible())
        return;
    show();
}

// Connected to clicked, not toggled, so setChecked in Form_Load swaps nothing. Example: caller 111
// and called 222 become caller 222 and called 111.
void frmSimulateCall::cbIncoming_Click()
{
    // The own number stays in the called box for an incoming call, in the caller box for an
    // outgoing one.
    const QString caller = m_ui->txtCallerID->text();
    m_ui->txtCallerID->setText(m_ui->txtCalledID->text());
    m_ui->txtCalledID->setText(caller);
}

SimulatedCall frmSimulateCall::requestedCall() const
{
    const int selected = m_ui->cmbDevice->currentIndex();
    if (selected < 0)
        throw Error(OptionList::ErrInvalidIndex, QStringLiteral("Invalid property array index"));
    SimulatedCall request;
    request.lDeviceID = m_ui->cmbDevice->itemData(selected).toInt();
    request.incoming = m_ui->cbIncoming->isChecked();
    request.CallerID = m_ui->txtCallerID->text();
    request.CalledID = m_ui->txtCalledID->text();
    return request;
}

void frmSimulateCall::btnSimulate_Click()
{
    trapErrors(QString(), [this] {
        const SimulatedCall request = requestedCall();
        const auto call = m_simulation.prepareCall(request);
        hide();
        // A refused call leaves the dialog loaded but hidden; ShowForm brings it back.
        if (m_simulation.handOn(call, request))
            done(Accepted);
    });
}

void frmSimulateCall::done(int result)
{
    // Form_Unload runs first so the settings are written while the controls still hold the user's
    // values.
    Form_Unload();
    QDialog::done(result);
}

void frmSimulateCall::Form_Unload()
{
    trapErrors(QString(), [this] {
        SaveUserSetting(Section, QStringLiteral("CallerID"), m_ui->txtCallerID->text());
        SaveUserSetting(Section, QStringLiteral("CalledID"), m_ui->txtCalledID->text());
        SaveUserSetting(Section, QStringLiteral("Incoming"), m_ui->cbIncoming->isChecked() ? QStringLiteral("1")
                                                                                          : QStringLiteral("0"));
        // The device is stored by its remembered text, the value Form_Load compares against, not
        // by its numeric id.
        SaveUserSetting(Section, QStringLiteral("Device"), m_ui->cmbDevice->currentData(RememberedAsRole).toString());
    });
}

} // namespace kestrin
