// The number lookup alone on an SQLite contacts table with five number columns: known numbers
// (in every stored form) and unknown ones, through the suffix index and through the plain query,
// next to one indexed point query on the same file. Also the index's build on its worker thread,
// the lookup while it runs, and the lookup right after another program's edit (the old index,
// its rows read again, and the rows added since).
#include "BenchSupport.h"

#include "main/lookup/ContactNumberIndex.h"
#include "main/lookup/LookupNumber.h"

#include "platform/database/DatabaseConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace kestrin;

namespace {

struct BenchHost : LookupHost {
    DatabaseConnection connection;
    int contactSource() const override { return DatabaseContactSource; }
    bool reverseLookupEnabled() const override { return false; }
    void LogStr(const QString&) override {}
    DatabaseConnection& ContactsConnection() override { return connection; }
};

void expect(bool condition, const char* what)
{
    if (!condition)
        bench::fail(QLatin1String(what));
}

// Runs the event loop until the index holds every commit.
void waitForIndex()
{
    const QDeadlineTimer deadline(120000);
    while (!ContactNumberIndex::shared().isCurrent()) {
        if (deadline.hasExpired())
            bench::fail(QStringLiteral("the number index was not built"));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    const bench::Options options = bench::parseOptions(argc, argv, {1000, 10000, 100000}, 200);
    bench::Environment environment;
    QCoreApplication app(argc, argv);
    BenchHost host;

    for (const int size : options.sizes) {
        const QString file = environment.path(QStringLiteral("contacts-%1.db").arg(size));
        bench::makeContactsFile(file, size);
        bench::mapContactsFile(file);
        const QString benchmark = QStringLiteral("lookup");

        ContactNumberIndex::shared().setEnabled(true);
        bench::Samples build;
        build.time([&] {
            prepareNumberLookup(DatabaseContactSource);
            waitForIndex();
        });
        // Once more, with a lookup on this thread while the worker reads.
        ContactNumberIndex::shared().close();
        bench::Samples whileBuilding;
        prepareNumberLookup(DatabaseContactSource);
        whileBuilding.time([&] { expect(LookupNumber(bench::knownNumber(0, 0), host).found, "first lookup found nobody"); });
        waitForIndex();

        bench::Samples known;
        bench::Samples unknown;
        // Timed in turn with the lookups, so that both see the same machine.
        bench::PointQuery pointQuery(file);
        for (int run = 0; run < options.runs; ++run) {
            pointQuery.time(size, run);
            const QString number = bench::knownNumber((run * 7919) % size, run % 5 == 4 ? 2 : run % 4);
            known.time([&] { expect(LookupNumber(number, host).found, "a known number was not found"); });
            const QString stranger = bench::unknownNumber(run);
            unknown.time([&] { expect(!LookupNumber(stranger, host).found, "an unknown number was found"); });
        }
        const double reference = pointQuery.p50();
        report(benchmark, size, QStringLiteral("known, indexed"), known, QStringLiteral("ms"), reference);
        report(benchmark, size, QStringLiteral("unknown, indexed"), unknown, QStringLiteral("ms"), reference);
        report(benchmark, size, QStringLiteral("index build (worker thread)"), build, QStringLiteral("ms"), reference);
        report(benchmark, size, QStringLiteral("first lookup, index building"), whileBuilding, QStringLiteral("ms"), reference);

        // Another connection's commit: the next lookup reads the rows again while the index is
        // built anew.
        bench::Samples afterEdit;
        for (int run = 0; run < std::min(options.runs, 10); ++run) {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-edit"));
                db.setDatabaseName(file);
                db.open();
                QSqlQuery edit(db);
                expect(edit.exec(QStringLiteral("UPDATE People SET Extra = 'edited %1' WHERE Id = 1").arg(run)),
                       "the edit failed");
            }
            QSqlDatabase::removeDatabase(QStringLiteral("bench-edit"));
            afterEdit.time([&] { LookupNumber(bench::knownNumber(run % size, 2), host); });
            waitForIndex();
        }
        report(benchmark, size, QStringLiteral("lookup after an edit"), afterEdit, QStringLiteral("ms"), reference);

        // The plain query alone: the whole table read for every call.
        ContactNumberIndex::shared().setEnabled(false);
        bench::Samples plain;
        for (int run = 0; run < std::min(options.runs, 40); ++run) {
            const QString number = bench::knownNumber((run * 7919) % size, run % 4);
            plain.time([&] { expect(LookupNumber(number, host).found, "the plain query missed a known number"); });
        }
        report(benchmark, size, QStringLiteral("known, plain query"), plain, QStringLiteral("ms"), reference);
    }
    return 0;
}
