#pragma once

#include <QLocalSocket>
#include <QProcess>
#include <QString>

namespace kestrin::bench {

// A session bus of the run's own: a dbus-daemon ended with this.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    QString address() const { return m_address; }

private:
    QString m_address;
    qint64 m_pid = 0;
};

// The real Kestrin program (next to the benchmark in bin/) on the run's environment, with its
// phone control on; asked to end (SIGTERM) when this ends, killed if it does not. Without a bus
// address it has no bus at all.
class RunningProgram {
public:
    explicit RunningProgram(const QString& runtimeFolder, const QString& busAddress = {});
    ~RunningProgram();

    // Waits until the phone control answers; false after timeoutMs.
    bool waitUntilAnswering(int timeoutMs);
    // One phone-control command and its answer line ("" when none came).
    QString command(const QString& line);
    // The same in two steps, for a figure that must not wait for the answer: the program
    // answers once it has handled what the command caused.
    void send(const QString& line);
    QString answer();
    // Gives the program a moment to handle what the last commands started (a hang-up).
    void settle();
    // Waits until the telephony journal shows a line opened.
    bool waitForOpenLine(int timeoutMs);
    // Waits until the program has used no processor time for quietMs (the work its start left
    // for idle turns and workers, such as the number index, is done); false after timeoutMs.
    bool waitUntilQuiet(int quietMs, int timeoutMs);
    // The program's resident memory in kilobytes.
    qint64 residentKb() const;
    // A field of the program's /proc status in kilobytes, for instance "RssAnon:".
    qint64 memoryKb(const char* field) const;

private:
    QString m_runtimeFolder;
    QProcess m_process;
    QLocalSocket m_socket;
};

// The program file next to the running benchmark.
QString programPath(const QString& name);

} // namespace kestrin::bench
