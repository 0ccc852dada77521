// Memory and start-up of the real program (offscreen, fresh home, its update check done already,
// a private session bus so that taking its bus name is part of the start): exec until the phone
// control answers, against a bare QApplication that starts and quits; resident memory idle with
// 1,000 and with 100,000 contacts once their number index is built; and while simulated calls
// (ring, hang up) go through, past the main log list's cap, so that growth per call, anonymous
// and file-backed apart, shows whether it levels off. --sizes gives the number of calls (fewer
// than 1,000 calls, a tiny run, take a hundredth of the contacts), --runs the number of starts.
#include "BenchSupport.h"
#include "RunningProgram.h"

#include "common/Log.h"
#include "common/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstring>

using namespace kestrin;

namespace {

// Waits until the program's resident memory stops changing: the index is read on a worker
// thread after monitoring starts.
qint64 settledResidentKb(const bench::RunningProgram& program)
{
    qint64 last = program.residentKb();
    for (int check = 0; check < 50; ++check) {
        QThread::msleep(200);
        const qint64 now = program.residentKb();
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

// The two parts of resident memory: anonymous (heap, stacks) and file-backed (the libraries and
// files the program maps).
struct Resident {
    qint64 anonymousKb = 0;
    qint64 fileKb = 0;

    static Resident of(const bench::RunningProgram& program)
    {
        return {program.memoryKb("RssAnon:"), program.memoryKb("RssFile:")};
    }
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--bare") == 0) {
        QApplication bare(argc, argv);
        return 0;
    }
    // The main log list keeps its last 32,001 lines (2.5 a call here) in one block of 24-byte
    // entries: once full, each new line drops the oldest at the front and goes behind the last,
    // so the block's untouched end becomes resident at 60 bytes a call until, at about 35,000
    // calls, the block is 2 MB and the lines move back to its start. Past that a call adds
    // nothing, which the last quarter of 60,000 calls shows.
    const bench::Options options = bench::parseOptions(argc, argv, {60000}, 10);
    bench::Environment environment;
    QCoreApplication app(argc, argv);
    const QString runtime = environment.path(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    bench::Samples bare;
    for (int run = 0; run < options.runs; ++run) {
        bare.time([] {
            QProcess process;
            process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")});
            if (!process.waitForFinished(30000) || process.exitCode() != 0)
                bench::fail(QStringLiteral("the bare application did not start and quit"));
        });
    }
    // No start asks the network for an update: every figure is the program's own, without the
    // TLS libraries a check loads.
    SaveMachineSetting(QString(), QStringLiteral("LastUpdateCheck"), currentDateTime().toString(QStringLiteral("yyyyMMddhhmm")));
    const bench::PrivateSessionBus bus;
    bench::Samples start;
    for (int run = 0; run < options.runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        bench::RunningProgram program(runtime, bus.address());
        if (!program.waitUntilAnswering(60000))
            bench::fail(QStringLiteral("the program did not answer"));
        start.add(double(timer.nsecsElapsed()) / 1e6);
    }
    report(QStringLiteral("startup"), 0, QStringLiteral("exec to phone control answering"), start,
           QStringLiteral("ms"), {bench::against(QString(), bare)});

    SaveUserSetting(QStringLiteral("Options\\Devices\\Virtual Line 1"), QStringLiteral("Monitor"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ConnectOnStart"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("DataSource"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("HideNotificationOnEndOfCall"), QStringLiteral("1"));
    const QString memory = QStringLiteral("memory");
    const int scale = *std::min_element(options.sizes.cbegin(), options.sizes.cend()) < 1000 ? 100 : 1;
    const int callContacts = 1000 / scale;
    for (const int count : {1000 / scale, 100000 / scale}) {
        const QString contacts = environment.path(QStringLiteral("contacts-%1.db").arg(count));
        bench::makeContactsFile(contacts, count);
        bench::mapContactsFile(contacts);
        bench::RunningProgram program(runtime, bus.address());
        if (!program.waitUntilAnswering(60000) || !program.waitForOpenLine(30000))
            bench::fail(QStringLiteral("the program did not start monitoring"));
        report(memory, count, QStringLiteral("resident idle, contacts indexed"),
               bench::single(double(settledResidentKb(program)) / 1024), QStringLiteral("MB"), 0);
    }

    bench::mapContactsFile(environment.path(QStringLiteral("contacts-%1.db").arg(callContacts)));
    for (const int calls : options.sizes) {
        bench::RunningProgram program(runtime, bus.address());
        if (!program.waitUntilAnswering(60000) || !program.waitForOpenLine(30000))
            bench::fail(QStringLiteral("the program did not start monitoring"));
        settledResidentKb(program);
        // Resident memory at each quarter of the calls: growth that levels off shows in the
        // later quarters.
        constexpr int Quarters = 4;
        QList<Resident> resident{Resident::of(program)};
        for (int call = 0; call < calls; ++call) {
            const QString number = call % 2 == 0 ? bench::knownNumber(call % callContacts, call % 4) : bench::unknownNumber(call);
            const QString answer = program.command(QStringLiteral("ring 0 %1 --called 5551").arg(number));
            if (!answer.startsWith(QLatin1String("OK ")))
                bench::fail(QStringLiteral("ring refused: ") + answer);
            program.command(QStringLiteral("hangup ") + answer.mid(3));
            program.command(QStringLiteral("calls"));
            if ((call + 1) % std::max(1, calls / Quarters) == 0 && resident.size() <= Quarters)
                resident.append(Resident::of(program));
        }
        QThread::msleep(500);
        const Resident after = Resident::of(program);
        const QString mb = QStringLiteral("MB");
        const auto reportMb = [&](const QString& figure, qint64 kilobytes) {
            report(memory, calls, figure, bench::single(double(kilobytes) / 1024), mb, 0);
        };
        reportMb(QStringLiteral("resident before the calls, anonymous"), resident.first().anonymousKb);
        reportMb(QStringLiteral("resident before the calls, file-backed"), resident.first().fileKb);
        reportMb(QStringLiteral("resident after the calls, anonymous"), after.anonymousKb);
        reportMb(QStringLiteral("resident after the calls, file-backed"), after.fileKb);
        // In bytes, so that a few dozen bytes per call over thousands of calls still show.
        const double callsPerQuarter = std::max(1, calls / Quarters);
        const auto reportGrowth = [&](qsizetype quarter, const QString& kind, qint64 kilobytes) {
            report(memory, calls, QStringLiteral("growth per call, quarter %1, %2").arg(quarter).arg(kind),
                   bench::single(double(kilobytes) * 1024 / callsPerQuarter), QStringLiteral("B"), 0);
        };
        for (qsizetype quarter = 1; quarter < resident.size(); ++quarter) {
            reportGrowth(quarter, QStringLiteral("anonymous"), resident[quarter].anonymousKb - resident[quarter - 1].anonymousKb);
            reportGrowth(quarter, QStringLiteral("file-backed"), resident[quarter].fileKb - resident[quarter - 1].fileKb);
        }
    }
    return 0;
}
