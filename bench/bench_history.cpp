// The call history window over a Calls table of each size (offscreen): opened until its list
// first paints, scrolled to the end, filtered by a name, and one call saved while it is open
// (the engine's own save, until the list shows it); each step until the list has painted again.
// Reference: one indexed read of a page of calls on the same file. Also the resident memory one
// window adds, opened and scrolled to the end, each sample in a fresh process. --runs gives the
// number of windows opened.
#include "BenchSupport.h"

#include "main/engine/CCall.h"
#include "main/engine/CallDatabase.h"
#include "main/engine/MainLog.h"
#include "main/engine/testsupport/FakeCallRecordContext.h"
#include "main/windows/CallHistoryGrid.h"
#include "main/windows/CallHistoryModel.h"
#include "main/windows/CallHistoryView.h"
#include "main/windows/frmCallHistory.h"

#include "platform/database/DatabaseConnection.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace kestrin;

namespace {

void fillCalls(const QSqlDatabase& db, int rows)
{
    // One call every five minutes, callers "Caller 1" … "Caller <rows>", half of them answered.
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO Calls (CallID, CallDate, CallerID, CallerName, CalledID, Incoming, Answered, New) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "SELECT i, datetime('2023-06-01 00:00:00', '+' || (i * 300) || ' seconds'), '0301' || i, 'Caller ' || i, "
        "'100', 1, i % 2, 1 FROM n"));
    insert.addBindValue(rows);
    if (!insert.exec())
        bench::fail(insert.lastError().text());
}

struct Figures {
    bench::Samples open;
    bench::Samples scroll;
    bench::Samples filter;
    bench::Samples save;
};

// The calls the history pages through, read as one page of the window's order would be.
const QString PageQuery = QStringLiteral("SELECT * FROM Calls ORDER BY CallDate DESC LIMIT 100");

void measureOneWindow(testing::FakeCallRecordContext& records, int size, Figures& figures)
{
    DatabaseConnection& calls = *records.database;
    CallHistorySignal history;
    records.history = &history;
    MainLog log;
    QElapsedTimer timer;
    timer.start();
    QPointer<frmCallHistory> window = new frmCallHistory(calls, history, log, nullptr);
    window->filterPause().setInterval(0);
    CallHistoryView* view = window->grid()->view();
    bench::PaintCounter paints(view->viewport());
    window->ShowCallHistory();
    paints.waitPast(0, "opening");
    figures.open.add(double(timer.nsecsElapsed()) / 1e6);
    if (window->model()->rowCount() != size)
        bench::fail(QStringLiteral("the list shows %1 calls of %2").arg(window->model()->rowCount()).arg(size));

    figures.scroll.time([&] {
        const int before = paints.count();
        view->scrollToBottom();
        paints.waitPast(before, "scrolling");
    });

    const QString name = QStringLiteral("Caller %1").arg(size / 2);
    auto* filter = window->findChild<QLineEdit*>(QStringLiteral("txtFilter"));
    if (!filter)
        bench::fail(QStringLiteral("no filter box"));
    figures.filter.time([&] {
        const int before = paints.count();
        filter->setText(name);
        while (window->filterPause().isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        paints.waitPast(before, "filtering");
    });
    const int filtered = window->model()->rowCount();
    if (filtered == 0 || filtered >= size)
        bench::fail(QStringLiteral("the filter left %1 calls").arg(filtered));

    // A call of the same name, so the filtered list shows it.
    figures.save.time([&] {
        const int before = paints.count();
        CCall call(records);
        call.setCallerID(QStringLiteral("0309999"));
        call.CallerName = name;
        call.setCalledID(QStringLiteral("100"));
        call.SaveCall();
        paints.waitPast(before, "saving");
    });
    if (window->model()->rowCount() != filtered + 1)
        bench::fail(QStringLiteral("the saved call is not listed"));

    delete window;
    // The saved call goes again, so every window sees the same table.
    QSqlQuery remove(calls.database());
    if (!remove.exec(QStringLiteral("DELETE FROM Calls WHERE CallID > %1").arg(size)))
        bench::fail(remove.lastError().text());
}

// In a fresh process: the resident memory one window adds, opened and scrolled to the end.
int measureWindowMemory(int argc, char* argv[])
{
    QApplication app(argc, argv);
    bench::dropOffscreenNotes();
    DatabaseConnection calls;
    QString connection;
    if (!OpenCallDatabase(calls, connection))
        bench::fail(QStringLiteral("no call database"));
    CallHistorySignal history;
    MainLog log;
    const qint64 before = bench::memoryKb("VmRSS:");
    QPointer<frmCallHistory> window = new frmCallHistory(calls, history, log, nullptr);
    CallHistoryView* view = window->grid()->view();
    bench::PaintCounter paints(view->viewport());
    window->ShowCallHistory();
    paints.waitPast(0, "opening");
    const double opened = double(bench::memoryKb("VmRSS:") - before) / 1024;
    const int painted = paints.count();
    view->scrollToBottom();
    paints.waitPast(painted, "scrolling");
    bench::printFigures({opened, double(bench::memoryKb("VmRSS:") - before) / 1024});
    delete window;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (bench::isChild(argc, argv))
        return measureWindowMemory(argc, argv);
    const bench::Options options = bench::parseOptions(argc, argv, {100000}, 10);
    bench::Environment environment;
    QApplication app(argc, argv);
    bench::dropOffscreenNotes();

    for (const int size : options.sizes) {
        DatabaseConnection calls;
        QString connection;
        if (!OpenCallDatabase(calls, connection))
            bench::fail(QStringLiteral("no call database"));
        QSqlQuery(calls.database()).exec(QStringLiteral("DELETE FROM Calls"));
        fillCalls(calls.database(), size);
        testing::FakeCallRecordContext records;
        records.database = &calls;
        records.addsToHistory = true;

        const double reference = bench::queryMs(standardCallDatabaseFile(), PageQuery, std::max(options.runs, 20));
        Figures figures;
        bench::Samples opened;
        bench::Samples scrolled;
        for (int run = 0; run < options.runs; ++run) {
            measureOneWindow(records, size, figures);
            const QList<double> memory = bench::childFigures({QString::number(size)});
            opened.add(memory.value(0));
            scrolled.add(memory.value(1));
        }

        const QString benchmark = QStringLiteral("history");
        const QString ms = QStringLiteral("ms");
        report(benchmark, size, QStringLiteral("open to first paint"), figures.open, ms, reference);
        report(benchmark, size, QStringLiteral("scroll to the end"), figures.scroll, ms, reference);
        report(benchmark, size, QStringLiteral("filter by a name"), figures.filter, ms, reference);
        report(benchmark, size, QStringLiteral("save a call while open"), figures.save, ms, reference);
        report(benchmark, size, QStringLiteral("resident added by a window, opened"), opened, QStringLiteral("MB"), 0);
        report(benchmark, size, QStringLiteral("resident added by a window, at the end"), scrolled, QStringLiteral("MB"), 0);
        calls.Close();
    }
    return 0;
}
