/*
 * Drives the setup wizard window end to end against a virtual telephony provider, a test registry
 * and a fake plug-in module. Each test writes settings and virtual lines, builds a Wizard fixture
 * and steps through the pages with Next and Back. It then checks the current page, the step label,
 * the message boxes, the fake module's journal and the settings written. Plug-in creation is
 * redirected by ProgID prefix to the fake classes, and modal dialogs are answered by a polling
 * timer. init() resets settings, lines, routers, boxes, fake state, shell opener and clipboard
 * before every test.
 */
#include "setupwizard/windows/MainForm.h"

#include "common/Component.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "common/Shell.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/devices/LineReportsLog.h"
#include "main/windows/device/frmDevice.h"
#include "platform/registry/Registry.h"
#include "platform/telephony/TelephonyLines.h"
#include "platform/telephony/VirtualTapiProvider.h"
#include "setupwizard/core/WizardSettings.h"
#include "sdk/host/ComponentCreation.h"
#include "sdk/host/ComponentRegistration.h"
#include "sdk/tests/fakeplugin/FakePluginControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>

using namespace kestrin;
using namespace kestrin::wizard;
using kestrin::registry::Root;

namespace {

using Lines = QList<QPair<QString, int>>;

// The user-settings section of the server link. Its Enabled value takes part in choosing the
// preset mode, and leaving the mode page writes it: 0 in server mode, 1 in client mode.
const QString ServerConnection = QStringLiteral("ConnectionPlugins\\KestConnectionTapiServer.Connection");

sdk::fake::FakePluginControl& fakeControl()
{
    // The canonical path is the same one registerFakeClasses writes. RTLD_NODELETE keeps the
    // module mapped even though the handle is never closed, so the returned reference stays usable
    // for the whole run.
    const QByteArray path = QFile::encodeName(QFileInfo(QString::fromUtf8(KESTFAKE_MODULE)).canonicalFilePath());
    void* module = ::dlopen(path.constData(), RTLD_NOW | RTLD_NODELETE);
    Q_ASSERT(module);
    // Q_ASSERT checks only in debug builds, so a missing entry point is caught there and nowhere
    // else.
    auto control = reinterpret_cast<sdk::fake::ControlFunction>(::dlsym(module, sdk::fake::ControlEntry));
    Q_ASSERT(control);
    return *control();
}

void registerFakeClasses()
{
    // Both fake ProgIDs are registered to the same module file. createFake maps the tests' ProgIDs
    // onto these two names.
    const QString module = QFileInfo(QString::fromUtf8(KESTFAKE_MODULE)).canonicalFilePath();
    for (const char* progId : {"KestFake.Connection", "KestFake.CLookUp"})
        registry::RegSetText(Root::LocalMachine, sdk::registrationKey(progId), sdk::LibraryValueName, module);
}

// ProgIDs "Kest.C..." are the fake connection class, "Kest.R..." the fake reverse-lookup
// class; any other goes to the registrations, where it is not found.
template <class I>
sdk::PluginResult<std::unique_ptr<I>> createFake(const QString& progId, const char* prefix, const char* fakeClass)
{
    // Example: "Kest.C4" with prefix "Kest.C" becomes "KestFake.Connection". "Kest.Missing" and
    // "_Kest.C3" do not start with the prefix, so they are looked up as they are;
    // connectionPluginPage expects "Kest.Missing" to fail and be logged.
    return sdk::createComponent<I>(progId.startsWith(QLatin1String(prefix)) ? QString::fromLatin1(fakeClass) : progId);
}

// The machine's telephone lines for the virtual provider: (name, media modes) in order.
void defineLines(const Lines& lines)
{
    const QString key = QString::fromLatin1(telephony::VirtualTapiProvider::LinesKey);
    // The whole key is removed and created again, so lines from an earlier test never remain, and
    // an empty list still leaves the key present.
    registry::hive(Root::LocalMachine).deleteTree(key);
    registry::hive(Root::LocalMachine).createKey(key);
    for (int i = 0; i < lines.size(); ++i) {
        // Lines are stored as Line0, Line1 and so on, so their order is the list's order;
        // listedLines expects these indices as the rows' item data.
        const QString lineKey = key + QStringLiteral("\\Line%1").arg(i);
        registry::RegSetText(Root::LocalMachine, lineKey, "Name", lines.at(i).first);
        registry::RegSetText(Root::LocalMachine, lineKey, "MediaModes", QString::number(lines.at(i).second));
    }
}

// Runs act on the next modal window while a dialog opens; counts how many came.
struct ModalAnswerer {
    int shown = 0;
    std::function<void(QWidget*)> act;
    QTimer timer;
    ModalAnswerer(std::function<void(QWidget*)> action)
        : act(std::move(action))
    {
        // The timer fires every 10 ms. It keeps firing inside the nested event loop of a modal
        // dialog, so act reaches the dialog while the call that opened it is still running.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Every tick that finds a modal widget counts, so act must close the dialog before the
            // next tick or it is counted again.
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++shown;
                act(modal);
            }
        });
        timer.start();
    }
};

