#include "main/engine/MainForm.h"
#include "main/engine/PowerEvents.h"
#include "main/engine/ProgramStartup.h"
#include "main/engine/UnixSignalWatcher.h"
#include "main/engine/UpdateCheck.h"
#include "main/engine/devices/LineReportsLog.h"
#include "main/engine/automation/Automation.h"
#include "main/server/CallerIdServer.h"
#include "main/windows/MainWindow.h"
#include "main/windows/WindowSeams.h"

#include "common/Component.h"
#include "common/LanguageStartup.h"
#include "common/LocVesk.h"
#include "common/LocalTimeZone.h"
#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/NoDisplay.h"
#include "common/OffscreenNotes.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/gui/DesktopServices.h"
#include "common/gui/QtTextTranslator.h"
#include "common/gui/WidgetMessageBoxes.h"
#include "platform/telephony/PhoneControlServer.h"
#include "platform/telephony/TelephonyLines.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QApplication>
#include <QDBusConnection>

#include <cstdio>
#include <memory>

using namespace kestrin;

int main(int argc, char* argv[])
{
    // Run without a screen, every notification window would leave its platform notes on stderr.
    dropOffscreenNotes();
    // The tray and its windows wait for a user: without a display the program starts only to say
    // so. Run headless, it is put on the offscreen platform by whoever starts it (scripts/run).
    const bool noDisplay = runOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    // Every call reads the local time several times: the zone file is read once, not checked each time.
    const LocalTimeZone localTimeZone;
    // The system asks the program to end (log-off, shutdown, kill): no question, no save.
    UnixSignalWatcher signalWatcher;
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    // A tray program keeps running when its last window or a message box closes.
    QApplication::setQuitOnLastWindowClosed(false);

    component().name = QStringLiteral("Kestrin");
    component().title = QStringLiteral("Kestrin");
    component().selfConfirmingErrorBox = true;
    installDesktopServices();

    // Outlives every window: all their texts pass through it.
    LocVesk locVesk;
    locVesk.sLanguageTableName = QStringLiteral("resstrings");
    installTranslation(locVesk);
    // Qt's own texts (box buttons, file dialogs) in the language chosen, not the locale's.
    installQtTextTranslation();

    // The telephone lines: the virtual provider, steered by the local phone control when it is
    // switched on, joined by the real lines the machine's settings name.
    telephony::VirtualTapiProvider virtualLines;
    telephony::VirtualPhoneControl phoneControl(virtualLines);
    const std::unique_ptr<telephony::TelephonyLines> tapiLines =
        telephony::makeTelephonyLines(virtualLines, sectionKeyPath(QStringLiteral("Options\\Devices")));
    std::unique_ptr<telephony::PhoneControlServer> phoneControlServer;

    const QStringList arguments = QApplication::arguments().mid(1);
    // Standby and resume as logind announces them.
    LogindPowerEvents powerEvents;
    std::unique_ptr<MainForm> mainForm;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<CallerIdServer> callerIdServer;
    // The program may end before its event loop runs, which would not see the end.
    bool ended = false;
    // Asked to end before the main window exists, the program ends once it has loaded.
    bool endRequested = false;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &app, [&] {
        endRequested = true;
        if (mainForm)
            mainForm->gCloseApplication();
        if (ended)
            return;
        // Still starting: a box of the start (the settings-locked notice) waits in a loop of its
        // own, which would hold the end until somebody answers it. It closes unanswered, and no
        // later box waits.
        setProgramEnding(true);
        QCoreApplication::exit(0);
    });

    StartupServices services;
    services.setupDefaultLanguage = [&locVesk] { return SetupDefaultLanguage(locVesk); };
    services.setupLanguage = [&locVesk](const QString& path, const QString& column) {
        return SetupLanguage(path, column, locVesk);
    };
    services.loadMainWindow = [&] {
        if (noDisplay) {
            reportNoDisplay();
            return false;
        }
        // Only the one running copy may take the control socket.
        QString controlError;
        phoneControlServer = telephony::PhoneControlServer::startIfEnabled(phoneControl, runtimeFolder(), &controlError);
        if (!controlError.isEmpty()) {
            LogToProtocolFile(translated(QStringLiteral("Phone control not started: %s"), {controlError}));
            std::fprintf(stderr, "Kestrin: phone control not started: %s\n", qPrintable(controlError));
        }

        mainForm = std::make_unique<MainForm>(*tapiLines, arguments);
        logLineReports(*tapiLines, mainForm.get(),
                       [form = mainForm.get()](const QString& text) { form->mainLog().DoLogStr(text); });
        installWindowSeams(*mainForm);
        mainWindow = std::make_unique<MainWindow>(*mainForm);
        mainForm->setView(mainWindow.get());
        setMainWindow(mainWindow.get());
        endProgramWithEngine(*mainForm, ended);
        mainForm->setPowerEvents(powerEvents);
        // Automation clients reach the program on the session bus once it has loaded; owned by
        // the main window's engine.
        new Automation(*mainForm, QDBusConnection::sessionBus());
        // The start-up update check in its ordinary mode; owned by the engine.
        auto* updateCheck =
            new UpdateCheck([form = mainForm.get()](const QString& line) { form->LogStr(line); }, mainForm.get());
        QObject::connect(mainForm.get(), &MainForm::updateCheckDue, updateCheck,
                         [updateCheck] { updateCheck->CheckForUpdate(false); });
        // Clients of other installations take their calls from this one while it monitors.
        callerIdServer = std::make_unique<CallerIdServer>(*mainForm);
        callerIdServer->install(*mainForm);
        mainWindow->showClientList(&callerIdServer->clientList());
        mainForm->Form_Load();
        if (endRequested)
            mainForm->gCloseApplication();
        // A failed load ends the program through its unload timer, from the event loop.
        return true;
    };

    ProgramStartup startup(std::move(services), QApplication::applicationFilePath(), arguments);
    if (!startup.Main())
        return 1;
    const int exitCode = ended ? 0 : QApplication::exec();
    // The window goes first: it shows the engine's log.
    if (mainForm)
        mainForm->setView(nullptr);
    mainWindow.reset();
    mainForm.reset();
    return exitCode;
}
