/*
 * Binds the server page's check box and text fields to the main options in both directions, and
 * shows or hides pbServer and the client frame with the server switch. The client table is
 * read-only and selects whole rows; its model is set from outside and is not owned by the view.
 */
#include "ServerPage.h"
#include "ui_ServerPage.h"

#include "main/engine/MainOptions.h"
#include "main/windows/device/OptionBindings.h"

#include <QHeaderView>

namespace kestrin {

ServerPage::ServerPage(MainOptions& options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
    , m_ui(std::make_unique<Ui::ServerPage>())
{
    m_ui->setupUi(this);
    m_ui->grdClients->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui->grdClients->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ui->grdClients->horizontalHeader()->setStretchLastSection(true);
    m_ui->grdClients->verticalHeader()->hide();

    bindCheck(m_ui->cbKestServer, options.cbKestServer);
    bindText(m_ui->txtPort, options.txtPort);
    bindText(m_ui->txtPassword, options.txtPassword);
    bindText(m_ui->txtPassword2, options.txtPassword2);
    connect(&options.cbKestServer, &CheckOption::changed, this, &ServerPage::cbKestServer_Click);
    // Called once here so the page starts in step with the stored switch, before any change signal
    // arrives.
    cbKestServer_Click();
}

ServerPage::~ServerPage() = default;

void ServerPage::cbKestServer_Click()
{
    const bool on = m_options.cbKestServer.value();
    m_ui->pbServer->setVisible(on);
    m_ui->fraClients->setVisible(on);
}

void ServerPage::showClients(QAbstractItemModel* clients)
{
    m_ui->grdClients->setModel(clients);
}

void ServerPage::focusPasswordRepeat()
{
    m_ui->txtPassword2->setFocus();
}

void ServerPage::lockForMonitoring(bool active)
{
    // While monitoring runs, the port, both passwords and the switch cannot be edited; passing
    // false enables them again.
    for (QWidget* control : QList<QWidget*>{m_ui->txtPort, m_ui->txtPassword, m_ui->txtPassword2, m_ui->cbKestServer})
        control->setEnabled(!active);
}

} // namespace kestrin