// Fixture: the wizard over the virtual lines, or over given lines, with its plug-in factories
// redirected to the fake classes.
struct Wizard {
    // tapi is declared before form, so it is built first and destroyed last, outliving the form
    // that holds a reference to it.
    telephony::VirtualTapiProvider tapi;
    MainForm form;
    // The virtual lines alone, unless lines are given.
    explicit Wizard(const QStringList& arguments = {}, telephony::TapiWrapper* lines = nullptr)
        : form(lines ? *lines : tapi, arguments)
    {
        // The factories are replaced right after construction and before any Next, so the plug-in
        // and reverse-lookup pages create their plug-ins through createFake.
        form.setPluginFactories(
            [](const QString& progId) {
                return createFake<sdk::IKestrinConnectionPlugin>(progId, "Kest.C", "KestFake.Connection");
            },
            [](const QString& progId) {
                return createFake<sdk::IKestrinReversePlugin>(progId, "Kest.R", "KestFake.CLookUp");
            });
        // The form is shown because isVisible is false for every child of a hidden window; the
        // button and control visibility checks depend on this.
        form.show();
    }
    // Looks a child up by object name; in debug builds a misspelt or renamed control stops at the
    // assert.
    template <class T>
    T* get(const char* name)
    {
        T* child = form.findChild<T*>(QLatin1String(name));
        Q_ASSERT(child);
        return child;
    }
    // click() emits clicked as well as toggled, so the mode choice travels the same signals as a
    // user's click.
    void chooseMode(int mode) { get<QRadioButton>(qPrintable(QStringLiteral("optMode_%1").arg(mode)))->click(); }
    // Next until the page is shown (or the path ends).
    void nextTo(int page)
    {
        // Stops on the wanted page or after ten presses. A refused Next or the end of the path
        // makes no progress, and the guard keeps the loop finite, so callers check currentId
        // afterwards.
        for (int guard = 0; guard < 10 && form.currentId() != page; ++guard)
            form.next();
    }
    QString nextText() { return form.button(QWizard::NextButton)->text(); }
};

} // namespace

class TestWizardWindow : public QObject {
    Q_OBJECT
private:
    // One world for the whole run: a module opens its own hive connections once.
    std::unique_ptr<kestrin::testing::TestEnvironment> m_env;
    // Records shell open requests instead of starting programs; contactManagerOffer checks that it
    // stays empty.
    std::shared_ptr<RecordingShellOpener> m_shell;

private slots:
    void initTestCase()
    {
        // The fake classes are registered once, after the environment exists, so their
        // registrations stay in place for every test.
        m_env = std::make_unique<kestrin::testing::TestEnvironment>();
        registerFakeClasses();
    }
    void init()
    {
        registry::hive(Root::CurrentUser).deleteTree("Software\\Dulcamo\\Kestrin");
        // Routers are removed too, so the ones routerLineOptionsMoved writes do not reach later
        // tests.
        registry::hive(Root::LocalMachine).deleteTree(telephony::VirtualTapiProvider::LinesKey);
        registry::hive(Root::LocalMachine).deleteTree(telephony::RoutersKey);
        // Recorded box requests and scripted answers are emptied, so counts such as one request in
        // closeBox cover only this test.
        m_env->boxes().requests.clear();
        m_env->boxes().script.clear();
        // Resets the fake module's state, so journal counts such as two Connection.Init calls
        // refer to this test alone.
        fakeControl().reset();
        // A fresh recording opener per test keeps shell requests from carrying over between tests.
        m_shell = std::make_shared<RecordingShellOpener>();
        setShellOpener(m_shell);
        // serverPassword compares the clipboard with the shown password, so no earlier text may
        // remain.
        QApplication::clipboard()->clear();
    }
    void cleanupTestCase() { m_env.reset(); }

