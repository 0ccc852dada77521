// The whole call path with a mapped SQLite contacts table of each size; half the callers known,
// half unknown; each call hung up before the next; once with a quiet disk and once while another
// process writes and fsyncs a file in a loop. Apart: the first ring after start, over starts of
// a fresh program each, and the first ring after another program added a contact (a ring of that
// contact). In the real program (offscreen, phone control): a ring on a watched virtual line until
// its Calls row is committed; reference, one INSERT and commit on the same calls file in its
// journal mode. In this process, with the engine and the real notification window, since only
// here its showEvent can be seen (its first ring after start in a fresh process of this benchmark
// each): the provider's event until the window is shown; reference, an empty window shown.
// Busy-disk rows are set against the quiet rings of the same path; first rings (after start,
// after the other program's write) against rings that each follow a pause, as they do, and
// against rings back to back.
#include "BenchSupport.h"
#include "RunningProgram.h"

#include "main/engine/MainForm.h"
#include "main/lookup/ContactNumberIndex.h"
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
#include <QSqlError>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

using namespace kestrin;

namespace {

// How many rings each follow a pause, and how long it is: as long as the one before the first ring.
constexpr int PausedRings = 20;
constexpr int PauseMs = 200;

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

    // From the ring until a notification window is shown, in milliseconds: taken at its show
    // event, so what the event loop does after it in the same turn is not counted.
    double ringUntilShown(const QString& number)
    {
        telephony::VirtualPhoneControl::Offer offer;
        offer.caller = number;
        offer.called = QStringLiteral("5551");
        const int shownBefore = m_shown;
        m_ring.start();
        const qint32 handle = control.ring(0, offer);
        const QDeadlineTimer deadline(20000);
        while (m_shown == shownBefore) {
            if (deadline.hasExpired())
                bench::fail(QStringLiteral("no notification window for ") + number);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double elapsed = double(m_shownAfterNs) / 1e6;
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

    // The event loop turns between the load and a call, as it does in the running program,
    // which is rung only once it answers: what the load leaves for its idle turns runs there.
    // The number index is waited for, so the first ring is not one that comes during its build.
    void idleAfterLoad()
    {
        const QDeadlineTimer built(60000);
        while (!ContactNumberIndex::shared().isCurrent() && !built.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        idle(PauseMs);
    }

    // The event loop left to itself, as between two calls.
    static void idle(int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    telephony::VirtualTapiProvider tapi;
    telephony::VirtualPhoneControl control{tapi};
    std::unique_ptr<MainForm> form;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<frmCall*>(watched)) {
            m_shownAfterNs = m_ring.nsecsElapsed();
            ++m_shown;
        }
        return false;
    }

private:
    int m_shown = 0;
    QElapsedTimer m_ring;
    qint64 m_shownAfterNs = 0;
};

// One INSERT and commit on the calls file through a connection of its own, in the journal mode
// the file is in, with the synchronous level the program uses for it.
double insertCommitMs(const QString& file, int runs)
{
    const QString name = QStringLiteral("bench-insert");
    bench::Samples samples;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            bench::fail(QStringLiteral("no calls file at ") + file);
        QSqlQuery query(db);
        const bool wal = query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next()
            && query.value(0).toString() == QLatin1String("wal");
        query.exec(wal ? QStringLiteral("PRAGMA synchronous=NORMAL") : QStringLiteral("PRAGMA synchronous=FULL"));
        query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS BenchInsert (At INTEGER, Number TEXT)"));
        query.prepare(QStringLiteral("INSERT INTO BenchInsert VALUES (?, ?)"));
        for (int run = 0; run < runs; ++run) {
            query.addBindValue(run);
            query.addBindValue(bench::unknownNumber(run));
            samples.time([&] {
                if (!query.exec())
                    bench::fail(query.lastError().text());
            });
        }
    }
    QSqlDatabase::removeDatabase(name);
    return samples.p50();
}

// A new empty top-level window until it is shown, as a notification window is made anew.
double emptyWindowShownMs(int runs)
{
    bench::Samples samples;
    for (int run = 0; run < runs; ++run) {
        samples.time([] {
            QWidget window;
            window.resize(320, 140);
            window.show();
            while (!window.isVisible())
                QCoreApplication::processEvents();
        });
        QCoreApplication::processEvents();
    }
    return samples.p50();
}

// Another program adds a contact of its own number, which the next ring names.
QString addContact(const QString& contacts, int serial)
{
    const QString number = QStringLiteral("0401%1").arg(5000000 + serial);
    const QString name = QStringLiteral("bench-edit");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(contacts);
        QSqlQuery query(db);
        if (!db.open() || !query.prepare(QStringLiteral("INSERT INTO People (First, Last, Extra, N1) VALUES (?, ?, ?, ?)")))
            bench::fail(QStringLiteral("the contacts file cannot be edited"));
        query.addBindValue(QStringLiteral("Added"));
        query.addBindValue(QStringLiteral("Contact %1").arg(serial));
        query.addBindValue(QStringLiteral("Outside edit"));
        query.addBindValue(number);
        if (!query.exec())
            bench::fail(query.lastError().text());
    }
    QSqlDatabase::removeDatabase(name);
    return number;
}

