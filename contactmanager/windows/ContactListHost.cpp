#include "ContactListHost.h"

#include "MainForm.h"

#include "common/Log.h"
#include "main/engine/plugins/HostMembers.h"

namespace kestrin::contacts {

ContactListHost::ContactListHost(MainForm& form)
    : m_form(form)
{
}

sdk::PluginResult<void> ContactListHost::DoLogStr(const QString& sLogText) noexcept
{
    return hostMember([&] { LogToProtocolFile(sLogText); });
}

sdk::PluginResult<QString> ContactListHost::getTranslation(const QString& sText, const QString& sParam1,
                                                           const QString& sParam2, const QString& sParam3,
                                                           const QString& sParam4) noexcept
{
    return hostTranslation(sText, {sParam1, sParam2, sParam3, sParam4});
}

sdk::PluginResult<sdk::HostLocalization> ContactListHost::objLocVesk() noexcept
{
    return hostLocalization();
}

sdk::PluginResult<void> ContactListHost::RefreshGrid() noexcept
{
    return hostMember([this] { m_form.RefreshGrid(); });
}

sdk::PluginResult<void> ContactListHost::mnuImportOutlook_Click() noexcept
{
    return hostMember([this] { m_form.runImport(ImportSource::Outlook); });
}

sdk::PluginResult<void> ContactListHost::mnuImportSkype_Click() noexcept
{
    return hostMember([this] { m_form.runImport(ImportSource::Skype); });
}

sdk::PluginResult<void> ContactListHost::mnuImportWAB_Click() noexcept
{
    return hostMember([this] { m_form.runImport(ImportSource::AddressBook); });
}

sdk::PluginResult<QWidget*> ContactListHost::OwnerWindow() noexcept
{
    return hostMember([this] { return static_cast<QWidget*>(&m_form); });
}

} // namespace kestrin::contacts