    // A start with no stored settings shows the welcome page as step 1 of 7, with mode 0 preset
    // and no message box.
    void firstStart()
    {
        Wizard w;
        QCOMPARE(w.form.windowTitle(), QString("Kestrin - Setup wizard"));
        QCOMPARE(w.form.currentId(), int(PageWelcome));
        QCOMPARE(w.form.stepText(), QString("Step 1 of 7"));
        QVERIFY(w.get<QRadioButton>("optMode_0")->isChecked());
        QVERIFY(!w.form.button(QWizard::BackButton)->isVisible());
        QVERIFY(!w.form.button(QWizard::CancelButton)->isVisible());
        QCOMPARE(w.nextText(), QString("&Next >"));
        QVERIFY2(m_env->boxes().requests.isEmpty(), qPrintable(m_env->boxes().texts().join(" // ")));
    }

    void presetMode_data()
    {
        QTest::addColumn<QString>("serverEnabled");
        QTest::addColumn<QString>("clientEnabled");
        QTest::addColumn<int>("mode");
        // When both are 1 the server wins; the server link alone gives client mode.
        QTest::newRow("server wins over the client link") << "1" << "1" << int(ModeServer);
        QTest::newRow("client link") << "0" << "1" << int(ModeClient);
    }
    void presetMode()
    {
        QFETCH(QString, serverEnabled);
        QFETCH(QString, clientEnabled);
        QFETCH(int, mode);
        // The settings are written before the Wizard is built, and the preset mode is checked
        // right after construction.
        SaveUserSetting("Options\\Server", "Enabled", serverEnabled);
        SaveUserSetting(ServerConnection, "Enabled", clientEnabled);
        Wizard w;
        QCOMPARE(int(w.form.mode()), mode);
        QVERIFY(w.get<QRadioButton>(qPrintable(QStringLiteral("optMode_%1").arg(mode)))->isChecked());
    }

    // The path and step labels as the mode and the machine's lines decide; Back keeps the
    // path until Next on the mode page recomputes it.
    void pageFlow()
    {
        // With no lines the server path has no local device page: 0, 1, 3, 5, 6, 7, 8 is seven
        // steps.
        defineLines({});
        Wizard w;
        w.form.next();
        w.chooseMode(ModeServer);
        w.form.next();
        QCOMPARE(w.form.pagePath().pages(), (QList<int>{0, 1, 3, 5, 6, 7, 8}));
        QCOMPARE(w.form.currentId(), int(PageServerSettings));
        w.form.next();
        QCOMPARE(w.form.currentId(), int(PagePlugins));
        // PagePlugins is the fourth entry of the server path {0, 1, 3, 5, 6, 7, 8}, hence "Step 4
        // of 7".
        QCOMPARE(w.form.stepText(), QString("Step 4 of 7"));
        // Next on the mode page has already written the server link's Enabled as 0, long before
        // any Exit.
        QCOMPARE(userText(ServerConnection, "Enabled"), QString("0"));

        // Two Back presses return to the mode page; the old path stays until Next there recomputes
        // it for client mode.
        w.form.back();
        w.form.back();
        QCOMPARE(w.form.currentId(), int(PageChooseMode));
        w.chooseMode(ModeClient);
        w.form.next();
        QCOMPARE(w.form.pagePath().pages(), (QList<int>{0, 1, 4, 5, 6, 7, 8}));
        QCOMPARE(userText(ServerConnection, "Enabled"), QString("1"));
        QCOMPARE(w.form.currentId(), int(PageConnectToServer));

        // A name of only spaces is let through by the client page, as reaching the Done page below
        // shows.
        w.get<QLineEdit>("txtClientServer")->setText("   ");
        w.nextTo(PageDone);
        QCOMPARE(w.form.currentId(), int(PageDone));
        QCOMPARE(w.form.stepText(), QString("Step 7 of 7"));
        // On the Done page the Finish button, captioned Exit, takes the place of Next; Back brings
        // Next back with its usual caption.
        QVERIFY(w.form.button(QWizard::FinishButton)->isVisible());
        QCOMPARE(w.form.button(QWizard::FinishButton)->text(), QString("Exit"));
        QVERIFY(!w.form.button(QWizard::NextButton)->isVisible());
        w.form.back();
        QVERIFY(w.form.button(QWizard::NextButton)->isVisible());
        QVERIFY(!w.form.button(QWizard::FinishButton)->isVisible());
        QCOMPARE(w.nextText(), QString("&Next >"));
    }

    void singleMachineWithoutLines()
    {
        // Single-machine mode without lines drops the device page, so its path has six pages and
        // the plug-in page is third.
        defineLines({});
        Wizard w;
        w.form.next();
        w.form.next();
        QCOMPARE(w.form.currentId(), int(PagePlugins));
        QCOMPARE(w.form.stepText(), QString("Step 3 of 6"));
    }

