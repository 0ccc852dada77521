#include "setupwizard/windows/MainForm.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/LanguageStartup.h"
#include "common/LocVesk.h"
#include "common/MessageBox.h"
#include "common/NoDisplay.h"
#include "common/OffscreenNotes.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"
#include "common/gui/DesktopServices.h"
#include "common/gui/QtTextTranslator.h"
#include "common/gui/WidgetMessageBoxes.h"
#include "main/engine/devices/LineReportsLog.h"
#include "platform/database/SqliteDriverCheck.h"
#include "platform/outlook/OutlookSession.h"
#include "platform/telephony/TelephonyLines.h"
#include "platform/telephony/VirtualTapiProvider.h"
#include "setupwizard/core/WizardSettings.h"

#include <QApplication>

using namespace kestrin;

int main(int argc, char* argv[])
{
    // Run without a screen, every window would leave its platform notes on stderr.
    dropOffscreenNotes();
    // Every run shows the wizard's pages: without a display it starts only to say so.
    const bool noDisplay = runOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrinStartWzrd"));
    component().name = QStringLiteral("KestrinStartWzrd");
    component().title = QStringLiteral("KestrinStartWzrd");
    installDesktopServices();

    // Read once: only "1" switches logging on.
    component().debugMode = isSwitchOn(GetMachineSetting(QString(), QStringLiteral("Debug"), 0));
    component().logMode = isSwitchOn(GetMachineSetting(QString(), QStringLiteral("Log"), 0));

    // Outlives the window: all its texts pass through it.
    LocVesk locVesk;
    locVesk.sLanguageTableName = QStringLiteral("resstrings");
    locVesk.setProperties(QStringLiteral("Caption,ToolTipText,Text"));
    installTranslation(locVesk);
    // Qt's own texts (box buttons, file dialogs) in the language chosen, not the locale's.
    installQtTextTranslation();
    if (!StartLanguages([&locVesk] { return SetupDefaultLanguage(locVesk); },
                        [&locVesk](const QString& path, const QString& column) {
                            return SetupLanguage(path, column, locVesk);
                        }))
        return 1;
    if (noDisplay) {
        reportNoDisplay();
        return 1;
    }

    // The main program's lock: the two never run at the same time. An unusable lock file tells
    // nothing about other copies; the wizard goes on then, as the main program does.
    if (acquireSingleInstanceLock() == InstanceLock::HeldElsewhere) {
        MsgBox(translated(QStringLiteral("Kestrin or Kestrin Setup Wizard already running. Please close both before "
                                         "starting this application.")),
               vbOKOnly, component().title);
        return 1;
    }
    if (!sqliteDriverAvailable())
        return 1;

    // Lines from the machine's settings; the wizard only lists them.
    telephony::VirtualTapiProvider virtualLines;
    const std::unique_ptr<telephony::TelephonyLines> tapiLines =
        telephony::makeTelephonyLines(virtualLines, sectionKeyPath(QStringLiteral("Options\\Devices")));
    logLineReports(*tapiLines, tapiLines.get(), wizard::DoLogStr);
    wizard::MainForm form(*tapiLines, QApplication::arguments().mid(1));
    // The mail client counts when its application, namespace and contacts folder answer.
    form.setMailClientCheck([] {
        const auto application = outlook::GetOutlookApplication();
        return application && application->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::FolderContacts);
    });
    setMainWindow(&form);
    if (form.isUnloading())
        return 1;
    form.show();
    const int exitCode = QApplication::exec();
    setMainWindow(nullptr);
    return exitCode;
}
