/*
 * Binds the notification controls to their MainOptions fields, shows the transparency value beside
 * its slider, and shows pbShowNotification only while cbPopup is on. PluginListButtons drives the
 * settings and info buttons for the plugin selected in lstNotificationPlugins, finding it by
 * ComKey among the loaded notification plugins.
 */
#include "NotificationPage.h"
#include "ui_NotificationPage.h"

#include "PluginListButtons.h"

#include "common/gui/SharedStandardIcon.h"
#include "main/engine/MainForm.h"
#include "main/windows/device/OptionBindings.h"

#include <QStyle>

namespace kestrin {

NotificationPage::NotificationPage(MainForm& form, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
    , m_ui(std::make_unique<Ui::NotificationPage>())
{
    m_ui->setupUi(this);
    // The slider's range ends where the option's does.
    m_ui->slTransparency->setMaximum(MainOptions::MaxTransparency);
    m_ui->btnEditNotificationSettings->setIcon(sharedStandardIcon(*this, QStyle::SP_FileDialogDetailedView));
    m_ui->btnShowNotificationPluginInfo->setIcon(sharedStandardIcon(*this, QStyle::SP_MessageBoxInformation));

    MainOptions& options = form.options();
    bindCheck(m_ui->cbPopup, options.cbPopup);
    bindCheck(m_ui->cbAutoHide, options.cbAutoHide);
    bindText(m_ui->txtAutoHideSeconds, options.txtAutoHideSeconds);
    bindCheck(m_ui->cbHideNotificationOnEndOfCall, options.cbHideNotificationOnEndOfCall);
    bindNumber(m_ui->slTransparency, options.slTransparency);
    bindList(m_ui->lstNotificationPlugins, options.lstNotificationPlugins);

    // The field's value, not the signal's: a value out of range is replaced while it is announced.
    auto showTransparency = [this, &options] {
        // E.g. a stored 40 shows as "40%".
        m_ui->lblTransparency->setText(QString::number(options.slTransparency.value()) + u'%');
    };
    connect(&options.slTransparency, &NumberOption::changed, this, showTransparency);
    // Both handlers run once so the label and the button match the options before any change.
    showTransparency();
    connect(&options.cbPopup, &CheckOption::changed, this, &NotificationPage::cbPopup_Click);
    cbPopup_Click();

    // Gives an empty Plugin when no entry has this ComKey or its plugin object is null; with
    // duplicates the last loaded match wins.
    auto find = [&form](const QString& progId) {
        PluginListButtons::Plugin plugin;
        for (const ColNotificationPlugins::Holder& holder : form.colNotificationPlugins().items()) {
            if (holder->ComKey == progId && holder->objPlugin)
                plugin = PluginListButtons::Plugin::of(holder->objPlugin);
        }
        return plugin;
    };
    m_pluginButtons = new PluginListButtons(options.lstNotificationPlugins, m_ui->btnEditNotificationSettings,
                                            m_ui->btnShowNotificationPluginInfo, find, false, this);
}

NotificationPage::~NotificationPage() = default;

void NotificationPage::cbPopup_Click()
{
    m_ui->pbShowNotification->setVisible(m_form.options().cbPopup.value());
}

} // namespace kestrin
