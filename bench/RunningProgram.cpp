/*
 * Runs the real program as a child process on a runtime folder of the run and drives it over the
 * local socket of its phone control, one command line and one answer line at a time.
 * PrivateSessionBus supplies an optional bus address for that child. Each wait polls the socket,
 * the telephony journal or the child's /proc entries until a condition holds or a deadline passes.
 */
#include "RunningProgram.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <signal.h>

namespace kestrin::bench {

QString programPath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

// With --fork, the started dbus-daemon process exits after printing the bus address on the first
// line and the pid on the second, while the daemon itself keeps running.
PrivateSessionBus::PrivateSessionBus()
{
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--fork"),
                                                  QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0)
        fail(QStringLiteral("no private session bus (dbus-daemon)"));
    const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    m_address = lines.value(0).trimmed();
    m_pid = lines.value(1).trimmed().toLongLong();
    if (m_address.isEmpty() || m_pid <= 0)
        fail(QStringLiteral("the private session bus gave no address"));
}

PrivateSessionBus::~PrivateSessionBus()
{
    ::kill(pid_t(m_pid), SIGTERM);
}

RunningProgram::RunningProgram(const QString& runtimeFolder, const QString& busAddress)
    : m_runtimeFolder(runtimeFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRIN_PHONE_CONTROL"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No bus unless given one: the program must not take a bus name that a test beside it
    // expects to own.
    const QString noBus = QStringLiteral("unix:path=") + runtimeFolder + QStringLiteral("/no-bus");
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress.isEmpty() ? noBus : busAddress);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
    m_process.setProcessEnvironment(environment);
    // Its messages about the offscreen platform would bury the figures.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // Started without waiting; waitUntilAnswering is how a caller learns the program is up.
    m_process.start(programPath(QStringLiteral("Kestrin")), {});
}

RunningProgram::~RunningProgram()
{
    // The socket is dropped before terminate. After 20 s without an exit, the process is killed
    // and waited for once more.
    m_socket.abort();
    // Ended as the system ends it, so the next start finds its files as a user's next start does.
    m_process.terminate();
    if (!m_process.waitForFinished(20000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

// Each attempt aborts and reconnects and waits up to 50 ms for the connection. It counts as
// answered only if "lines" comes back starting with OK. A process that has exited ends the wait
// early with false.
bool RunningProgram::waitUntilAnswering(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_socket.abort();
        m_socket.connectToServer(m_runtimeFolder + QStringLiteral("/kestrin-phone"));
        if (m_socket.waitForConnected(50) && command(QStringLiteral("lines")).startsWith(QLatin1String("OK")))
            return true;
        QThread::usleep(200);
    }
    return false;
}

QString RunningProgram::command(const QString& line)
{
    send(line);
    return answer();
}

void RunningProgram::send(const QString& line)
{
    m_socket.write(line.toUtf8() + '\n');
    m_socket.flush();
}

// Waits at most 10 s for a whole line; a timeout or a dropped connection gives an empty string.
QString RunningProgram::answer()
{
    const QDeadlineTimer deadline(10000);
    while (!m_socket.canReadLine()) {
        if (deadline.hasExpired() || m_socket.state() != QLocalSocket::ConnectedState
            || !m_socket.waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
    return QString::fromUtf8(m_socket.readLine()).trimmed();
}

void RunningProgram::settle()
{
    // A round trip on "calls" followed by a fixed 10 ms sleep; the answer itself is not checked.
    command(QStringLiteral("calls"));
    QThread::msleep(10);
}

bool RunningProgram::waitForOpenLine(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (command(QStringLiteral("journal")).contains(QLatin1String("TapiLineOpen")))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// The name in brackets in /proc/<pid>/stat may hold spaces, so fields are split after the last
// ")". Index 0 is then the state, and 11 and 12 are the user and system ticks. Any change in ticks
// restarts the quiet timer. An unreadable stat file makes last -1 and ends the wait with false.
bool RunningProgram::waitUntilQuiet(int quietMs, int timeoutMs)
{
    const QString statFile = QStringLiteral("/proc/%1/stat").arg(m_process.processId());
    // Processor time in clock ticks: user and system, every thread.
    const auto ticks = [&statFile] {
        QFile file(statFile);
        if (!file.open(QIODevice::ReadOnly))
            return qint64(-1);
        const QByteArray stat = file.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return fields.value(11).toLongLong() + fields.value(12).toLongLong();
    };
    const QDeadlineTimer deadline(timeoutMs);
    qint64 last = ticks();
    QDeadlineTimer quiet(quietMs);
    while (!deadline.hasExpired() && last >= 0) {
        QThread::msleep(20);
        const qint64 now = ticks();
        if (now != last) {
            last = now;
            quiet.setRemainingTime(quietMs);
        } else if (quiet.hasExpired()) {
            return true;
        }
    }
    return false;
}

qint64 RunningProgram::residentKb() const
{
    // The member memoryKb is called here, so the field is read for the child's pid, not for this
    // process.
    return memoryKb("VmRSS:");
}

qint64 RunningProgram::memoryKb(const char* field) const
{
    return bench::memoryKb(field, m_process.processId());
}

} // namespace kestrin::bench
