// The whole call path in the real program: a ring on a watched virtual line (phone control)
// until its Calls row is committed, with a mapped SQLite contacts table of each size; half the
// callers known, half unknown; each call hung up before the next. Reference: one indexed
// point query on the contacts file. The program runs offscreen with its notification window.
#include "BenchSupport.h"
#include "RunningProgram.h"

#include "common/Paths.h"
#include "common/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>
#include <cstdlib>

using namespace kestrin;

namespace {

[[noreturn]] void stop(const QString& why)
{
    std::fprintf(stderr, "bench_call_path: %s\n", qPrintable(why));
    std::exit(1);
}

// Watches the calls file from a connection of its own.
class CallsFile {
public:
    explicit CallsFile(const QString& file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            stop(QStringLiteral("no calls file at ") + file);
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

double pointQueryMs(const QString& file, int size, int runs)
{
    bench::Samples samples;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-reference"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT Id FROM People WHERE N3 = ?"));
        for (int run = 0; run < runs; ++run) {
            query.addBindValue(bench::knownNumber((run * 7919) % size, 2));
            samples.time([&] {
                query.exec();
                query.next();
                query.finish();
            });
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-reference"));
    return samples.p50();
}

} // namespace

int main(int argc, char* argv[])
{
    const bench::Options options = bench::parseOptions(argc, argv, {1000, 10000, 100000}, 200);
    bench::Environment environment;
    QCoreApplication app(argc, argv);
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
        const double reference = pointQueryMs(contacts, size, options.runs);

        bench::RunningProgram program(runtime);
        if (!program.waitUntilAnswering(60000) || !program.waitForOpenLine(30000))
            stop(QStringLiteral("the program did not start monitoring"));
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
                stop(QStringLiteral("ring refused: ") + answer);
            handle = answer.mid(3);
            const QDeadlineTimer deadline(20000);
            while (calls.rows() <= before) {
                if (deadline.hasExpired())
                    stop(QStringLiteral("no Calls row for ") + number);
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
    return 0;
}
