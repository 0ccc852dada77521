/*
 * Drives a setup QWizard whose pages are built from Designer forms. Leaving the mode page fixes
 * the path through m_path, and nextId follows that path. Each page that is shown runs a prepare
 * step that fills its widgets from stored settings or from freshly loaded plug-ins. Finishing, by
 * Exit or by closing on the Done page, gathers the widget state into WizardChoices and saves it
 * once, guarded by m_saved. A single-shot timer then closes the window, as it also does after a
 * failed load, and m_closingByProgram lets that close skip the question.
 */
#include "MainForm.h"

#include "ui_pgChooseMode.h"
#include "ui_pgConnectToServer.h"
#include "ui_pgContacts.h"
#include "ui_pgDone.h"
#include "ui_pgLocalDevice.h"
#include "ui_pgPlugins.h"
#include "ui_pgReverseLookup.h"
#include "ui_pgServerSettings.h"
#include "ui_pgWelcome.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/MessageBox.h"
#include "common/Paths.h"
#include "common/PluginHostMembers.h"
#include "common/Settings.h"
#include "common/Shell.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/Twips.h"
#include "common/gui/WindowFunctions.h"
#include "main/windows/device/OptionBindings.h"
#include "main/windows/device/frmDevice.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/telephony/TapiWrapper.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSysInfo>

namespace kestrin::wizard {

namespace {

// The size is given in twips and turned into pixels in Form_Load with setFixedSize.
constexpr int HeightTwips = 6060;
constexpr int WidthTwips = 8400;
constexpr int UnloadDelayMs = 100;

// A page built from its Designer form.
template <class Form>
class FormPage : public QWizardPage {
public:
    // setupUi runs in the constructor, so every widget of the form exists by the time addFormPage
    // hands the form back.
    FormPage() { form.setupUi(this); }
    Form form;
};

// Opens the add-ons page when a link label is clicked.
class AddonsLink : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a left-button release opens the page. It returns true so the label does nothing
        // else with it, and every other event goes on to QObject.
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            OpenWebPage(QStringLiteral("https://") + QLatin1String(MakerSiteHost) + QStringLiteral("/addons"));
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Clicks the button a caption label stands for: a radio button cannot wrap its own text.
class CaptionOfButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return QObject::eventFilter(watched, event);
        auto* caption = qobject_cast<QLabel*>(watched);
        // Only a label whose buddy is a button acts here. Any other watched object, or a label
        // without such a buddy, passes the event on.
        auto* button = caption ? qobject_cast<QAbstractButton*>(caption->buddy()) : nullptr;
        if (!button)
            return QObject::eventFilter(watched, event);
        // Focus comes first, so the arrow keys carry on from the chosen option.
        button->setFocus(Qt::MouseFocusReason);
        button->click();
        return true;
    }
};

QRadioButton* modeOption(const QWidget& wizard, WizardMode mode)
{
    // Finds the button named "optMode_" plus the mode's integer, so mode 2 finds optMode_2. It
    // gives null if no such button exists, and callers use the result directly.
    return wizard.findChild<QRadioButton*>(QStringLiteral("optMode_%1").arg(int(mode)));
}

} // namespace

MainForm::MainForm(telephony::TapiWrapper& tapi, QStringList arguments, QWidget* parent)
    : QWizard(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint)
    , m_tapi(tapi)
    , m_arguments(std::move(arguments))
{
    setWindowTitle(QStringLiteral("Kestrin - Setup wizard"));
    setWizardStyle(QWizard::ModernStyle);
    // With no Cancel button, Escape still reaches reject, which steps back instead of closing.
    setOptions(QWizard::NoCancelButton | QWizard::NoBackButtonOnStartPage);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    QLabel* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setPixmap(QPixmap(InstallDir() + QStringLiteral("trayicon_on.png")));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setSideWidget(picture);

    setupPages();
    m_tmrUnload.setSingleShot(true);
    m_tmrUnload.setInterval(UnloadDelayMs);
    // The flag makes closeEvent accept at once, without asking whether to close.
    connect(&m_tmrUnload, &QTimer::timeout, this, [this] {
        m_closingByProgram = true;
        close();
    });
    connect(this, &QWizard::currentIdChanged, this, &MainForm::ShowStep);
    // Form_Load runs last, because it needs the pages, their captions and the unload timer.
    Form_Load();
}

