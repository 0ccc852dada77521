/*
 * Builds the options page for start-up, the tray action, the country code, accepted numbers, call
 * history and the outgoing device. Each widget is bound to its MainOptions entry once, in the
 * constructor. lockForMonitoring disables only the accepted-number and country-code boxes while
 * monitoring is active.
 */
#include "GeneralPage.h"
#include "ui_GeneralPage.h"

#include "main/engine/MainOptions.h"
#include "main/windows/device/OptionBindings.h"

namespace kestrin {

GeneralPage::GeneralPage(MainOptions& options, QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::GeneralPage>())
{
    m_ui->setupUi(this);
    bindCheck(m_ui->cbConnectOnStart, options.cbConnectOnStart);
    bindCheck(m_ui->cbHideOnstart, options.cbHideOnstart);
    bindList(m_ui->cmbTrayAction, options.cmbTrayAction);
    bindText(m_ui->txtCountryCode, options.txtCountryCode);
    bindText(m_ui->txtAcceptedNumber, options.txtAcceptedNumber);
    bindCheck(m_ui->cbAddToCallHist, options.cbAddToCallHist);
    bindList(m_ui->cmbOutgoingDevice, options.cmbOutgoingDevice);
}

GeneralPage::~GeneralPage() = default;

void GeneralPage::lockForMonitoring(bool active)
{
    m_ui->txtAcceptedNumber->setEnabled(!active);
    m_ui->txtCountryCode->setEnabled(!active);
}

} // namespace kestrin