// Rings, known and unknown by turns, timed by ringTo.
void ringInTurns(int runs, int size, const std::function<double(const QString&)>& ringTo, bench::Samples& known,
                 bench::Samples& unknown)
{
    for (int run = 0; run < runs; ++run)
        (run % 2 == 0 ? known : unknown).add(ringTo(bench::callerOf(run, size)));
}

// Known callers' rings, each after pause(): rings in a row find the machine's caches warm; a ring
// after a pause, like the first ones and like most rings in use, does not.
void ringAfterPauses(int runs, int size, const std::function<void()>& pause,
                     const std::function<double(const QString&)>& ringTo, bench::Samples& samples)
{
    for (int run = 0; run < std::min(PausedRings, runs); ++run) {
        pause();
        samples.add(ringTo(bench::callerOf(2 * run, size)));
    }
}

// The rings of one stage of the call path (to the Calls row, to the window shown).
struct StageSamples {
    bench::Samples known, unknown, busyKnown, busyUnknown, afterPause, first, afterEdit;
};

// One stage's rows, "<event> to <end>, …": by turns against the reference, a busy disk against a
// quiet one, a pause against rings back to back, the first rings against both.
void reportStage(const QString& name, int size, const QString& event, const QString& end, const StageSamples& stage,
                 double reference)
{
    const QString ms = QStringLiteral("ms");
    const QString path = event + QStringLiteral(" to ") + end;
    const bench::Reference quietKnown = bench::against(QStringLiteral("quiet disk"), stage.known);
    const bench::Reference backToBack = bench::against(QStringLiteral("known, back to back"), stage.known);
    const QList<bench::Reference> firstRings{bench::against(QStringLiteral("rings after a pause"), stage.afterPause),
                                             backToBack};
    bench::report(name, size, path + QStringLiteral(", known"), stage.known, ms, reference);
    bench::report(name, size, path + QStringLiteral(", unknown"), stage.unknown, ms, reference);
    bench::report(name, size, path + QStringLiteral(", known, busy disk"), stage.busyKnown, ms, {quietKnown});
    bench::report(name, size, path + QStringLiteral(", unknown, busy disk"), stage.busyUnknown, ms,
                  {bench::against(QStringLiteral("quiet disk"), stage.unknown)});
    bench::report(name, size, path + QStringLiteral(" after a pause, known"), stage.afterPause, ms, {backToBack});
    bench::report(name, size, QStringLiteral("first ring after start to ") + end, stage.first, ms, firstRings);
    bench::report(name, size, QStringLiteral("first ring after an outside edit to ") + end, stage.afterEdit, ms,
                  firstRings);
}

// How many edits are measured apart from the other rings.
constexpr int OutsideEdits = 5;

// Starts the real program and waits until it monitors and the start's work is done: a ring
// during the first index build is answered by the plain query.
void startMonitoring(bench::RunningProgram& program)
{
    if (!program.waitUntilAnswering(60000) || !program.waitForOpenLine(30000) || !program.waitUntilQuiet(300, 60000))
        bench::fail(QStringLiteral("the program did not start monitoring"));
}

// Rings the real program and times each ring until its Calls row is committed.
class RingToRow {
public:
    RingToRow(bench::RunningProgram& program, const QString& callsPath)
        : m_program(program)
        , m_callsPath(callsPath)
    {
        // Opened ahead where it can be, so no ring's figure holds this benchmark's own open.
        if (QFile::exists(callsPath))
            m_calls = std::make_unique<CallsFile>(callsPath);
    }

    double operator()(const QString& number)
    {
        const qint64 before = m_calls ? m_calls->rows() : 0;
        QElapsedTimer timer;
        timer.start();
        m_program.send(QStringLiteral("ring 0 %1 --called 5551").arg(number));
        const QDeadlineTimer deadline(20000);
        // The first call makes the calls file.
        while (!m_calls && !QFile::exists(m_callsPath) && !deadline.hasExpired())
            QThread::usleep(100);
        if (!m_calls)
            m_calls = std::make_unique<CallsFile>(m_callsPath);
        while (m_calls->rows() <= before) {
            if (deadline.hasExpired())
                bench::fail(QStringLiteral("no Calls row for ") + number);
            QThread::usleep(100);
        }
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        const QString answer = m_program.answer();
        if (!answer.startsWith(QLatin1String("OK ")))
            bench::fail(QStringLiteral("ring refused: ") + answer);
        m_program.command(QStringLiteral("hangup ") + answer.mid(3));
        m_program.settle();
        return elapsed;
    }

private:
    bench::RunningProgram& m_program;
    QString m_callsPath;
    std::unique_ptr<CallsFile> m_calls;
};