MainForm::~MainForm()
{
    // The plug-ins go before the event object and the host they may call while released.
    m_connectionPlugins.Clear();
    m_reversePlugins.reset();
    if (m_connectionEventObject)
        m_connectionEventObject->setHostForm(nullptr);
}

template <class Form>
Form& MainForm::addFormPage(int id)
{
    auto* page = new FormPage<Form>();
    // setPage gives the wizard the page. The returned form lives as long as the page does.
    setPage(id, page);
    return page->form;
}

template <class T>
T* MainForm::control(const char* name) const
{
    // Searches every child by object name and gives null when none matches. The names used below
    // must therefore match the Designer forms.
    return findChild<T*>(QLatin1String(name));
}

void MainForm::setupPages()
{
    addFormPage<Ui::pgWelcome>(PageWelcome);
    Ui::pgChooseMode& mode = addFormPage<Ui::pgChooseMode>(PageChooseMode);
    // The list order is the WizardMode value, so optMode_1 turning on sets mode 1. Only a toggle
    // to on changes m_mode.
    const QList<QRadioButton*> modeOptions{mode.optMode_0, mode.optMode_1, mode.optMode_2, mode.optMode_3};
    auto* captions = new CaptionOfButton(this);
    for (QLabel* caption : {mode.lblMode_0, mode.lblMode_1, mode.lblMode_2, mode.lblMode_3})
        caption->installEventFilter(captions);
    for (int index = 0; index < modeOptions.size(); ++index) {
        connect(modeOptions.at(index), &QRadioButton::toggled, this, [this, index](bool on) {
            if (on)
                m_mode = WizardMode(index);
        });
    }

    Ui::pgLocalDevice& devices = addFormPage<Ui::pgLocalDevice>(PageLocalDevice);
    bindList(devices.lstTapiDevices, m_lstTapiDevices);
    connect(&m_lstTapiDevices, &OptionList::itemChecked, this, &MainForm::lstTapiDevices_ItemCheck);
    // The edit button's enabled state simply follows the device lists.
    connect(&m_tapiDeviceLists, &TapiDeviceLists::btnEditDeviceEnabledChanged, devices.btnEditDevice,
            &QWidget::setEnabled);
    connect(devices.btnEditDevice, &QAbstractButton::clicked, this, &MainForm::btnEditDevice_Click);

    Ui::pgServerSettings& server = addFormPage<Ui::pgServerSettings>(PageServerSettings);
    connect(server.btnPass2Clipboard, &QAbstractButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(control<QLineEdit>("txtServerPassword")->text());
    });

    addFormPage<Ui::pgConnectToServer>(PageConnectToServer);

    Ui::pgPlugins& plugins = addFormPage<Ui::pgPlugins>(PagePlugins);
    bindList(plugins.lstConnectionPlugins, m_lstConnectionPlugins);
    connect(&m_lstConnectionPlugins, &OptionList::currentIndexChanged, this, &MainForm::lstConnectionPlugins_Click);
    // Ticking a plug-in opens its settings when the edit button is enabled. The filling flag stops
    // this while preparePluginPage is refilling the list.
    connect(&m_lstConnectionPlugins, &OptionList::itemChecked, this, [this] {
        if (!m_fillingPlugins && control<QAbstractButton>("btnEditConnPluginSettings")->isEnabled())
            btnEditConnPluginSettings_Click();
    });
    connect(plugins.btnEditConnPluginSettings, &QAbstractButton::clicked, this, &MainForm::btnEditConnPluginSettings_Click);
    connect(plugins.btnConnectionPluginInfo, &QAbstractButton::clicked, this, &MainForm::btnConnectionPluginInfo_Click);

    addFormPage<Ui::pgContacts>(PageContacts);

    Ui::pgReverseLookup& reverse = addFormPage<Ui::pgReverseLookup>(PageReverseLookup);
    bindList(reverse.cmbReverseCountry, m_cmbReverseCountry);
    bindList(reverse.cmbReversePlugin, m_cmbReversePlugin);
    connect(&m_cmbReverseCountry, &OptionList::currentIndexChanged, this, &MainForm::cmbReverseCountry_Click);
    connect(&m_cmbReversePlugin, &OptionList::currentIndexChanged, this, &MainForm::cmbReversePlugin_Click);
    connect(reverse.cbReverseLookup, &QAbstractButton::toggled, this, &MainForm::applyReverseLookupSwitch);
    connect(reverse.btnReversePluginSettings, &QAbstractButton::clicked, this, &MainForm::btnReversePluginSettings_Click);

    addFormPage<Ui::pgDone>(PageDone);

    auto* addons = new AddonsLink(this);
    plugins.Label17->installEventFilter(addons);
    reverse.Label14->installEventFilter(addons);
    setStartId(PageWelcome);
}