    void listedLines_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("ids");
        // Lines whose names begin with H323 or IPCONF are left out; "My H323" has that text later
        // in its name, so it stays, with item data 2.
        QTest::newRow("conference prefixes") << Lines{{"H323 x", 4}, {"IPCONF y", 4}, {"My H323", 4}}
                                             << QStringList{"My H323"} << QList<int>{2};
        // Media modes 4 and 12 are listed and 8 and 0 are not, which matches a test for the bit 4;
        // the ids 0 and 3 are the lines' indices.
        QTest::newRow("media modes") << Lines{{"Voice", 4}, {"Automated", 8}, {"None", 0}, {"Both", 12}}
                                     << QStringList{"Voice", "Both"} << QList<int>{0, 3};
    }
    void listedLines()
    {
        QFETCH(Lines, lines);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, ids);
        defineLines(lines);
        Wizard w;
        w.nextTo(PageChooseMode);
        w.form.next();
        QCOMPARE(w.form.currentId(), int(PageLocalDevice));
        OptionList& list = w.form.lstTapiDevices();
        QStringList listedNames;
        QList<int> listedIds;
        for (int row = 0; row < list.count(); ++row) {
            listedNames << list.text(row);
            listedIds << list.itemData(row);
        }
        QCOMPARE(listedNames, names);
        QCOMPARE(listedIds, ids);
        QVERIFY(w.get<QAbstractButton>("btnEditDevice")->isEnabled());
    }

    // A router line whose options move to its new name at the line search keeps its tick, and
    // the wizard's log says so as the program's does.
    void routerLineOptionsMoved()
    {
        defineLines({});
        // Two routers on one host each get their port in the line name, so the name the tick was
        // saved under no longer matches either line.
        for (const auto& [key, port] : {std::pair{"Home", "1013"}, std::pair{"Zoo", "1014"}}) {
            registry::RegSetText(Root::LocalMachine, QString::fromLatin1(telephony::RoutersKey) + u'\\' + key, "Host",
                                 "127.0.0.1");
            registry::RegSetText(Root::LocalMachine, QString::fromLatin1(telephony::RoutersKey) + u'\\' + key, "Port",
                                 port);
        }
        // Ticked while Home was alone on its host.
        SaveUserSetting("Options\\Devices\\Router call monitor (127.0.0.1)", "Monitor", "1");
        // The scope guard switches logging off again even when a failed check returns early from
        // the test.
        component().logMode = true;
        const auto logOff = qScopeGuard([] { component().logMode = false; });
        // The log file is removed first, so the count of moved-options messages covers this run
        // only.
        QFile::remove(GetLogfilename());
        telephony::VirtualTapiProvider virtualLines;
        // The lines are built outside the wizard, over the settings' devices section, and their
        // reports go through the wizard's DoLogStr; the wizard is then given these lines instead
        // of the fixture's.
        const auto lines = telephony::makeTelephonyLines(virtualLines, sectionKeyPath("Options\\Devices"));
        logLineReports(*lines, lines.get(), wizard::DoLogStr);
        Wizard w({}, lines.get());
        w.nextTo(PageChooseMode);
        w.form.next();

        const QString home = "Router call monitor (127.0.0.1:1013)";
        OptionList& list = w.form.lstTapiDevices();
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.text(0), home);
        // Home is listed first and keeps the tick stored under its old name; Zoo is second and
        // unticked.
        QCOMPARE(list.checkedRows(), QList<int>{0});
        QFile log(GetLogfilename());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(log.readAll());
        // Exactly one move is logged, so the search the wizard runs on its device page does not
        // report it again.
        QCOMPARE(logText.count("The options of line"), 1);
        QVERIFY2(logText.contains("The options of line Router call monitor (127.0.0.1) are now those of line " + home),
                 qPrintable(logText));
    }

    // Ticking a line opens its device dialog once; OK saves at once, Cancel changes nothing;
    // unticking and a new search open none.
    void deviceDialog()
    {
        defineLines({{"Line A", 4}, {"Line B", 4}});
        Wizard w;
        w.nextTo(PageChooseMode);
        w.form.next();
        OptionList& list = w.form.lstTapiDevices();
        {
            // The answerer lives only in this block, so its timer stops before the checks after
            // it; setChecked returns only after the dialog has been answered inside it.
            ModalAnswerer okay([](QWidget* modal) {
                auto* dialog = qobject_cast<frmDevice*>(modal);
                QVERIFY(dialog);
                dialog->btnOk->click();
            });
            // Ticking row 0 opens the device dialog modally, inside this call.
            list.setChecked(0, true);
            QCOMPARE(okay.shown, 1);
        }
        // OK has already written Monitor = 1 for Line A, before any Exit.
        QCOMPARE(userText("Options\\Devices\\Line A", "Monitor"), QString("1"));
        QVERIFY(list.isChecked(0));
        {
            ModalAnswerer cancel([](QWidget* modal) { qobject_cast<frmDevice*>(modal)->btnCancel->click(); });
            list.setChecked(1, true);
            QCOMPARE(cancel.shown, 1);
        }
        // Cancel writes nothing, yet the tick stays in the list.
        QVERIFY(userText("Options\\Devices\\Line B", "Monitor").isEmpty());
        QVERIFY(list.isChecked(1));
        {
            ModalAnswerer none([](QWidget* modal) { modal->close(); });
            // Unticking, and the new search that Back and Next start, must open no dialog; if one
            // came, close() would end it and shown would count it.
            list.setChecked(1, false);
            w.form.back();
            w.form.next();
            QCOMPARE(none.shown, 0);
        }
        QVERIFY(list.isChecked(0));
        QVERIFY(!list.isChecked(1));
    }

    void pageChecks()
    {
        // Line A is defined but left unticked, so Next on the device page is refused with a single
        // box.
        defineLines({{"Line A", 4}});
        Wizard w;
        w.nextTo(PageChooseMode);
        w.form.next();
        w.form.next();
        QCOMPARE(w.form.currentId(), int(PageLocalDevice));
        // Only the start of the text is compared, so further lines in the box do not matter.
        QCOMPARE(m_env->boxes().texts().size(), 1);
        QVERIFY(m_env->boxes().texts().at(0).startsWith("Choose at least one Tapi device to monitor."));

        w.form.back();
        w.chooseMode(ModeClient);
        w.form.next();
        // With the server name empty, Next stays on the client page and no server options key is
        // created.
        w.form.next();
        QCOMPARE(w.form.currentId(), int(PageConnectToServer));
        QCOMPARE(m_env->boxes().texts().last(), QString("Please enter the name of the server"));
        QVERIFY(!registry::RegKeyExists(Root::CurrentUser, sectionKeyPath("Options\\Server")));
    }

    void serverPassword()
    {
        defineLines({});
        {
            Wizard w;
            w.nextTo(PageChooseMode);
            w.chooseMode(ModeServer);
            w.form.next();
            const QString shown = w.get<QLineEdit>("txtServerPassword")->text();
            // A fresh password is eight letters or digits, and the server name is the host name in
            // lower case.
            QVERIFY2(QRegularExpression("^[0-9A-Za-z]{8}$").match(shown).hasMatch(), qPrintable(shown));
            QCOMPARE(w.get<QLineEdit>("txtServername")->text(), QSysInfo::machineHostName().toLower());
            // The clipboard button copies exactly the password shown.
            w.get<QAbstractButton>("btnPass2Clipboard")->click();
            QCOMPARE(QApplication::clipboard()->text(), shown);
        }
        // With a password stored, the server page shows it instead of making a new one.
        SaveUserSetting("Options\\Server", "Pass", "Stored12", true);
        Wizard w;
        w.nextTo(PageChooseMode);
        w.chooseMode(ModeServer);
        w.form.next();
        QCOMPARE(w.get<QLineEdit>("txtServerPassword")->text(), QString("Stored12"));
    }

    // Client mode writes the link and keeps the server's password; Exit closes the window
    // about 100 ms later, having written once.
    void clientRunToTheEnd()
    {
        // Stored values that the client page must show, and that Exit must keep or overwrite.
        SaveUserSetting("Options\\Server", "Pass", "keepme", true);
        SaveUserSetting(ServerConnection, "Server", "oldhost");
        SaveUserSetting(ServerConnection, "Password", "oldpw", true);
        SaveUserSetting("Options", "DataSource", "0");
        Wizard w;
        w.nextTo(PageChooseMode);
        w.chooseMode(ModeClient);
        w.form.next();
        QCOMPARE(w.get<QLineEdit>("txtClientServer")->text(), QString("oldhost"));
        QCOMPARE(w.get<QLineEdit>("txtClientPassword")->text(), QString("oldpw"));
        w.get<QLineEdit>("txtClientServer")->setText("callhost");
        w.get<QLineEdit>("txtClientPassword")->setText("pw");
        w.nextTo(PageDone);
        QCOMPARE(w.form.currentId(), int(PageDone));

        // The first Exit writes the settings at once, but the window stays visible until the
        // unload timer closes it.
        w.form.button(QWizard::FinishButton)->click();
        QCOMPARE(userText(ServerConnection, "Server"), QString("callhost"));
        QCOMPARE(GetUserSetting(ServerConnection, "Password", QString(), true).toString(), QString("pw"));
        QCOMPARE(userText(ServerConnection, "Enabled"), QString("1"));
        // The server's own password survives, and the server is switched off in client mode.
        QCOMPARE(GetUserSetting("Options\\Server", "Pass", QString(), true).toString(), QString("keepme"));
        QCOMPARE(userText("Options\\Server", "Enabled"), QString("0"));
        QVERIFY(w.form.isVisible());
        // A second Exit writes nothing more.
        SaveUserSetting(ServerConnection, "Server", "changed");
        // The stored server was changed just before this click, so the check below tells whether
        // this Exit saved again; QTRY runs the event loop for up to a second, which lets the
        // unload timer close the window.
        w.form.button(QWizard::FinishButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.form.isVisible(), 1000);
        QCOMPARE(userText(ServerConnection, "Server"), QString("changed"));
        QVERIFY2(m_env->boxes().requests.isEmpty(), qPrintable(m_env->boxes().texts().join(" // ")));
    }

    void closeBox()
    {
        defineLines({});
        Wizard w;
        w.nextTo(PageChooseMode);
        w.chooseMode(ModeServer);
        w.form.next();
        // The scripted box answers No, so close() returns false and the page stays as it was.
        m_env->boxes().script = {{vbNo, false}};
        QVERIFY(!w.form.close());
        QCOMPARE(w.form.currentId(), int(PageServerSettings));
        QCOMPARE(m_env->boxes().requests.size(), 1);
        QCOMPARE(m_env->boxes().requests.at(0).text, QString("Setup not finished. Close anyway?"));
        QCOMPARE(m_env->boxes().requests.at(0).title, QString("Question"));
        // Yes lets the window close without saving, so no server options key exists.
        m_env->boxes().script = {{vbYes, false}};
        QVERIFY(w.form.close());
        QVERIFY(!registry::RegKeyExists(Root::CurrentUser, sectionKeyPath("Options\\Server")));
    }

    // On the Done page the close box keeps the settings, as Exit would, without a question.
    void closeBoxOnDonePage()
    {
        // DataSource 0 keeps option 0 on the contacts page. Unset, option 1 would be chosen, and
        // Next would ask about the contact manager, adding a box.
        SaveUserSetting("Options", "DataSource", "0");
        defineLines({});
        Wizard w;
        w.nextTo(PageDone);
        // close() on the Done page succeeds without a question and writes the settings checked
        // below.
        QVERIFY(w.form.close());
        QCOMPARE(userText("Options\\Server", "Enabled"), QString("0"));
        QCOMPARE(userText("Options", "ReverseLookup"), QString("0"));
        QVERIFY2(m_env->boxes().requests.isEmpty(), qPrintable(m_env->boxes().texts().join(" // ")));
    }

    void contactsPage_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("disableOutlook");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("shown");
        // Nothing stored selects option 1 and offers a reachable mail client. An unknown 7 selects
        // option 0, and an unreachable client hides option 2. The switch-off setting or the
        // command-line argument hides option 2 without asking, and a stored 2 stays selected while
        // hidden.
        QTest::newRow("first run") << QString() << QString() << QStringList{} << true << 1 << true << true;
        QTest::newRow("stored 7 selects none") << "7" << QString() << QStringList{} << false << 0 << true << false;
        QTest::newRow("switched off") << "2" << "1" << QStringList{} << true << 2 << false << false;
        QTest::newRow("-ignoreoutlook") << "0" << QString() << QStringList{"-ignoreoutlook"} << true << 0 << false << false;
    }
    void contactsPage()
    {
        QFETCH(QString, dataSource);
        QFETCH(QString, disableOutlook);
        QFETCH(QStringList, arguments);
        QFETCH(bool, reachable);
        QFETCH(int, selected);
        // A null QString marks a setting that is left unwritten, as distinct from an empty value.
        if (!dataSource.isNull())
            SaveUserSetting("Options", "DataSource", dataSource);
        if (!disableOutlook.isNull())
            SaveUserSetting("Options", "DisableOutlook", disableOutlook);
        defineLines({});
        Wizard w(arguments);
        int asked = 0;
        // The counter sees only calls made after the check is set, so a positive count shows the
        // check runs on the way to the contacts page.
        w.form.setMailClientCheck([&] {
            ++asked;
            return reachable;
        });
        w.nextTo(PageContacts);
        QVERIFY(w.get<QRadioButton>(qPrintable(QStringLiteral("optContacts_%1").arg(selected)))->isChecked());
        QTEST(asked > 0, "asked");
        QTEST(w.get<QRadioButton>("optContacts_2")->isVisible(), "shown");
    }

    // A second visit keeps the first answer and does not start another mail-client session.
    void contactsPageChecksMailClientOnce()
    {
        defineLines({});
        Wizard w;
        int asked = 0;
        // The first call answers true and any later call false, so a second check would hide
        // option 2.
        w.form.setMailClientCheck([&] { return ++asked == 1; });
        w.nextTo(PageContacts);
        w.form.back();
        w.form.next();
        QCOMPARE(w.form.currentId(), int(PageContacts));
        QCOMPARE(asked, 1);
        QVERIFY(w.get<QRadioButton>("optContacts_2")->isVisible());
    }

    void contactManagerOffer()
    {
        defineLines({});
        Wizard w;
        w.nextTo(PageContacts);
        // Option 1 with a Yes answer asks to start the contact manager; the program file is
        // missing beside the application, so an error box follows instead of a shell request.
        w.get<QRadioButton>("optContacts_1")->setChecked(true);
        m_env->boxes().script = {{vbYes, false}};
        w.form.next();
        QCOMPARE(w.form.currentId(), int(PageReverseLookup));
        const QString program = QCoreApplication::applicationDirPath() + "/KestrinContactManager";
        QCOMPARE(m_env->boxes().requests.at(0).text,
                 QString("Start Kestrin ContactManager to import and manage your contacts?"));
        QVERIFY(m_shell->requests.isEmpty());
        QVERIFY(m_env->boxes().texts().at(1).contains("File not found: " + program));
    }

    // Left out: a version mismatch, "_x", the server link, Init false, a failed creation; a
    // second visit creates and initialises again and lists once.
    void connectionPluginPage()
    {
        // The machine's interface version is 2, so a plug-in stating version 1 is left out.
        SaveMachineSetting(QString(), "InterfaceVersion", "2");
        const auto list = [](const QString& progId, const QString& name, const QString& version = "2") {
            SaveUserSetting("ConnectionPlugins\\" + progId, "Name", name);
            SaveUserSetting("ConnectionPlugins\\" + progId, "InterfaceVersion", version);
            SaveUserSetting("ConnectionPlugins\\" + progId, "Enabled", "1");
        };
        list("Kest.C1", "First");
        list("Kest.C2", "Old", "1");
        list("_Kest.C3", "Hidden");
        // The helper writes Enabled 1 for the server link as well; the next line sets it back to
        // 0.
        list("KestConnectionTapiServer.Connection", "Server link");
        list("Kest.Missing", "Missing");
        list("Kest.C4", "Second");
        // Listed or not, the server link only decides the preset mode.
        SaveUserSetting(ServerConnection, "Enabled", "0");
        // Kest.C4 is listed but unticked, so the final check shows that ticking it and finishing
        // writes Enabled 1.
        SaveUserSetting("ConnectionPlugins\\Kest.C4", "Enabled", "0");
        component().logMode = true;
        const auto logOff = qScopeGuard([] { component().logMode = false; });
        QFile::remove(GetLogfilename());
        defineLines({});
        Wizard w;
        w.nextTo(PagePlugins);

        OptionList& plugins = w.form.lstConnectionPlugins();
        // Of the six entries only Kest.C1 and Kest.C4 remain, and only C1 is ticked, from its
        // stored Enabled value.
        QCOMPARE(plugins.count(), 2);
        QCOMPARE(plugins.progId(0), QString("Kest.C1"));
        QCOMPARE(plugins.progId(1), QString("Kest.C4"));
        QCOMPARE(plugins.checkedRows(), QList<int>{0});
        // Init ran twice, once for each listed plug-in, and the failed creation of Kest.Missing is
        // logged once.
        QCOMPARE(fakeControl().journal().filter("Connection.Init").size(), 2);
        QFile log(GetLogfilename());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(log.readAll());
        QCOMPARE(logText.count("Unable to load plugin"), 1);
        QVERIFY(logText.contains("Unable to load plugin \"Kest.Missing: "));

        // Settings before any click: nothing; a fill opened no dialog.
        QVERIFY(!fakeControl().journal().join(' ').contains("ShowSettings"));
        // With no current row the settings button opens nothing.
        w.get<QAbstractButton>("btnEditConnPluginSettings")->click();
        QVERIFY(!fakeControl().journal().join(' ').contains("ShowSettings"));

        w.form.back();
        w.form.next();
        QCOMPARE(plugins.count(), 2);
        // Back and Next create and initialise the plug-ins again, so Init reaches four while only
        // two instances are alive: those from the first fill were released.
        QCOMPARE(fakeControl().journal().filter("Connection.Init").size(), 4);
        QCOMPARE(fakeControl().liveInstances(), 2);

        plugins.setCurrentIndex(0);
        QVERIFY(w.get<QAbstractButton>("btnConnectionPluginInfo")->isEnabled());
        w.get<QAbstractButton>("btnConnectionPluginInfo")->click();
        QVERIFY(fakeControl().journal().join(' ').contains("Connection.ShowAbout"));

        // Ticking Kest.C4 and finishing writes Enabled 1 for it.
        plugins.setChecked(1, true);
        w.nextTo(PageDone);
        w.form.accept();
        QCOMPARE(userText("ConnectionPlugins\\Kest.C4", "Enabled"), QString("1"));
        // Kest.C2, left out of the list, keeps its stored Enabled 1 and is not switched off.
        QCOMPARE(userText("ConnectionPlugins\\Kest.C2", "Enabled"), QString("1"));
    }

    // Country A holds "_x", an unregistered ProgID, R1 and R2; B holds R3. The writer takes the
    // holder of the chosen ProgID.
    void reverseLookupPage()
    {
        SaveUserSetting("ReversePlugins\\A", "_x", "Hidden");
        SaveUserSetting("ReversePlugins\\A", "Kest.Unknown", "Unknown");
        SaveUserSetting("ReversePlugins\\A", "Kest.R1", "One");
        SaveUserSetting("ReversePlugins\\A", "Kest.R2", "Two");
        SaveUserSetting("ReversePlugins\\B", "Kest.R3", "Three");
        SaveUserSetting("ReversePlugins\\B", "Kest.R1", "One again");
        // The stored country and plug-in are selected when the page is first shown.
        SaveUserSetting("Options", "ReverseCountry", "A");
        SaveUserSetting("Options", "ReversePlugin", "Kest.R2");
        SaveUserSetting("Options", "ReverseLookup", "1");
        SaveUserSetting("Options", "DataSource", "0");
        defineLines({});
        Wizard w;
        w.nextTo(PageReverseLookup);

        QCOMPARE(w.form.cmbReverseCountry().currentText(), QString("A"));
        QCOMPARE(w.form.cmbReversePlugin().count(), 2);
        QCOMPARE(w.form.cmbReversePlugin().currentProgId(), QString("Kest.R2"));
        QVERIFY(w.get<QCheckBox>("cbReverseLookup")->isChecked());
        // The settings button is hidden while the fake plug-in reports no options.
        QVERIFY(!w.get<QAbstractButton>("btnReversePluginSettings")->isVisible());
        QVERIFY2(m_env->boxes().requests.isEmpty(), qPrintable(m_env->boxes().texts().join(" // ")));

        // The answer is set before the country changes, so the plug-in chosen for B reports
        // options and its settings button appears.
        fakeControl().setAnswer("CLookUp.hasOptions", true);
        // Setting the list's index directly, as the drop-down binding does on a user's choice,
        // refills the plug-in list for B.
        w.form.cmbReverseCountry().setCurrentIndex(1);
        // R1 stays with A, the first country that lists it.
        QCOMPARE(w.form.cmbReversePlugin().count(), 1);
        QCOMPARE(w.form.cmbReversePlugin().currentProgId(), QString("Kest.R3"));
        QVERIFY(w.get<QAbstractButton>("btnReversePluginSettings")->isVisible());

        // Unticking reverse lookup disables the plug-in drop-down; the plug-in and country are
        // still written, with ReverseLookup 0.
        w.get<QCheckBox>("cbReverseLookup")->setChecked(false);
        QVERIFY(!w.get<QWidget>("cmbReversePlugin")->isEnabled());
        w.form.next();
        w.form.accept();
        QCOMPARE(userText("Options", "ReversePlugin"), QString("Kest.R3"));
        QCOMPARE(userText("Options", "ReverseCountry"), QString("B"));
        QCOMPARE(userText("Options", "CountryCode"), QString("49"));
        QCOMPARE(userText("Options", "ReverseLookup"), QString("0"));
    }

    void noReverseCountry()
    {
        // With no reverse-lookup countries stored, the stored CountryCode is kept, an empty
        // plug-in is written and the settings button stays disabled.
        SaveUserSetting("Options", "CountryCode", "1");
        defineLines({});
        Wizard w;
        w.nextTo(PageDone);
        w.form.accept();
        QCOMPARE(userText("Options", "CountryCode"), QString("1"));
        QCOMPARE(userText("Options", "ReversePlugin"), QString(""));
        QVERIFY(!w.get<QWidget>("btnReversePluginSettings")->isEnabled());
    }
};

QTEST_MAIN(TestWizardWindow)
#include "tst_wizardwindow.moc"
