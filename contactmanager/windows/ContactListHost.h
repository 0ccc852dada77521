#pragma once

#include "sdk/IKestrinHost.h"

namespace kestrin::contacts {

class MainForm;

// The contact list window as notification plug-ins see it; members it lacks answer error 438.
class ContactListHost : public sdk::KestrinHostBase {
public:
    explicit ContactListHost(MainForm& form);

    sdk::PluginResult<void> DoLogStr(const QString& sLogText) noexcept override;
    sdk::PluginResult<QString> getTranslation(const QString& sText, const QString& sParam1, const QString& sParam2,
                                              const QString& sParam3, const QString& sParam4) noexcept override;
    sdk::PluginResult<sdk::HostLocalization> objLocVesk() noexcept override;
    sdk::PluginResult<void> RefreshGrid() noexcept override;
    sdk::PluginResult<void> mnuImportOutlook_Click() noexcept override;
    sdk::PluginResult<void> mnuImportSkype_Click() noexcept override;
    sdk::PluginResult<void> mnuImportWAB_Click() noexcept override;
    sdk::PluginResult<QWidget*> OwnerWindow() noexcept override;

private:
    MainForm& m_form;
};

} // namespace kestrin::contacts