void MainForm::Form_Load()
{
    // If the body fails, trapErrors returns false and the window closes after UnloadDelayMs
    // instead of showing half-loaded.
    const bool loaded = trapErrors(QString(), [this] {
        TranslateForm(*this);
        SetTahomaFont(this);
        setButtonText(QWizard::BackButton, translated(QStringLiteral("< &Back")));
        setButtonText(QWizard::NextButton, translated(QStringLiteral("&Next >")));
        setButtonText(QWizard::FinishButton, translated(QStringLiteral("Exit")));

        // The contacts database is only tried, and only when one is configured.
        const QString mstrConnection = userText(QStringLiteral("Data"), QStringLiteral("ConnectString"));
        // An empty connect string skips the test. Otherwise the database is only opened and
        // closed, and a failure is reported together with the caught error.
        if (!mstrConnection.isEmpty()) {
            DatabaseConnection connection;
            try {
                connection.Open(mstrConnection);
                connection.Close();
            } catch (const std::exception&) {
                const ErrorInfo caught = caughtError();
                RaiseError(translated(QStringLiteral("Unable to connect to database.")), &caught, true);
            }
        }

        setFixedSize(twipsToPixelsX(WidthTwips), twipsToPixelsY(HeightTwips));
        // The preset option is checked before the first page appears, and its toggled signal sets
        // m_mode.
        chooseMode(presetMode());
        // ShowStep takes the caption at the index equal to the page id, so this list must keep the
        // order of the page id values.
        for (const char* caption : {"Welcome", "Choose mode", "Local device", "Server settings", "Connect to server",
                                    "Kestrin Plugins", "Contacts", "Reverse Lookup", "Done"})
            m_captions << translated(QLatin1String(caption));
        // The first page's title and step text are set right away.
        ShowStep(PageWelcome);
    }, true);
    if (!loaded)
        m_tmrUnload.start();
}

void MainForm::chooseMode(WizardMode mode)
{
    // Selecting emits toggled, which sets the mode.
    modeOption(*this, mode)->setChecked(true);
}

void MainForm::ShowStep(int id)
{
    // A negative id means there is no current page, so there is nothing to label.
    if (id < 0)
        return;
    trapErrors(QString(), [&] {
        // A page missing from the path gives position -1 through indexOf.
        m_path.setPosition(int(m_path.pages().indexOf(id)));
        QWizardPage* shown = page(id);
        shown->setTitle(m_captions.value(id));
        shown->setSubTitle(m_path.stepText());
        switch (id) {
        // The arrow keys then choose among the modes.
        case PageChooseMode: modeOption(*this, m_mode)->setFocus(); break;
        case PageLocalDevice: control<QWidget>("lstTapiDevices")->setFocus(); break;
        case PageServerSettings: prepareServerPage(); break;
        case PageConnectToServer: prepareClientPage(); break;
        case PagePlugins: preparePluginPage(); break;
        case PageContacts: prepareContactsPage(); break;
        case PageReverseLookup: prepareReverseLookupPage(); break;
        default: break;
        }
    }, true);
}