// A known caller for the first ring of a start: another contact each time.
QString firstCaller(int start, int size)
{
    return bench::callerOf(2 * start, size);
}

// In a fresh process of this benchmark ("--child <size>", on the parent's settings): the engine's
// first ring after its load, until the window is shown.
int measureFirstShown(int argc, char* argv[])
{
    QApplication app(argc, argv);
    bench::dropOffscreenNotes();
    const int start = QString::fromLocal8Bit(argv[3]).toInt();
    EngineInProcess engine;
    if (!engine.waitForOpenLine())
        bench::fail(QStringLiteral("the engine did not start monitoring"));
    engine.idleAfterLoad();
    bench::printFigures({engine.ringUntilShown(firstCaller(start, QString::fromLocal8Bit(argv[2]).toInt()))});
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    bench::runDiskLoadIfAsked(argc, argv);
    if (bench::isChild(argc, argv) && argc == 4)
        return measureFirstShown(argc, argv);
    const bench::Options options = bench::parseOptions(argc, argv, {1000, 10000, 100000}, 200, 0, 20);
    bench::Environment environment;
    QApplication app(argc, argv);
    bench::dropOffscreenNotes();
    const QString runtime = environment.path(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString loadFile = environment.path(QStringLiteral("disk-load"));

    SaveUserSetting(QStringLiteral("Options\\Devices\\Virtual Line 1"), QStringLiteral("Monitor"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ConnectOnStart"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("DataSource"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("AddToCallHist"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ShowPopup"), QStringLiteral("1"));

    const QString callsPath = userDataFolder() + QStringLiteral("data.db");
    const QString ms = QStringLiteral("ms");
    const QString name = QStringLiteral("call-path");
    int edits = 0;
    for (const int size : options.sizes) {
        const QString contacts = environment.path(QStringLiteral("contacts-%1.db").arg(size));
        bench::makeContactsFile(contacts, size);
        bench::mapContactsFile(contacts);

        StageSamples row;
        {
            bench::RunningProgram program(runtime);
            startMonitoring(program);
            RingToRow ringToRow(program, callsPath);
            // The first ring after start is measured over starts of its own below; here it
            // would be one of the rings in turns.
            ringToRow(bench::knownNumber(0, 2));
            ringInTurns(options.runs, size, std::ref(ringToRow), row.known, row.unknown);
            for (int edit = 0; edit < OutsideEdits; ++edit)
                row.afterEdit.add(ringToRow(addContact(contacts, edits++)));
            ringAfterPauses(options.runs, size, [] { QThread::msleep(PauseMs); }, std::ref(ringToRow), row.afterPause);
            const bench::DiskLoad load(loadFile);
            ringInTurns(options.runs, size, std::ref(ringToRow), row.busyKnown, row.busyUnknown);
        }
        for (int start = 0; start < options.starts; ++start) {
            bench::RunningProgram program(runtime);
            startMonitoring(program);
            row.first.add(RingToRow(program, callsPath)(firstCaller(start, size)));
        }
        const int referenceRuns = std::max(options.runs / 2, 5);
        const double insertQuiet = insertCommitMs(callsPath, referenceRuns);
        double insertBusy = 0;
        {
            const bench::DiskLoad load(loadFile);
            insertBusy = insertCommitMs(callsPath, referenceRuns);
        }
        reportStage(name, size, QStringLiteral("ring"), QStringLiteral("Calls row"), row, insertQuiet);
        report(name, size, QStringLiteral("reference: INSERT + commit, busy disk"), bench::single(insertBusy), ms,
               {{QStringLiteral("quiet disk"), insertQuiet}});

        // Each start in a fresh process, before this one's engine shares the settings and files.
        StageSamples shown;
        for (int start = 0; start < options.starts; ++start)
            shown.first.add(bench::childFigures({QString::number(size), QString::number(start)}).value(0));
        const double emptyWindow = emptyWindowShownMs(referenceRuns);
        EngineInProcess engine;
        if (!engine.waitForOpenLine())
            bench::fail(QStringLiteral("the engine did not start monitoring"));
        engine.idleAfterLoad();
        const auto ringToWindow = [&engine](const QString& number) { return engine.ringUntilShown(number); };
        // Not one of the rings in turns: the first ring after start is measured above.
        ringToWindow(bench::knownNumber(0, 2));
        ringInTurns(options.runs, size, ringToWindow, shown.known, shown.unknown);
        for (int edit = 0; edit < OutsideEdits; ++edit)
            shown.afterEdit.add(ringToWindow(addContact(contacts, edits++)));
        ringAfterPauses(options.runs, size, [] { EngineInProcess::idle(PauseMs); }, ringToWindow, shown.afterPause);
        {
            const bench::DiskLoad load(loadFile);
            ringInTurns(options.runs, size, ringToWindow, shown.busyKnown, shown.busyUnknown);
        }
        reportStage(name, size, QStringLiteral("event"), QStringLiteral("window shown"), shown, emptyWindow);
    }
    return 0;
}
