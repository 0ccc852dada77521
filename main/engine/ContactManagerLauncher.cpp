/*
 * Starts the contact manager as a separate, detached process and reports through finished() when
 * each start has ended. start() checks that the program file exists, starts it (or, in test mode,
 * only records it), gives the run the next number and hands it to watch(). watch() opens a Linux
 * process descriptor and a socket notifier that calls end() when the process exits. m_running
 * holds the runs that have not ended; end() removes a run, frees its notifier and descriptor and
 * emits finished(), so each run is reported once. Recorded runs have no descriptor and end only
 * through endRecordedRun().
 */
#include "ContactManagerLauncher.h"

#include "MainForm.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

namespace kestrin {

ContactManagerLauncher::ContactManagerLauncher(QObject* parent)
    : QObject(parent)
    , m_folder(QCoreApplication::applicationDirPath())
{
}

ContactManagerLauncher::~ContactManagerLauncher()
{
    // Only the descriptors need closing here: the notifiers are children of this object, and the
    // detached processes are not tied to it.
    for (const Watch& watch : std::as_const(m_running)) {
        if (watch.processDescriptor >= 0)
            ::close(watch.processDescriptor);
    }
}

ContactManagerLauncher& ContactManagerLauncher::of(MainForm& form)
{
    // Only a launcher parented directly to the form counts. The new one is parented to the form,
    // so later calls find it and it is destroyed with the form.
    if (auto* launcher = form.findChild<ContactManagerLauncher*>(QString(), Qt::FindDirectChildrenOnly))
        return *launcher;
    return *new ContactManagerLauncher(&form);
}

QString ContactManagerLauncher::programPath() const
{
    return m_folder + u'/' + QLatin1String(ProgramName);
}

quint64 ContactManagerLauncher::start(const QStringList& arguments)
{
    const QString program = programPath();
    if (!FileExists(program)) {
        RaiseError(translated(QStringLiteral("Unable to find \"%s\" in \"%s\""),
                              {QLatin1String(ProgramName), m_folder}));
        return 0;
    }
    // Runs are numbered 1, 2, 3 and so on, and 0 is never used, so start() can return 0 for
    // "nothing started". processId stays 0 unless startDetached fills it in.
    Launch launch{m_lastRun + 1, program, arguments, 0};
    if (!m_recordOnly) {
        // Started on its own, not as a child: ending this program must not end it.
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        if (!process.startDetached(&launch.processId)) {
            const Error error(53, QStringLiteral("File not found: %1 (%2)").arg(program, process.errorString()));
            RaiseError(QString(), &error.info());
            return 0;
        }
    }
    // The counter moves only after a successful start, so a failed start uses up no run number.
    m_lastRun = launch.run;
    m_launches.append(launch);
    // A recorded run gets a Watch with descriptor -1; endRecordedRun relies on that mark.
    if (m_recordOnly)
        m_running.insert(launch.run, Watch{});
    else
        watch(launch.run, launch.processId);
    return launch.run;
}

void ContactManagerLauncher::watch(quint64 run, qint64 processId)
{
    Watch watch;
    // The descriptor from pidfd_open becomes readable when the process exits, which is what the
    // read notifier waits for.
    watch.processDescriptor = int(::syscall(SYS_pidfd_open, pid_t(processId), 0));
    if (watch.processDescriptor < 0) {
        // Gone already (or the system cannot watch it): the run ends at once.
        m_running.insert(run, watch);
        // The run is put in m_running first so end() finds it. The zero-delay timer makes
        // finished() arrive only after start() has returned the run number.
        QTimer::singleShot(0, this, [this, run] { end(run); });
        return;
    }
    watch.notifier = new QSocketNotifier(qintptr(watch.processDescriptor), QSocketNotifier::Read, this);
    connect(watch.notifier, &QSocketNotifier::activated, this, [this, run] { end(run); });
    m_running.insert(run, watch);
}

void ContactManagerLauncher::endRecordedRun(quint64 run)
{
    // A real watched run has a descriptor of 0 or more and is not ended here. An unknown run gets
    // a default Watch (-1), and end() then returns without doing anything.
    if (m_running.value(run).processDescriptor < 0)
        end(run);
}

void ContactManagerLauncher::end(quint64 run)
{
    const auto found = m_running.constFind(run);
    // This lookup makes end() harmless when it is called again for a run that has already ended.
    if (found == m_running.cend())
        return;
    // The Watch is copied before erase() because the iterator is invalid after it.
    const Watch watch = *found;
    m_running.erase(found);
    if (watch.notifier) {
        watch.notifier->setEnabled(false);
        // The notifier is disabled so it cannot fire again, and deleted later because end() may be
        // running inside that notifier's own activated signal.
        watch.notifier->deleteLater();
    }
    if (watch.processDescriptor >= 0)
        ::close(watch.processDescriptor);
    emit finished(run);
}

} // namespace kestrin