int MainForm::nextId() const
{
    // QWizard asks nextId to decide between Next and Finish. A return of -1 at the last position,
    // or on a page outside the path, makes the current page the final one.
    const int position = int(m_path.pages().indexOf(currentId()));
    if (position < 0 || position + 1 >= m_path.positions())
        return -1;
    // Before the mode is chosen the path ends at the mode page; the plug-in page follows in
    // every mode.
    return m_path.pages().value(position + 1, PagePlugins);
}

bool MainForm::validateCurrentPage()
{
    // QWizard calls this on Next and Exit. Returning false keeps the user on the page.
    switch (currentId()) {
    case PageChooseMode: {
        // The server connection plug-in switch is written as soon as the mode page is left, before
        // the plug-ins are listed.
        writeServerConnectionSwitch(m_mode);
        if (searchesLines(m_mode))
            InitTapiDevices();
        // The line page joins the path only when this mode searches lines and the search found at
        // least one.
        m_path.choose(m_mode, searchesLines(m_mode) && m_lstTapiDevices.count() > 0);
        return true;
    }
    case PageLocalDevice:
        // With no lines found the page passes. With lines, at least one must be ticked.
        if (m_lstTapiDevices.count() > 0 && m_lstTapiDevices.checkedRows().isEmpty()) {
            MsgBox(translated(QStringLiteral("Choose at least one Tapi device to monitor.{\\r}Select a different mode "
                                             "if no local Tapi devices are available.")),
                   vbOKOnly | vbCritical);
            return false;
        }
        return true;
    case PageConnectToServer: {
        QLineEdit* server = control<QLineEdit>("txtClientServer");
        if (server->text().isEmpty()) {
            MsgBox(translated(QStringLiteral("Please enter the name of the server")), vbOKOnly | vbCritical);
            server->setFocus();
            return false;
        }
        return true;
    }
    case PageContacts:
        // Option 1 offers to start the contact manager.
        if (control<QRadioButton>("optContacts_1")->isChecked())
            offerContactManager();
        return true;
    default:
        return true;
    }
}

void MainForm::accept()
{
    // Only Exit on the Done page saves, and only once. QWizard::accept is never called, so the
    // unload timer does the closing.
    if (currentId() != PageDone || m_saved)
        return;
    m_saved = true;
    SaveSettings();
    m_tmrUnload.start();
}

void MainForm::reject()
{
    // Escape or a reject goes one page back while past the first position and not yet saved. It
    // never closes the window.
    if (m_path.position() > 0 && !m_saved)
        back();
}

void MainForm::closeEvent(QCloseEvent* event)
{
    // Closes started by the timer are never questioned.
    if (m_closingByProgram) {
        event->accept();
        return;
    }
    if (currentId() == PageDone) {
        // The user is done: the settings are kept as Exit would keep them.
        if (!m_saved) {
            m_saved = true;
            SaveSettings();
        }
        event->accept();
        return;
    }
    // On any other page the user must confirm. Answering No keeps the wizard open.
    const int answer = MsgBox(translated(QStringLiteral("Setup not finished. Close anyway?")), vbYesNo | vbQuestion,
                              translated(QStringLiteral("Question")));
    if (answer == vbYes)
        event->accept();
    else
        event->ignore();
}

void MainForm::InitTapiDevices()
{
    // The flag makes lstTapiDevices_ItemCheck ignore the ticks set while the list fills. The
    // rollback restores it when the function returns.
    const QScopedValueRollback filling(m_fillingDevices, true);
    TapiDeviceLists::Discovery discovery;
    discovery.mediaModes = telephony::MediaModeInteractiveVoice;
    // The wizard only lists the lines; what they report is of no interest here.
    m_tapiDeviceLists.InitTapiDevices(m_tapi, [](const telephony::TapiEvent&) {}, discovery);
    // The first line is ready for the edit button and for a tick by the keyboard.
    if (m_lstTapiDevices.count() > 0)
        m_lstTapiDevices.setCurrentIndex(0);
}

