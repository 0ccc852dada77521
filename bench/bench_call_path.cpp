// The whole call path with a mapped SQLite contacts table of each size; half the callers known,
// half unknown; each call hung up before the next. Reference: one indexed point query on the
// contacts file. In the real program (offscreen, phone control): a ring on a watched virtual
// line until its Calls row is committed. In this process, with the engine and the real
// notification window, since only here its showEvent can be seen: the provider's event until
// the window is shown.
#include "BenchSupport.h"
#include "RunningProgram.h"

#include "main/engine/MainForm.h"
#include "main/windows/WindowSeams.h"
#include "main/windows/frmCall.h"

#include "common/Paths.h"
#include "common/Settings.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

using namespace kestrin;

namespace {

// Watches the calls file from a connection of its own.
class CallsFile {
public:
    explicit CallsFile(const QString& file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            bench::fail(QStringLiteral("no calls file at ") + file);
    }
    ~CallsFile() { QSqlDatabase::removeDatabase(name()); }

    qint64 rows() const { return scalar(QStringLiteral("SELECT COUNT(*) FROM Calls")); }

private:
    static QString name() { return QStringLiteral("bench-calls"); }
    qint64 scalar(const QString& sql) const
    {
        QSqlQuery query(QSqlDatabase::database(name()));
        return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
    }
};

// The engine on the virtual lines in this process, monitoring the first line, with the
// program's notification windows.
class EngineInProcess : public QObject {
public:
    EngineInProcess()
    {
        form = std::make_unique<MainForm>(tapi, QStringList());
        installWindowSeams(*form);
        form->Form_Load();
        // Each call's window goes with its hang-up, so windows do not pile up.
        form->options().cbHideNotificationOnEndOfCall.setValue(true);
        qApp->installEventFilter(this);
    }
    ~EngineInProcess() override
    {
        qApp->removeEventFilter(this);
        form.reset();
        // The engine stored its options; the real program runs as it did.
        SaveUserSetting(QStringLiteral("Options"), QStringLiteral("HideNotificationOnEndOfCall"), QStringLiteral("0"));
    }

    // From the ring until a notification window is shown, in milliseconds.
    double ringUntilShown(const QString& number)
    {
        telephony::VirtualPhoneControl::Offer offer;
        offer.caller = number;
        offer.called = QStringLiteral("5551");
        const int shownBefore = m_shown;
        QElapsedTimer timer;
        timer.start();
        const qint32 handle = control.ring(0, offer);
        const QDeadlineTimer deadline(20000);
        while (m_shown == shownBefore) {
            if (deadline.hasExpired())
                bench::fail(QStringLiteral("no notification window for ") + number);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        control.hangUp(handle);
        while (control.pendingEvents() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        return elapsed;
    }

    bool waitForOpenLine()
    {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            const QList<telephony::JournalEntry> journal = control.journal();
            if (std::any_of(journal.cbegin(), journal.cend(),
                            [](const telephony::JournalEntry& entry) { return entry.routine == u"TapiLineOpen"; }))
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return false;
    }

    telephony::VirtualTapiProvider tapi;
    telephony::VirtualPhoneControl control{tapi};
    std::unique_ptr<MainForm> form;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<frmCall*>(watched))
            ++m_shown;
        return false;
    }

private:
    int m_shown = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    const bench::Options options = bench::parseOptions(argc, argv, {1000, 10000, 100000}, 200);
    bench::Environment environment;
    QApplication app(argc, argv);
    bench::dropOffscreenNotes();
    const QString runtime = environment.path(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    SaveUserSetting(QStringLiteral("Options\\Devices\\Virtual Line 1"), QStringLiteral("Monitor"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ConnectOnStart"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("DataSource"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("AddToCallHist"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ShowPopup"), QStringLiteral("1"));

    for (const int size : options.sizes) {
        const QString contacts = environment.path(QStringLiteral("contacts-%1.db").arg(size));
        bench::makeContactsFile(contacts, size);
        bench::mapContactsFile(contacts);
        double reference = 0;
        {
            bench::PointQuery pointQuery(contacts);
            for (int run = 0; run < options.runs; ++run)
                pointQuery.time(size, run);
            reference = pointQuery.p50();
        }

        {
            bench::RunningProgram program(runtime);
            if (!program.waitUntilAnswering(60000) || !program.waitForOpenLine(30000))
                bench::fail(QStringLiteral("the program did not start monitoring"));
            // The first call makes the calls file; it is not counted.
            program.command(QStringLiteral("hangup ") + program.command(QStringLiteral("ring 0 01 --called 5551")).mid(3));
            const QString callsPath = userDataFolder() + QStringLiteral("data.db");
            const QDeadlineTimer made(30000);
            while (!QFile::exists(callsPath) && !made.hasExpired())
                QThread::msleep(10);
            const CallsFile calls(callsPath);

            bench::Samples known;
            bench::Samples unknown;
            for (int run = 0; run < options.runs; ++run) {
                const bool isKnown = run % 2 == 0;
                const QString number = isKnown ? bench::knownNumber((run * 7919) % size, run % 4) : bench::unknownNumber(run);
                const qint64 before = calls.rows();
                QString handle;
                QElapsedTimer timer;
                timer.start();
                const QString answer = program.command(QStringLiteral("ring 0 %1 --called 5551").arg(number));
                if (!answer.startsWith(QLatin1String("OK ")))
                    bench::fail(QStringLiteral("ring refused: ") + answer);
                handle = answer.mid(3);
                const QDeadlineTimer deadline(20000);
                while (calls.rows() <= before) {
                    if (deadline.hasExpired())
                        bench::fail(QStringLiteral("no Calls row for ") + number);
                    QThread::usleep(100);
                }
                (isKnown ? known : unknown).add(double(timer.nsecsElapsed()) / 1e6);
                program.command(QStringLiteral("hangup ") + handle);
                program.settle();
            }
            report(QStringLiteral("call-path"), size, QStringLiteral("ring to Calls row, known"), known,
                   QStringLiteral("ms"), reference);
            report(QStringLiteral("call-path"), size, QStringLiteral("ring to Calls row, unknown"), unknown,
                   QStringLiteral("ms"), reference);
        }
        EngineInProcess engine;
        if (!engine.waitForOpenLine())
            bench::fail(QStringLiteral("the engine did not start monitoring"));
        bench::Samples knownShown;
        bench::Samples unknownShown;
        for (int run = 0; run < options.runs; ++run) {
            const bool isKnown = run % 2 == 0;
            const QString number = isKnown ? bench::knownNumber((run * 7919) % size, run % 4) : bench::unknownNumber(run);
            (isKnown ? knownShown : unknownShown).add(engine.ringUntilShown(number));
        }
        report(QStringLiteral("call-path"), size, QStringLiteral("event to window shown, known"), knownShown,
               QStringLiteral("ms"), reference);
        report(QStringLiteral("call-path"), size, QStringLiteral("event to window shown, unknown"), unknownShown,
               QStringLiteral("ms"), reference);
    }
    return 0;
}
