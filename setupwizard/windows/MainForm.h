#pragma once

#include "setupwizard/core/PagePath.h"
#include "setupwizard/core/WizardSettings.h"

#include "common/PluginHostMembers.h"
#include "main/engine/devices/ColDevices.h"
#include "main/engine/devices/OptionFields.h"
#include "main/engine/devices/TapiDeviceLists.h"
#include "main/engine/plugins/PluginLoaders.h"
#include "sdk/KestConnEventObject.h"

#include <QStringList>
#include <QTimer>
#include <QWizard>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin::telephony {
class TapiWrapper;
}

namespace kestrin::wizard {

// The setup wizard's window: leads through the pages of the chosen mode and writes the first
// settings at the end. It is also the host object its plug-ins call.
class MainForm : public QWizard, public ProgramHostBase {
    Q_OBJECT
public:
    // Whether the mail client and its default contacts folder can be reached.
    using MailClientCheck = std::function<bool()>;

    MainForm(telephony::TapiWrapper& tapi, QStringList arguments, QWidget* parent = nullptr);
    ~MainForm() override;

    // Without a check the mail-client option stays hidden, as for an unreachable mail client.
    void setMailClientCheck(MailClientCheck check) { m_mailClientCheck = std::move(check); }
    // How plug-ins are created; the machine hive's registrations unless replaced (tests).
    void setPluginFactories(PluginFactory<sdk::IKestrinConnectionPlugin> connections, ReversePluginFactory reverse)
    {
        m_createConnection = std::move(connections);
        m_createReverse = std::move(reverse);
    }

    WizardMode mode() const { return m_mode; }
    const PagePath& pagePath() const { return m_path; }
    // The step label's text.
    QString stepText() const { return m_path.stepText(); }
    OptionList& lstTapiDevices() { return m_lstTapiDevices; }
    OptionList& lstConnectionPlugins() { return m_lstConnectionPlugins; }
    OptionList& cmbReverseCountry() { return m_cmbReverseCountry; }
    OptionList& cmbReversePlugin() { return m_cmbReversePlugin; }
    // Whether the window is closing by itself (after the last Next or a failed load).
    bool isUnloading() const { return m_tmrUnload.isActive(); }

    // Members plug-ins call.
    sdk::PluginResult<void> DoLogStr(const QString& sLogText) noexcept override;
    sdk::PluginResult<QWidget*> OwnerWindow() noexcept override;
    sdk::PluginResult<void> DoOpenHelp(const QString& strTopic) noexcept override;

    int nextId() const override;
    bool validateCurrentPage() override;

public slots:
    // The Exit button of the Done page: the settings are written and the window closes.
    void accept() override;
    // Esc: Back, and nothing on the first page.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <class Form>
    Form& addFormPage(int id);
    void Form_Load();
    void setupPages();
    void ShowStep(int id);
    void chooseMode(WizardMode mode);

    // Pages 1 to 7.
    void InitTapiDevices();
    void lstTapiDevices_ItemCheck(int row, bool checked);
    void btnEditDevice_Click();
    void prepareServerPage();
    void prepareClientPage();
    void prepareContactsPage();
    // Whether the contacts page offers the mail client: not switched off and reachable.
    bool mailClientOffered() const;
    void offerContactManager();
    void preparePluginPage();
    void lstConnectionPlugins_Click();
    void btnEditConnPluginSettings_Click();
    void btnConnectionPluginInfo_Click();
    void prepareReverseLookupPage();
    void cmbReverseCountry_Click();
    void cmbReversePlugin_Click();
    void applyReverseLookupSwitch();
    void btnReversePluginSettings_Click();
    std::shared_ptr<CConnectionPlugin> selectedConnectionPlugin() const;
    WizardChoices gatheredChoices() const;
    bool SaveSettings();

    template <class T>
    T* control(const char* name) const;

    telephony::TapiWrapper& m_tapi;
    QStringList m_arguments;
    MailClientCheck m_mailClientCheck;
    std::optional<bool> m_mailClientOffered;
    PluginFactory<sdk::IKestrinConnectionPlugin> m_createConnection = registeredPlugins<sdk::IKestrinConnectionPlugin>();
    ReversePluginFactory m_createReverse = registeredReversePlugins();
    PagePath m_path;
    WizardMode m_mode = ModeSingleMachine;
    QStringList m_captions;

    ColDevices m_devices;
    OptionList m_lstTapiDevices{true};
    TapiDeviceLists m_tapiDeviceLists{m_devices, m_lstTapiDevices, nullptr};
    bool m_fillingDevices = false;
    bool m_serverPageShown = false;
    bool m_fillingPlugins = false;
    bool m_loadingReversePlugins = false;

    // Plug-ins go before the event object and the host they may call while released.
    std::unique_ptr<sdk::KestConnEventObject> m_connectionEventObject;
    ColConnectionPlugins m_connectionPlugins;
    OptionList m_lstConnectionPlugins{true};
    std::unique_ptr<ColReversePlugins> m_reversePlugins;
    OptionList m_cmbReverseCountry;
    OptionList m_cmbReversePlugin;

    QTimer m_tmrUnload;
    bool m_saved = false;
    bool m_closingByProgram = false;
};

} // namespace kestrin::wizard
