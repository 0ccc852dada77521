#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace kestrin {

class MainForm;

// Starts the contact manager program and tells when each start has ended. One launcher serves
// the whole program and outlives every window: a contact manager started from a window goes on
// when that window closes, and also when the program ends (a contact being edited is not lost).
class ContactManagerLauncher : public QObject {
    Q_OBJECT
public:
    // The program's file, beside the running program's own executables.
    static constexpr auto ProgramName = "KestrinContactManager";

    explicit ContactManagerLauncher(QObject* parent = nullptr);
    // Stops watching; the started programs keep running.
    ~ContactManagerLauncher() override;

    // The launcher of the program this engine runs: made on first use, it goes with the engine.
    static ContactManagerLauncher& of(MainForm& form);

    // The folder searched for the program: the running program's own unless a test names another.
    QString folder() const { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }
    QString programPath() const;

    // Starts the program with these arguments, each element one argument as given (nothing is
    // quoted or split). Gives the run's number, which finished() carries later; 0 when nothing
    // was started: a missing program is reported as "Unable to find ... in <folder>", a program
    // that cannot be started with its error.
    quint64 start(const QStringList& arguments);

    struct Launch {
        quint64 run = 0;
        QString program;
        QStringList arguments;
        qint64 processId = 0; // 0 for a recorded start
    };
    // Every start so far, in order, recorded ones too.
    const QList<Launch>& launches() const { return m_launches; }

    // For tests: from now on a start is recorded (after the program file was found) and nothing is
    // run; endRecordedRun ends such a run.
    void recordOnly() { m_recordOnly = true; }
    void endRecordedRun(quint64 run);
    // Whether the run has not ended yet.
    bool isRunning(quint64 run) const { return m_running.contains(run); }

signals:
    // The run's program has ended; emitted once per run, from the event loop.
    void finished(quint64 run);

private:
    // Watches the process through a process descriptor; the run ends when it becomes readable.
    void watch(quint64 run, qint64 processId);
    void end(quint64 run);

    QString m_folder;
    bool m_recordOnly = false;
    quint64 m_lastRun = 0;
    QList<Launch> m_launches;
    struct Watch {
        int processDescriptor = -1; // -1 for a recorded run
        QSocketNotifier* notifier = nullptr;
    };
    QHash<quint64, Watch> m_running;
};

} // namespace kestrin
