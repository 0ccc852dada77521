#pragma once

#include <QLocalSocket>
#include <QProcess>
#include <QString>

namespace kestrin::bench {

// The real Kestrin program (next to the benchmark in bin/) on the run's environment, with its
// phone control on; killed when this ends.
class RunningProgram {
public:
    explicit RunningProgram(const QString& runtimeFolder);
    ~RunningProgram();

    // Waits until the phone control answers; false after timeoutMs.
    bool waitUntilAnswering(int timeoutMs);
    // One phone-control command and its answer line ("" when none came).
    QString command(const QString& line);
    // Gives the program a moment to handle what the last commands started (a hang-up).
    void settle();
    // Waits until the telephony journal shows a line opened.
    bool waitForOpenLine(int timeoutMs);
    // The program's resident memory in kilobytes.
    qint64 residentKb() const;

private:
    QString m_runtimeFolder;
    QProcess m_process;
    QLocalSocket m_socket;
};

// The program file next to the running benchmark.
QString programPath(const QString& name);

} // namespace kestrin::bench
