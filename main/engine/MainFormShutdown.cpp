// The main window's close request, its Exit commands and its standby and resume handling.

#include "MainForm.h"

#include "StartupSwitches.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/SilenceableMessages.h"

#include <QCoreApplication>
#include <QScopedValueRollback>

#include <utility>

namespace kestrin {

bool MainForm::Form_QueryUnload(int unloadMode)
{
    if (unloadMode > vbFormControlMenu) {
        m_monitoring->bNoStopQuestion = true;
        return false;
    }
    // Without a tray icon the window is only minimised, and there is nothing to explain.
    if (trayIconVisible()) {
        trapErrors(QString(), [] {
            AskSilenceable(QStringLiteral("DontWarnOnlyHideOnX"),
                           translated(QStringLiteral("The program will not be closed. The main window will only be "
                                                     "hidden.{\\r}You can reshow the main window from the Kestrin "
                                                     "icon in the tray icon menu.{\\r}{\\r}"))
                               + translated(QStringLiteral("To exit the program, choose \"File\"->\"Exit\".")),
                           false, true);
        });
    }
    return true;
}

void MainForm::mnuTrayExit_Click()
{
    trapErrors(QString(), [this] {
        // A silenced question counts as answered Yes.
        if (m_monitoring->Active()
            && !AskSilenceable(QStringLiteral("DontAskClose"),
                               translated(QStringLiteral("Do you really want to quit Kestrin?{\\r}No incoming calls "
                                                         "can then be signaled anymore.")),
                               true, false))
            return;
        SaveSettings();
        gCloseApplication();
    });
}

void MainForm::hookPowerBroadcasts()
{
    m_powerMonitor = m_powerEvents->startWatching();
    if (!m_powerMonitor)
        return;
    // Queued: the handling runs a message pass that may end the program and with it the
    // monitor, which must not happen inside its own signal.
    connect(
        m_powerMonitor.get(), &PowerMonitor::goingToSleep, this,
        [this] {
            powerBroadcast(PBT_APMSUSPEND);
            if (m_powerMonitor)
                m_powerMonitor->suspendHandled();
        },
        Qt::QueuedConnection);
    connect(
        m_powerMonitor.get(), &PowerMonitor::resumed, this, [this] { powerBroadcast(PBT_APMRESUMESUSPEND); },
        Qt::QueuedConnection);
}

void MainForm::powerBroadcast(int code)
{
    trapErrors(QString(), [this, code] {
        switch (code) {
        case PBT_APMSUSPEND:
        case PBT_APMSTANDBY: {
            LogStr(translated(QStringLiteral("PC going to standby")));
            if (!m_monitoring->Active())
                return;
            // Set before the stop, which may run events: the resume must find it.
            m_resumeMonitor = true;
            // The machine is about to sleep: nobody would answer a question.
            const QScopedValueRollback silentStop(m_monitoring->bNoStopQuestion, true);
            btnStartStop_Click();
            return;
        }
        case PBT_APMRESUMECRITICAL:
        case PBT_APMRESUMESUSPEND:
        case PBT_APMRESUMESTANDBY:
            LogStr(translated(QStringLiteral("PC waking up from standby")));
            // Taken at once: a second resume during the wait below only logs.
            if (!std::exchange(m_resumeMonitor, false))
                return;
            m_sleep(configuredStartupDelayMs());
            QCoreApplication::processEvents();
            // The message pass may have ended the program.
            if (m_unloaded)
                return;
            // The start's chain: the standard database when the configured one fails. A failure
            // is reported and monitoring starts all the same.
            trapErrors(QString(), [this] { openCallDatabase(); });
            prepareCallRowsSoon();
            if (!m_monitoring->Active())
                btnStartStop_Click();
            return;
        default:
            return;
        }
    });
}

} // namespace kestrin
