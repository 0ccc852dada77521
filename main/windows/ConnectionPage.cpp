/*
 * Builds the options page for telephone lines and connection plug-ins. Its two lists are bound to
 * the main form's options, and a PluginListButtons object drives the plug-in settings and info
 * buttons for the chosen entry. The edit-device button hands the chosen line to the form's TAPI
 * device lists, with a frmDevice dialog as the editor. lockForMonitoring disables the lists and
 * buttons while monitoring is active and then rechecks the edit button; the TAPI lists can ask for
 * the same recheck through their signal.
 */
#include "ConnectionPage.h"
#include "ui_ConnectionPage.h"

#include "PluginListButtons.h"

#include "common/gui/SharedStandardIcon.h"
#include "main/engine/MainForm.h"
#include "main/windows/device/OptionBindings.h"
#include "main/windows/device/frmDevice.h"

#include <QStyle>

namespace kestrin {

ConnectionPage::ConnectionPage(MainForm& form, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
    , m_ui(std::make_unique<Ui::ConnectionPage>())
{
    m_ui->setupUi(this);
    m_ui->btnEditDevice->setIcon(sharedStandardIcon(*this, QStyle::SP_FileDialogDetailedView));
    m_ui->btnEditConnPluginSettings->setIcon(sharedStandardIcon(*this, QStyle::SP_FileDialogDetailedView));
    m_ui->btnConnectionPluginInfo->setIcon(sharedStandardIcon(*this, QStyle::SP_MessageBoxInformation));

    MainOptions& options = form.options();
    bindList(m_ui->lstTapiDevices, options.lstTapiDevices);
    bindList(m_ui->lstConnectionPlugins, options.lstConnectionPlugins);

    // Maps a prog id to its plug-in's connection object; a missing holder, or one without a
    // connection object, gives a default-constructed Plugin.
    auto find = [&form](const QString& progId) {
        const ColConnectionPlugins::Holder holder = form.colConnectionPlugins().Item(progId);
        if (!holder || !holder->objConnection)
            return PluginListButtons::Plugin{};
        return PluginListButtons::Plugin::of(holder->objConnection);
    };
    m_pluginButtons = new PluginListButtons(options.lstConnectionPlugins, m_ui->btnEditConnPluginSettings,
                                            m_ui->btnConnectionPluginInfo, find, true, this);

    connect(m_ui->btnEditDevice, &QAbstractButton::clicked, this, &ConnectionPage::btnEditDevice_Click);
    // The signal carries no state; the page recomputes the button from its own rule.
    connect(&form.tapiDevices(), &TapiDeviceLists::btnEditDeviceEnabledChanged, this, &ConnectionPage::enableEditDevice);
    connect(m_ui->lstTapiDevices, &QAbstractItemView::doubleClicked, this, &ConnectionPage::btnEditDevice_Click);
}

ConnectionPage::~ConnectionPage() = default;

void ConnectionPage::lockForMonitoring(bool active)
{
    m_ui->lstConnectionPlugins->setEnabled(!active);
    m_pluginButtons->setEnabled(!active);
    m_ui->lstTapiDevices->setEnabled(!active);
    enableEditDevice();
}

void ConnectionPage::enableEditDevice()
{
    // Enabled only when monitoring is off and at least one line is listed; with no lines it stays
    // disabled even while idle.
    m_ui->btnEditDevice->setEnabled(!m_form.monitoring().Active() && m_form.options().lstTapiDevices.count() > 0);
}

void ConnectionPage::btnEditDevice_Click()
{
    // A double-click reaches this slot directly, so this check keeps it from editing while the
    // button is disabled.
    if (!m_ui->btnEditDevice->isEnabled())
        return;
    m_form.tapiDevices().btnEditDevice_Click([this](CDevice& device) {
        // A new dialog per edit, owned by the top window; its EditDevice result is returned to the
        // device lists.
        frmDevice dialog(window());
        return dialog.EditDevice(device);
    });
}

} // namespace kestrin
