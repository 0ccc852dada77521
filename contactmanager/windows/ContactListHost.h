#pragma once

#include "common/PluginHostMembers.h"

namespace kestrin::contacts {

class MainForm;

// The contact list window as notification plug-ins see it; members it lacks answer error 438.
class ContactListHost : public ProgramHostBase {
public:
    explicit ContactListHost(MainForm& form);

    sdk::PluginResult<void> DoLogStr(const QString& sLogText) noexcept override;
    sdk::PluginResult<void> RefreshGrid() noexcept override;
    sdk::PluginResult<void> mnuImportOutlook_Click() noexcept override;
    sdk::PluginResult<void> mnuImportSkype_Click() noexcept override;
    sdk::PluginResult<void> mnuImportWAB_Click() noexcept override;
    sdk::PluginResult<QWidget*> OwnerWindow() noexcept override;

private:
    MainForm& m_form;
};

} // namespace kestrin::contacts