void MainForm::lstTapiDevices_ItemCheck(int row, bool checked)
{
    // Only a new tick made by the user, with the edit button enabled, opens the device dialog for
    // that row.
    if (m_fillingDevices || !checked || !m_tapiDeviceLists.btnEditDeviceEnabled())
        return;
    m_lstTapiDevices.setCurrentIndex(row);
    btnEditDevice_Click();
}

void MainForm::btnEditDevice_Click()
{
    // The confirmed dialog sets the entry's check mark: that is no new tick.
    const QScopedValueRollback filling(m_fillingDevices, true);
    m_tapiDeviceLists.btnEditDevice_Click([this](CDevice& device) {
        frmDevice dialog(this);
        return dialog.EditDevice(device);
    });
}

void MainForm::prepareServerPage()
{
    // gatheredChoices passes this on as serverPageShown, and the save tests expect the password
    // row only when it is set.
    m_serverPageShown = true;
    control<QLineEdit>("txtServerPassword")->setText(serverPasswordToShow());
    // The host name is shown in lower case.
    control<QLineEdit>("txtServername")->setText(QSysInfo::machineHostName().toLower());
}

void MainForm::prepareClientPage()
{
    // Every visit reloads the stored server and password, so text typed on an earlier visit is
    // replaced.
    const ClientConnection stored = storedClientConnection();
    control<QLineEdit>("txtClientServer")->setText(stored.server);
    control<QLineEdit>("txtClientPassword")->setText(stored.password);
}

void MainForm::prepareContactsPage()
{
    // The preset picks optContacts_ plus the source number, and the presets tests show a stored
    // source out of range yielding 0.
    findChild<QRadioButton*>(QStringLiteral("optContacts_%1").arg(presetContactSource()))->setChecked(true);
    // The check starts a mail-client session: the first visit's answer serves every later one.
    if (!m_mailClientOffered)
        m_mailClientOffered = mailClientOffered();
    control<QRadioButton>("optContacts_2")->setVisible(*m_mailClientOffered);
}

bool MainForm::mailClientOffered() const
{
    // Either DisableOutlook set to "1" or "-ignoreoutlook" anywhere in the arguments turns the
    // offer off.
    const bool disabled = userText(QStringLiteral("Options"), QStringLiteral("DisableOutlook")) == QLatin1String("1")
        || m_arguments.join(u' ').contains(QLatin1String("-ignoreoutlook"));
    // Without a check function, or when the check throws, the mail-client option stays hidden.
    if (disabled || !m_mailClientCheck)
        return false;
    try {
        return m_mailClientCheck();
    } catch (...) {
        return false;
    }
}

void MainForm::offerContactManager()
{
    const int answer =
        MsgBox(translated(QStringLiteral("Start Kestrin ContactManager to import and manage your contacts?")),
               vbYesNo | vbQuestion, translated(QStringLiteral("Question")));
    if (answer != vbYes)
        return;
    // The contact manager is looked for beside the running program, and a missing file is reported
    // with its full path.
    const QString folder = QCoreApplication::applicationDirPath();
    const QString program = folder + QStringLiteral("/KestrinContactManager");
    if (QFileInfo::exists(program))
        shellOpener().startProgram(program, {}, folder);
    else
        RaiseError(translated(QStringLiteral("File not found: %s"), {program}));
}

