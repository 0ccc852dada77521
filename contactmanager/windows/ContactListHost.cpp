/*
 * Forwards the host calls that notification plug-ins make to the one MainForm given at
 * construction. Each member runs its action inside hostMember and returns the PluginResult that
 * hostMember builds. The actions are writing to the protocol log, refreshing the grid, starting
 * one of the three imports, and handing out the form as the owner window.
 */
#include "ContactListHost.h"

#include "MainForm.h"

#include "common/Log.h"
#include "common/PluginHostMembers.h"

namespace kestrin::contacts {

ContactListHost::ContactListHost(MainForm& form)
    : m_form(form)
{
}

sdk::PluginResult<void> ContactListHost::DoLogStr(const QString& sLogText) noexcept
{
    return hostMember([&] { LogToProtocolFile(sLogText); });
}

sdk::PluginResult<void> ContactListHost::RefreshGrid() noexcept
{
    return hostMember([this] { m_form.RefreshGrid(); });
}

sdk::PluginResult<void> ContactListHost::mnuImportOutlook_Click() noexcept
{
    // The ImportResult that runImport returns is discarded, so the plug-in gets only what
    // hostMember makes of the call.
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
    // The pointer is the form itself, so it stays usable only as long as the MainForm lives.
    return hostMember([this] { return static_cast<QWidget*>(&m_form); });
}

} // namespace kestrin::contacts
