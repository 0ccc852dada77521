#include "ProgramStartup.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/LanguageStartup.h"
#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"
#include "common/TextHelpers.h"

#include <cstdio>

namespace kestrin {

ProgramStartup::ProgramStartup(StartupServices services, QString programPath, QStringList arguments)
    : m_services(std::move(services))
    , m_programPath(std::move(programPath))
    , m_arguments(std::move(arguments))
{
}

bool ProgramStartup::Main()
{
    int step = 0;
    try {
        step = 2;
        component().debugMode = isSwitchOn(GetMachineSetting(QString(), QStringLiteral("Debug"), 0));
        component().logMode = isSwitchOn(GetMachineSetting(QString(), QStringLiteral("Log"), 0));

        step = 3;
        // The lock comes first: a copy that is refused leaves the running copy's log alone and
        // writes its lines after it. Whatever the switches say, no log of an earlier run is
        // left behind.
        const bool runningElsewhere = acquireSingleInstanceLock() == InstanceLock::HeldElsewhere;
        const QString logFile = GetLogfilename();
        if (!runningElsewhere && FileExists(logFile))
            RemoveFile(logFile);

        step = 4;
        writeStartupLines();

        step = 6;
        if (!StartLanguages(m_services.setupDefaultLanguage, m_services.setupLanguage))
            return false;

        step = 8;
        // Told only now, so that the message below is in the user's language.
        if (runningElsewhere) {
            MsgBox(translated(QStringLiteral("Kestrin or Kestrin Setup Wizard already running. Please close "
                                             "both before starting this application.")),
                   vbOKOnly, component().title);
            return false;
        }

        step = 9;
        return m_services.loadMainWindow();
    } catch (const std::exception&) {
        const QString line =
            QStringLiteral("Exception in Main: %1 (line %2)").arg(caughtError().description).arg(step);
        LogToProtocolFile(line);
        std::fprintf(stderr, "%s\n", qPrintable(line));
        return false;
    }
}

void ProgramStartup::writeStartupLines()
{
    LogToProtocolFile(QStringLiteral("Program started: ") + logTimestamp(currentDateTime()));
    // The arguments follow the program path directly, as the system passed them.
    LogToProtocolFile(QStringLiteral("Command: ") + m_programPath + argumentText());
    LogToProtocolFile(QStringLiteral("Version: ") + AppVersionText());
    LogToProtocolFile(QStringLiteral("Installed Version: ") + machineText(QString(), QStringLiteral("InstalledVersion")));
    LogToProtocolFile(QStringLiteral("Debug-Mode: ") + (component().debugMode ? "ON" : "OFF"));
}

} // namespace kestrin