void MainForm::preparePluginPage()
{
    const QScopedValueRollback filling(m_fillingPlugins, true);
    // The previous plug-ins go before the event object they were given.
    m_connectionPlugins.Clear();
    m_lstConnectionPlugins.clear();
    // Each visit creates a fresh event object with this form as host, and the plug-ins are loaded
    // against it.
    auto events = std::make_unique<sdk::KestConnEventObject>();
    events->setHostForm(this);
    m_connectionEventObject = std::move(events);

    ConnectionPluginLoad load{m_connectionPlugins, m_lstConnectionPlugins, nullptr, m_connectionEventObject.get(),
                              wizard::LogStr, m_createConnection};
    load.logProgress = false;
    // The server connection plug-in is left out of the list, because the mode page decides its
    // switch.
    load.skippedProgId = QLatin1String(ServerConnectionProgId);
    load.translatedNames = true;
    LoadConnectionPluginList(load);

    const bool listed = m_lstConnectionPlugins.count() > 0;
    // With an empty list both buttons stay disabled.
    control<QAbstractButton>("btnEditConnPluginSettings")->setEnabled(listed);
    control<QAbstractButton>("btnConnectionPluginInfo")->setEnabled(listed);
}

std::shared_ptr<CConnectionPlugin> MainForm::selectedConnectionPlugin() const
{
    const int row = m_lstConnectionPlugins.currentIndex();
    // The list row counts from 0 and the collection from 1, so row 0 is Item(1).
    return row < 0 ? nullptr : m_connectionPlugins.Item(row + 1);
}

void MainForm::lstConnectionPlugins_Click()
{
    const auto plugin = selectedConnectionPlugin();
    if (!plugin)
        return;
    // A failed HasSettings call disables the button, like a plain false.
    control<QAbstractButton>("btnEditConnPluginSettings")->setEnabled(plugin->objConnection->HasSettings().valueOr(false));
    control<QAbstractButton>("btnConnectionPluginInfo")->setEnabled(true);
}

void MainForm::btnEditConnPluginSettings_Click()
{
    const auto plugin = selectedConnectionPlugin();
    if (!plugin)
        return;
    const QString name = m_lstConnectionPlugins.currentText();
    // Errors while asking or showing are reported with the plug-in's listed name.
    trapErrors(translated(QStringLiteral("Error while showing settings of %s."), {name}), [&] {
        if (plugin->objConnection->HasSettings().value())
            plugin->objConnection->ShowSettings().value();
    }, true);
}

void MainForm::btnConnectionPluginInfo_Click()
{
    const auto plugin = selectedConnectionPlugin();
    if (!plugin)
        return;
    const QString name = m_lstConnectionPlugins.currentText();
    trapErrors(translated(QStringLiteral("Error while showing info of %s."), {name}),
               [&] { plugin->objConnection->ShowAbout().value(); }, true);
}

void MainForm::prepareReverseLookupPage()
{
    {
        // The flag lives only inside this block, so the change handlers ignore the combo fills.
        // cmbReversePlugin_Click below then runs once with the flag cleared.
        const QScopedValueRollback loading(m_loadingReversePlugins, true);
        m_reversePlugins = std::make_unique<ColReversePlugins>(m_createReverse);
        ReversePluginLoad load{*m_reversePlugins, m_cmbReverseCountry, m_cmbReversePlugin, wizard::LogStr};
        load.logProgress = false;
        // When two entries name the same plug-in, the first is kept.
        load.repeated = RepeatedReversePlugin::KeepFirst;
        LoadReversePluginList(load);
    }
    cmbReversePlugin_Click();
    QAbstractButton* lookup = control<QAbstractButton>("cbReverseLookup");
    lookup->setChecked(userNumber(QStringLiteral("Options"), QStringLiteral("ReverseLookup"), 0) == 1);
    // This is called directly because setChecked emits toggled only when the state actually
    // changes.
    applyReverseLookupSwitch();
}

void MainForm::cmbReverseCountry_Click()
{
    if (m_loadingReversePlugins || !m_reversePlugins)
        return;
    // A new country refills the plug-in combo from the loaded collection, and the button states
    // are then set again.
    FillReversePluginList(m_cmbReverseCountry, m_cmbReversePlugin, m_reversePlugins->factory(), m_reversePlugins.get());
    applyReverseLookupSwitch();
}

