/*
 * Builds the options page for the contact source and the reverse lookup. Widgets are bound to the
 * main form's options. The page listens to those options, not to its widgets, so a change made
 * elsewhere also updates which buttons show and which are enabled. The two refresh slots also run
 * at the end of the constructor to set the first state. The buttons open the reverse plug-in's
 * options, launch the contact manager, or open the chosen source's settings dialog while the main
 * form is busy.
 */
#include "ContactsPage.h"
#include "ui_ContactsPage.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/gui/SharedStandardIcon.h"
#include "main/engine/ContactManagerLauncher.h"
#include "main/engine/MainForm.h"
#include "main/engine/OutlookNumberBuffer.h"
#include "main/windows/frmDataConnection.h"
#include "main/windows/frmOutlookConnection.h"
#include "main/windows/device/OptionBindings.h"

#include <QFileInfo>
#include <QStyle>

namespace kestrin {

namespace {

bool tagIsSet(const TextOption& tag)
{
    // A tag counts as set only when its text converts to the integer 1; empty or non-numeric text
    // gives 0 and counts as unset.
    return tag.value().toInt() == 1;
}

} // namespace

ContactsPage::ContactsPage(MainForm& form, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
    , m_ui(std::make_unique<Ui::ContactsPage>())
{
    m_ui->setupUi(this);
    m_ui->cmbDataConnection->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_ui->btnEditContacts->setIcon(sharedStandardIcon(*this, QStyle::SP_FileDialogContentsView));
    m_ui->btnDataConnection->setIcon(sharedStandardIcon(*this, QStyle::SP_FileDialogDetailedView));
    m_ui->btnReversePluginSettings->setIcon(sharedStandardIcon(*this, QStyle::SP_FileDialogDetailedView));

    MainOptions& options = form.options();
    bindList(m_ui->cmbDataConnection, options.cmbDataConnection);
    bindCheck(m_ui->cbReverseLookup, options.cbReverseLookup);
    bindList(m_ui->cmbReverseCountry, options.cmbReverseCountry);
    bindList(m_ui->cmbReversePlugin, options.cmbReversePlugin);

    // The source index and both tags feed the same visibility rule, so each change reruns it.
    connect(&options.cmbDataConnection, &OptionList::currentIndexChanged, this, &ContactsPage::cmbDataConnection_Click);
    connect(&options.btnDataConnectionTag, &TextOption::changed, this, &ContactsPage::cmbDataConnection_Click);
    connect(&options.btnEditContactsTag, &TextOption::changed, this, &ContactsPage::cmbDataConnection_Click);
    connect(&options.cbReverseLookup, &CheckOption::changed, this, &ContactsPage::cbReverseLookup_Click);
    // The plug-in list may fill or reset after construction, and the settings button depends on
    // its count.
    connect(&options.cmbReversePlugin, &QAbstractItemModel::rowsInserted, this, &ContactsPage::cbReverseLookup_Click);
    connect(&options.cmbReversePlugin, &QAbstractItemModel::modelReset, this, &ContactsPage::cbReverseLookup_Click);
    connect(&options.cmbReversePlugin, &OptionList::currentIndexChanged, this, &ContactsPage::cmbReversePlugin_Click);
    connect(m_ui->btnReversePluginSettings, &QAbstractButton::clicked, this,
            &ContactsPage::btnReversePluginSettings_Click);
    connect(m_ui->btnEditContacts, &QAbstractButton::clicked, this, &ContactsPage::btnEditContacts_Click);
    connect(m_ui->btnDataConnection, &QAbstractButton::clicked, this, &ContactsPage::btnDataConnection_Click);
    // The signals only report later changes, so the first state is set here.
    cmbDataConnection_Click();
    cbReverseLookup_Click();
}

ContactsPage::~ContactsPage() = default;

void ContactsPage::cmbDataConnection_Click()
{
    const MainOptions& options = m_form.options();
    const int position = options.cmbDataConnection.currentIndex();
    // Index 0 never shows the connection button, and the edit button shows only for the database
    // source; a set tag hides either one.
    m_ui->btnDataConnection->setVisible(!tagIsSet(options.btnDataConnectionTag) && position > 0);
    m_ui->btnEditContacts->setVisible(!tagIsSet(options.btnEditContactsTag) &&
                                      position == MainOptions::DataSourceDatabase);
}

void ContactsPage::cbReverseLookup_Click()
{
    const MainOptions& options = m_form.options();
    const bool on = options.cbReverseLookup.value();
    m_ui->cmbReverseCountry->setEnabled(on);
    m_ui->cmbReversePlugin->setEnabled(on);
    // The settings button also needs at least one plug-in in the list.
    m_ui->btnReversePluginSettings->setEnabled(on && options.cmbReversePlugin.count() > 0);
}

void ContactsPage::cmbReversePlugin_Click()
{
    const ColReversePlugins* plugins = m_form.reversePlugins();
    const QString progId = m_form.options().cmbReversePlugin.currentProgId();
    // With no plug-in collection, or a prog id it does not hold, the button is left as it was.
    if (!plugins || !plugins->Exists(progId))
        return;
    const std::shared_ptr<CReversePlugin> chosen = plugins->Item(progId);
    try {
        // If hasOptions fails with a std::exception, the visibility stays unchanged and an error
        // naming the plug-in is raised.
        m_ui->btnReversePluginSettings->setVisible(chosen->objPlugin->hasOptions().value());
    } catch (const std::exception&) {
        RaiseError(translated(QStringLiteral("Unable to load Plugin %s. Please check the Plugin."), {chosen->Name}));
    }
}

void ContactsPage::btnReversePluginSettings_Click()
{
    const ColReversePlugins* plugins = m_form.reversePlugins();
    const QString progId = m_form.options().cmbReversePlugin.currentProgId();
    if (!plugins || !plugins->Exists(progId))
        return;
    // The plug-in shows its own options with the page's window as owner; errors go to trapErrors.
    trapErrors(QString(), [&] { plugins->Item(progId)->objPlugin->ShowOptions(window()).value(); });
}

void ContactsPage::btnEditContacts_Click()
{
    ContactManagerLauncher& launcher = ContactManagerLauncher::of(m_form);
    trapErrors(QString(), [&] {
        // The chosen source index is written to the user settings before the launch, and only when
        // the program file exists.
        if (QFileInfo::exists(launcher.programPath()))
            SaveUserSetting(QStringLiteral("Options"), QStringLiteral("DataSource"),
                            QString::number(m_form.options().cmbDataConnection.currentIndex()));
        launcher.start({});
    });
}

void ContactsPage::btnDataConnection_Click()
{
    // The main form stays busy while a source dialog is open; for other sources it is set and
    // cleared at once.
    m_form.setBusy(true);
    // The chosen contact source's settings dialog; its settings are its own.
    const int position = m_form.options().cmbDataConnection.currentIndex();
    if (position == MainOptions::DataSourceDatabase) {
        const bool databaseIsSource = true;
        // frmDataConnection works on the form's contacts connection, with the flag naming the
        // database as the contact source.
        frmDataConnection(m_form.gContactsConnection(), databaseIsSource, window()).SetConnection();
    } else if (position == MainOptions::DataSourceOutlook) {
        MainForm& form = m_form;
        // The callback captures the main form, not this page, and restarts its Outlook number
        // buffer.
        frmOutlookConnection([&form] { form.outlookBuffer().restart(); }, window()).SetConnection();
    }
    m_form.setBusy(false);
}

void ContactsPage::lockForMonitoring(bool active)
{
    // Only the source choice and its settings button lock; the reverse lookup stays editable.
    m_ui->cmbDataConnection->setEnabled(!active);
    m_ui->btnDataConnection->setEnabled(!active);
}

} // namespace kestrin
