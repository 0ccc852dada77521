// Memory and start-up of the real program (offscreen, fresh home): exec until the phone control
// answers, against a bare QApplication that starts and quits; resident memory idle and while
// simulated calls (ring, hang up) go through, so that growth per call shows whether it levels off.
// --sizes gives the number of calls, --runs the number of starts.
#include "BenchSupport.h"
#include "RunningProgram.h"

#include "common/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstring>

using namespace kestrin;

namespace {

bench::Samples single(double value)
{
    bench::Samples samples;
    samples.add(value);
    return samples;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--bare") == 0) {
        QApplication bare(argc, argv);
        return 0;
    }
    const bench::Options options = bench::parseOptions(argc, argv, {10000}, 10);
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
    bench::Samples start;
    for (int run = 0; run < options.runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        bench::RunningProgram program(runtime);
        if (!program.waitUntilAnswering(60000))
            bench::fail(QStringLiteral("the program did not answer"));
        start.add(double(timer.nsecsElapsed()) / 1e6);
    }
    report(QStringLiteral("startup"), 0, QStringLiteral("exec to phone control answering"), start,
           QStringLiteral("ms"), bare.p50());

    const QString contacts = environment.path(QStringLiteral("contacts.db"));
    bench::makeContactsFile(contacts, 1000);
    bench::mapContactsFile(contacts);
    SaveUserSetting(QStringLiteral("Options\\Devices\\Virtual Line 1"), QStringLiteral("Monitor"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ConnectOnStart"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("DataSource"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("HideNotificationOnEndOfCall"), QStringLiteral("1"));
    for (const int calls : options.sizes) {
        bench::RunningProgram program(runtime);
        if (!program.waitUntilAnswering(60000) || !program.waitForOpenLine(30000))
            bench::fail(QStringLiteral("the program did not start monitoring"));
        QThread::msleep(500);
        // Resident memory at each quarter of the calls: growth that levels off shows in the
        // later quarters.
        constexpr int Quarters = 4;
        QList<qint64> resident{program.residentKb()};
        for (int call = 0; call < calls; ++call) {
            const QString number = call % 2 == 0 ? bench::knownNumber(call % 1000, call % 4) : bench::unknownNumber(call);
            const QString answer = program.command(QStringLiteral("ring 0 %1 --called 5551").arg(number));
            if (!answer.startsWith(QLatin1String("OK ")))
                bench::fail(QStringLiteral("ring refused: ") + answer);
            program.command(QStringLiteral("hangup ") + answer.mid(3));
            program.command(QStringLiteral("calls"));
            if ((call + 1) % std::max(1, calls / Quarters) == 0 && resident.size() <= Quarters)
                resident.append(program.residentKb());
        }
        QThread::msleep(500);
        const QString memory = QStringLiteral("memory");
        report(memory, calls, QStringLiteral("resident idle"), single(double(resident.first()) / 1024), QStringLiteral("MB"), 0);
        report(memory, calls, QStringLiteral("resident after the calls"), single(double(program.residentKb()) / 1024),
               QStringLiteral("MB"), 0);
        const double perQuarter = std::max(1, calls / Quarters);
        for (qsizetype quarter = 1; quarter < resident.size(); ++quarter)
            report(memory, calls, QStringLiteral("growth per call, quarter %1").arg(quarter),
                   single(double(resident[quarter] - resident[quarter - 1]) / perQuarter), QStringLiteral("KB"), 0);
    }
    return 0;
}