void MainForm::cmbReversePlugin_Click()
{
    if (m_loadingReversePlugins || !m_reversePlugins)
        return;
    QAbstractButton* settings = control<QAbstractButton>("btnReversePluginSettings");
    const QString progId = m_cmbReversePlugin.currentProgId();
    // With no plug-in chosen, or one that did not load, the settings button is hidden.
    if (progId.isEmpty() || !m_reversePlugins->Exists(progId)) {
        settings->hide();
        return;
    }
    const sdk::PluginResult<bool> hasOptions = m_reversePlugins->Item(progId)->objPlugin->hasOptions();
    settings->setVisible(hasOptions.valueOr(false));
    // A failed hasOptions call hides the button and then reports the plug-in by its name.
    if (!hasOptions.ok())
        RaiseError(translated(QStringLiteral("Unable to load Plugin %s. Please check the Plugin."),
                              {m_cmbReversePlugin.currentText()}));
}

void MainForm::applyReverseLookupSwitch()
{
    const bool on = control<QAbstractButton>("cbReverseLookup")->isChecked();
    control<QWidget>("cmbReverseCountry")->setEnabled(on);
    control<QWidget>("cmbReversePlugin")->setEnabled(on);
    // The settings button is usable only with lookup on and at least one plug-in listed.
    control<QWidget>("btnReversePluginSettings")->setEnabled(on && m_cmbReversePlugin.count() > 0);
}

void MainForm::btnReversePluginSettings_Click()
{
    const QString progId = m_cmbReversePlugin.currentProgId();
    if (progId.isEmpty() || !m_reversePlugins || !m_reversePlugins->Exists(progId))
        return;
    const auto holder = m_reversePlugins->Item(progId);
    trapErrors(QString(), [&] { holder->objPlugin->ShowOptions(this).value(); }, true);
}

WizardChoices MainForm::gatheredChoices() const
{
    WizardChoices choices;
    choices.mode = m_mode;
    choices.serverPageShown = m_serverPageShown;
    choices.serverPassword = control<QLineEdit>("txtServerPassword")->text();
    choices.clientServer = control<QLineEdit>("txtClientServer")->text();
    choices.clientPassword = control<QLineEdit>("txtClientPassword")->text();
    // When neither of the first two options is checked, the source is 2.
    choices.contactSource = control<QRadioButton>("optContacts_0")->isChecked() ? 0
        : control<QRadioButton>("optContacts_1")->isChecked()                  ? 1
                                                                               : 2;
    choices.reverse.lookup = control<QAbstractButton>("cbReverseLookup")->isChecked();
    choices.reverse.country = m_cmbReverseCountry.currentText();
    const QString progId = m_cmbReversePlugin.currentProgId();
    // Plug-in and country code are filled in only for a loaded plug-in. Otherwise they keep
    // WizardChoices' defaults.
    if (m_reversePlugins && !progId.isEmpty() && m_reversePlugins->Exists(progId)) {
        choices.reverse.progId = progId;
        choices.reverse.countryCode = m_reversePlugins->Item(progId)->CountryCode;
    }
    choices.devices = m_devices.items();
    // Every listed plug-in is passed on with its tick, in list order.
    for (int row = 0; row < m_lstConnectionPlugins.count(); ++row)
        choices.connectionPlugins << ConnectionPluginChoice{m_lstConnectionPlugins.progId(row),
                                                            m_lstConnectionPlugins.isChecked(row)};
    return choices;
}

bool MainForm::SaveSettings()
{
    // The result is passed on, but accept and closeEvent ignore it.
    return wizard::SaveSettings(gatheredChoices());
}

sdk::PluginResult<void> MainForm::DoOpenHelp(const QString& strTopic) noexcept
{
    // The body runs inside hostMember, whose result these noexcept members return to the calling
    // plug-in.
    return hostMember([&] { OpenSupportPage(strTopic); });
}

sdk::PluginResult<void> MainForm::DoLogStr(const QString& sLogText) noexcept
{
    return hostMember([&] { wizard::DoLogStr(sLogText); });
}

sdk::PluginResult<QWidget*> MainForm::OwnerWindow() noexcept
{
    // Plug-ins get the wizard itself as the owner of their windows.
    return this;
}

} // namespace kestrin::wizard
