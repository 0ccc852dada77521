/*
 * Tests CallHistoryModel and its queries directly, without the window, on SQLite and, for rows
 * marked postgres, on a PostgreSQL test server that is skipped when it is not reachable. Each test
 * fills a database with the fixture's ten calls, reloads the model with a CallListShape of filter,
 * grouping levels and sort keys, and compares the call ids under each parent, header values, query
 * counts and stored rows. The callSaved tests change the database behind the model and expect one
 * call to be placed, moved or dropped in place without a reset. The scale test counts statements
 * and fetched rows over 100,000 calls.
 */
#include "main/windows/CallBalloon.h"
#include "main/windows/CallHistoryColumns.h"
#include "main/windows/CallHistoryModel.h"

#include "CallHistoryFixture.h"

#include "common/TextHelpers.h"

#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QPalette>
#include <QtTest>

using namespace kestrin;
using testing::HistoryDatabase;
using testing::StoredCall;

// Needed so CallListShape can be used as a QTest data column.
Q_DECLARE_METATYPE(kestrin::CallListShape)

namespace {

// Lists the calls directly under parent, top level when none is given; under a header its children
// are the calls of that group.
QList<qint32> idsShown(const CallHistoryModel& model, const QModelIndex& parent = {})
{
    QList<qint32> ids;
    for (int row = 0; row < model.rowCount(parent); ++row)
        ids.append(model.index(row, 0, parent).data(CallHistoryModel::CallIdRole).toInt());
    return ids;
}

// One grouping level on column, newest first by date inside each group; descending applies to the
// grouping column only.
CallListShape groupedBy(int column, bool descending = true)
{
    CallListShape shape;
    shape.levels = {{column, descending}};
    shape.sortKeys = {{ColCallDate, true}};
    return shape;
}

// A database with the ten calls, or a skipped test.
#define OPEN_TEN_CALLS(database, postgres)                                                                             \
    HistoryDatabase database(postgres);                                                                                \
    if (!database.ready())                                                                                             \
        QSKIP("no test PostgreSQL server (scripts/test starts one)");                                                 \
    for (const StoredCall& call : testing::tenCalls(database.now()))                                                   \
        database.add(call);

// One data row per driver, so a test runs once on SQLite and once on PostgreSQL.
void addDriverRows()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

} // namespace

class CallHistoryModelTest : public QObject {
    Q_OBJECT

private slots:
    void filterListsExactlyTheMatches_data();
    void filterListsExactlyTheMatches();
    void sortsThroughTheColumnTable();
    void groupedByDayOneHeaderPerDay_data() { addDriverRows(); }
    void groupedByDayOneHeaderPerDay();
    void twoLevelsNestHeaders_data() { addDriverRows(); }
    void twoLevelsNestHeaders();
    void todaysCallsStandOut();
    void savedCallIsPutInPlace_data() { addDriverRows(); }
    void savedCallIsPutInPlace();
    void oneCallIsPlacedAsTheWholeListPlacesIt_data();
    void oneCallIsPlacedAsTheWholeListPlacesIt();
    void savedCallCreatesAndDropsHeaders_data() { addDriverRows(); }
    void savedCallCreatesAndDropsHeaders();
    void deleteRemovesExactlyTheMarkedCalls_data() { addDriverRows(); }
    void deleteRemovesExactlyTheMarkedCalls();
    void failedReadKeepsTheList();
    void scaleReadsOnlyWhatIsShown_data() { addDriverRows(); }
    void scaleReadsOnlyWhatIsShown();
    void balloonTexts_data();
    void balloonTexts();
};

void CallHistoryModelTest::filterListsExactlyTheMatches_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numbers");
    QTest::addColumn<bool>("names");
    QTest::addColumn<bool>("extra");
    QTest::addColumn<QList<qint32>>("ids");
    for (const bool postgres : {false, true}) {
        const char* driver = postgres ? "postgresql" : "sqlite";
        // addRow returns a reference, and a lambda's deduced return type would drop it, so a
        // pointer is returned and dereferenced before streaming.
        auto row = [&](const char* name) { return &QTest::addRow("%s: %s", driver, name); };
        *row("no text lists all") << postgres << "" << true << true << true << QList<qint32>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
        *row("12 in numbers only") << postgres << "12" << true << false << false << QList<qint32>{8, 3, 1};
        *row("12 in extra information only") << postgres << "12" << false << false << true << QList<qint32>{9};
        *row("quote, any case") << postgres << "O'Brien" << true << true << true << QList<qint32>{10, 2};
        *row("percent is text") << postgres << "50%" << true << true << true << QList<qint32>{3};
        *row("underscore is text") << postgres << "a_b" << true << true << true << QList<qint32>{5};
        *row("names switched off") << postgres << "Anna" << true << false << true << QList<qint32>{};
        *row("called name") << postgres << "desk" << false << true << false << QList<qint32>{9, 6, 3};
    }
}

// Typed text is searched literally, case-insensitively, in the switched-on columns only.
void CallHistoryModelTest::filterListsExactlyTheMatches()
{
    QFETCH(bool, postgres);
    QFETCH(QString, text);
    QFETCH(bool, numbers);
    QFETCH(bool, names);
    QFETCH(bool, extra);
    QFETCH(QList<qint32>, ids);
    OPEN_TEN_CALLS(database, postgres)
    CallHistoryModel model(database.connection());
    CallListShape shape;
    shape.filter = {text, numbers, names, extra};
    shape.sortKeys = {{ColCallDate, true}};
    model.reload(shape);
    QCOMPARE(idsShown(model), ids);
}

// Sort keys come from the column table only: "Time" sorts by the date, "Caller" by number, name.
void CallHistoryModelTest::sortsThroughTheColumnTable()
{
    OPEN_TEN_CALLS(database, false)
    CallHistoryModel model(database.connection());
    CallListShape shape;
    shape.sortKeys = {{ColCallTime, false}};
    model.reload(shape);
    // The time column sorts by the call date, so ascending gives oldest first.
    QCOMPARE(idsShown(model), (QList<qint32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    shape.sortKeys = {{ColCaller, false}};
    model.reload(shape);
    // Call 7 has no number, so ascending by caller puts it first.
    QCOMPARE(idsShown(model), (QList<qint32>{7, 1, 2, 3, 8, 4, 5, 6, 9, 10}));
    // Equal keys: the newest call first.
    shape.sortKeys = {{ColIncoming, false}};
    model.reload(shape);
    // Among calls with equal keys the newest comes first.
    QCOMPARE(idsShown(model), (QList<qint32>{10, 6, 3, 9, 8, 7, 5, 4, 2, 1}));
}

// One header per day, newest first, with the day in its stored form; the date column then
// shows days, ungrouped it shows date and time.
void CallHistoryModelTest::groupedByDayOneHeaderPerDay()
{
    QFETCH(bool, postgres);
    OPEN_TEN_CALLS(database, postgres)
    CallHistoryModel model(database.connection());
    model.reload(groupedBy(ColCallDate));
    const QDate today = database.now().date();
    QCOMPARE(model.rowCount(), 3);
    QStringList days;
    QList<QList<qint32>> calls;
    for (int row = 0; row < 3; ++row) {
        const QModelIndex header = model.index(row, 0);
        QVERIFY(model.isHeaderRow(header));
        QVERIFY(!model.isCallRow(header));
        days << header.data(CallHistoryModel::GroupValueRole).toString();
        // Each header's children are the calls of that day, newest first.
        calls << idsShown(model, header);
    }
    QCOMPARE(days, (QStringList{today.toString("yyyy-MM-dd"), today.addDays(-1).toString("yyyy-MM-dd"),
                                today.addDays(-2).toString("yyyy-MM-dd")}));
    QCOMPARE(calls, (QList<QList<qint32>>{{10, 9, 8}, {7, 6, 5, 4}, {3, 2, 1}}));
    // A header's displayed text ends with its call count in parentheses.
    QVERIFY(model.index(1, 0).data().toString().endsWith("(4)"));

    const QModelIndex firstCall = model.index(0, ColCallDate, model.index(0, 0));
    // Under a day header the date column shows only the date in the short system format.
    QCOMPARE(firstCall.data().toString(), QLocale::system().toString(today, QLocale::ShortFormat));
    QVERIFY(!model.index(0, ColCallTime, model.index(0, 0)).data().toString().isEmpty());
    model.reload(CallListShape{{}, {}, {{ColCallDate, true}}});
    // Ungrouped and sorted by date, call 10 at today's 12:00 is first and its date column holds
    // the full timestamp.
    QCOMPARE(model.index(0, ColCallDate).data().toString(), logTimestamp(QDateTime(today, QTime(12, 0))));
}

void CallHistoryModelTest::twoLevelsNestHeaders()
{
    QFETCH(bool, postgres);
    OPEN_TEN_CALLS(database, postgres)
    CallHistoryModel model(database.connection());
    CallListShape shape = groupedBy(ColCallDate);
    // A second level groups each day by the called party, ascending.
    shape.levels.append({ColCalled, false});
    model.reload(shape);
    const QModelIndex yesterday = model.index(1, 0);
    QCOMPARE(model.rowCount(yesterday), 2);
    QCOMPARE(model.index(0, 0, yesterday).data(CallHistoryModel::GroupValueRole).toString(), "Office (100)");
    QCOMPARE(idsShown(model, model.index(0, 0, yesterday)), (QList<qint32>{7, 5, 4}));
    QCOMPARE(idsShown(model, model.index(1, 0, yesterday)), (QList<qint32>{6}));
    // parent() of a call under a nested header gives that header back, so the tree can be walked
    // upwards.
    QCOMPARE(model.parent(model.index(0, 0, model.index(1, 0, yesterday))), model.index(1, 0, yesterday));
}

void CallHistoryModelTest::todaysCallsStandOut()
{
    OPEN_TEN_CALLS(database, false)
    CallHistoryModel model(database.connection());
    model.reload(CallListShape{{}, {}, {{ColCallDate, true}}});
    // Today's calls are painted with the tooltip base brush of the application palette.
    const QBrush highlight = QGuiApplication::palette().toolTipBase();
    QCOMPARE(model.index(2, ColCaller).data(Qt::BackgroundRole).value<QBrush>(), highlight); // today 07:00
    // An invalid variant means no background was set.
    QVERIFY(!model.index(3, ColCaller).data(Qt::BackgroundRole).isValid());                 // yesterday 16:00
}

// A ring while the list is shown: the one call arrives at the top, the marks stay on their
// calls; later saves update, move or drop the row; nothing is read again but that call.
void CallHistoryModelTest::savedCallIsPutInPlace()
{
    QFETCH(bool, postgres);
    OPEN_TEN_CALLS(database, postgres)
    CallHistoryModel model(database.connection());
    CallListShape shape;
    shape.sortKeys = {{ColCallDate, true}};
    model.reload(shape);
    QItemSelectionModel marks(&model);
    // Covers rows 2 and 3 across every column, which callIds turns into the two calls.
    marks.select(QItemSelection(model.index(2, 0), model.index(3, CallHistoryColumnCount - 1)), QItemSelectionModel::Select);
    QCOMPARE(model.callIds(marks.selection()), (QList<qint32>{8, 7}));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    database.add({11, database.now(), "0171", "", "100", "Office"});
    const CallHistoryQueryCounts before = model.queryCounts();
    // Reads the one saved call, counts the calls sorting before it to find its row, and reads the
    // newest CallID.
    model.callSaved(11);
    // The saved row, the calls before it counted, the newest CallID.
    QCOMPARE(model.queryCounts().statements - before.statements, 3);
    QCOMPARE(model.queryCounts().rowsFetched - before.rowsFetched, 3);
    QCOMPARE(idsShown(model), (QList<qint32>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // The selection holds persistent indexes, so the marks stay on 8 and 7 after the new row
    // pushed them down.
    QCOMPARE(model.callIds(marks.selection()), (QList<qint32>{8, 7}));

    database.exec("UPDATE Calls SET CallerName='Dora' WHERE CallID=11");
    model.callSaved(11);
    // A caller with a name is shown as name and number in parentheses.
    QCOMPARE(model.index(0, ColCaller).data().toString(), "Dora (0171)");

    // Sorted by caller, a changed number moves the row and keeps the marks with their calls.
    shape.sortKeys = {{ColCaller, false}};
    model.reload(shape);
    marks.select(model.index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const qint32 marked = model.callId(model.index(0, 0));
    // Row 0 is the call without a number, so 11 with 0171 follows it.
    QCOMPARE(model.callId(model.index(1, 0)), 11); // "0171" after the call without a number
    database.exec("UPDATE Calls SET CallerID='0999' WHERE CallID=11");
    model.callSaved(11);
    // The new number sorts last of the eleven, so the row moves to the bottom without a reread.
    QCOMPARE(model.callId(model.index(10, 0)), 11);
    QCOMPARE(model.callIds(marks.selection()), QList<qint32>{marked});

    // A call that no longer passes the filter leaves the list.
    shape.filter.text = "Dora";
    model.reload(shape);
    QCOMPARE(idsShown(model), QList<qint32>{11});
    database.exec("UPDATE Calls SET CallerName='Erna' WHERE CallID=11");
    model.callSaved(11);
    QCOMPARE(model.rowCount(), 0);
    // A call without a row (history off) changes nothing.
    model.callSaved(0);
    // The reloads sorted by caller and filtered on Dora are the two resets.
    QCOMPARE(resets.count(), 2); // the test's own reloads: no save read the list anew
}

void CallHistoryModelTest::oneCallIsPlacedAsTheWholeListPlacesIt_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<CallListShape>("shape");
    CallListShape filtered = groupedBy(ColCallDate);
    // Only calls containing the letter o stay, which tests placement in a filtered, grouped list.
    filtered.filter.text = "o";
    CallListShape byCalledThenDuration;
    byCalledThenDuration.levels = {{ColCalled, false}};
    byCalledThenDuration.sortKeys = {{ColCallDuration, true}, {ColCaller, false}};
    // The shapes cover null durations in both directions, equal keys, empty callers, and grouping
    // combined with sorting and filtering.
    const QList<std::pair<const char*, CallListShape>> shapes{
        {"newest first", CallListShape{{}, {}, {}}},
        {"by date", CallListShape{{}, {}, {{ColCallDate, true}}}},
        {"durations with nulls, ascending", CallListShape{{}, {}, {{ColCallDuration, false}}}},
        {"durations with nulls, descending", CallListShape{{}, {}, {{ColCallDuration, true}}}},
        {"equal callees", CallListShape{{}, {}, {{ColCalled, true}, {ColAnswered, false}}}},
        {"empty callers first", CallListShape{{}, {}, {{ColCaller, false}}}},
        {"grouped, sorted with nulls", byCalledThenDuration},
        {"grouped by day and filtered", filtered},
    };
    for (const bool postgres : {false, true}) {
        for (const auto& [name, shape] : shapes)
            QTest::addRow("%s, %s", postgres ? "postgresql" : "sqlite", name) << postgres << shape;
    }
}

// A saved call is placed by counting the calls before it; every call of every shape must land
// where reading the whole list puts it.
void CallHistoryModelTest::oneCallIsPlacedAsTheWholeListPlacesIt()
{
    QFETCH(bool, postgres);
    QFETCH(CallListShape, shape);
    OPEN_TEN_CALLS(database, postgres)
    CallHistoryQueries queries(database.connection());
    queries.setShape(shape);
    // The whole list is located in one pass as the reference for every single placement.
    const QList<CallLocation> whole = queries.locate({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    QVERIFY(!whole.isEmpty());
    for (qint32 id = 1; id <= 10; ++id) {
        // No match means the shape filters this call out.
        const auto expected = std::find_if(whole.cbegin(), whole.cend(), [id](const CallLocation& l) { return l.call.CallID == id; });
        const std::optional<CallLocation> placed = queries.locateCall(id);
        // A call must be placed exactly when the whole list holds it.
        QCOMPARE(placed.has_value(), expected != whole.cend());
        if (!placed)
            continue;
        QCOMPARE(placed->path, expected->path);
        QCOMPARE(placed->row, expected->row);
        QCOMPARE(placed->call.CallerName, expected->call.CallerName);
    }
    // The newest CallID is the highest stored id, unaffected by the shape.
    QCOMPARE(queries.newestCallId(), 10);
}

void CallHistoryModelTest::savedCallCreatesAndDropsHeaders()
{
    QFETCH(bool, postgres);
    OPEN_TEN_CALLS(database, postgres)
    CallHistoryModel model(database.connection());
    model.reload(groupedBy(ColCallDate));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const QDate tomorrow = database.now().date().addDays(1);
    // A call dated tomorrow has no day header yet, so one is made at the top of the newest-first
    // list.
    database.add({11, QDateTime(tomorrow, QTime(0, 0)), "0171"});
    model.callSaved(11);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.index(0, 0).data(CallHistoryModel::GroupValueRole).toString(), tomorrow.toString("yyyy-MM-dd"));
    QCOMPARE(idsShown(model, model.index(0, 0)), QList<qint32>{11});

    database.exec("DELETE FROM Calls WHERE CallID=11");
    // The row is gone, so the saved call is dropped along with its now empty header.
    model.callSaved(11);
    QCOMPARE(model.rowCount(), 3);
    // The first header is today again, with its three calls.
    QCOMPARE(model.index(0, 0).data().toString().right(3), "(3)");

    // Grouped by caller, a new name makes a header in its place; the old one goes with its call.
    CallListShape byCaller = groupedBy(ColCaller, false);
    model.reload(byCaller);
    // The ten calls have ten distinct callers, so there are ten headers.
    QCOMPARE(model.rowCount(), 10);
    const QModelIndex carl = model.index(8, 0); // 0488 Carl
    QCOMPARE(carl.data(CallHistoryModel::GroupValueRole).toString(), "Carl (0488)");
    // Reading the calls under the header loads the call before it is changed.
    QCOMPARE(idsShown(model, carl), QList<qint32>{9}); // shown, so read
    database.exec("UPDATE Calls SET CallerName='Anton' WHERE CallID=9");
    model.callSaved(9);
    QCOMPARE(model.rowCount(), 10);
    // Callers sort by number before name, so the renamed header keeps position 8 while its text
    // changes.
    QCOMPARE(model.index(8, 0).data(CallHistoryModel::GroupValueRole).toString(), "Anton (0488)");
    QCOMPARE(idsShown(model, model.index(8, 0)), QList<qint32>{9});
    QCOMPARE(resets.count(), 1); // the test's own reload
}

// The marks are calls, not positions: after a new call pushed the rows down, Delete removes
// exactly the marked calls (one transaction), in place; group headers skipped, empty days go.
void CallHistoryModelTest::deleteRemovesExactlyTheMarkedCalls()
{
    QFETCH(bool, postgres);
    OPEN_TEN_CALLS(database, postgres)
    CallHistoryModel model(database.connection());
    model.reload(groupedBy(ColCallDate));
    QItemSelectionModel marks(&model);
    const QModelIndex today = model.index(0, 0);
    const QModelIndex twoDaysAgo = model.index(2, 0);
    marks.select(model.index(1, 0, today), QItemSelectionModel::Select | QItemSelectionModel::Rows);     // 9
    // Selecting a header marks no call; deleteCalls skips it.
    marks.select(twoDaysAgo, QItemSelectionModel::Select | QItemSelectionModel::Rows);                   // a header
    marks.select(QItemSelection(model.index(0, 0, twoDaysAgo), model.index(2, 0, twoDaysAgo)),
                 QItemSelectionModel::Select | QItemSelectionModel::Rows);                               // 3, 2, 1

    database.add({11, database.now(), "0171"});
    model.callSaved(11);
    // The new call pushed 9 from row 1 to row 2, but the mark stays on 9.
    QCOMPARE(idsShown(model, today), (QList<qint32>{11, 10, 9, 8}));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Four calls are deleted: 9, 3, 2 and 1; the header is not counted.
    QCOMPARE(model.deleteCalls(marks.selection()), 4);
    QCOMPARE(database.storedIds(), (QList<qint32>{4, 5, 6, 7, 8, 10, 11}));
    // The day whose calls all went loses its header, with no reset.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(idsShown(model, model.index(0, 0)), (QList<qint32>{11, 10, 8}));
    QCOMPARE(resets.count(), 0);

    model.deleteAllCalls();
    QCOMPARE(database.storedIds(), QList<qint32>{});
    QCOMPARE(model.rowCount(), 0);
}

// A statement that fails leaves the list as it was and says why.
void CallHistoryModelTest::failedReadKeepsTheList()
{
    OPEN_TEN_CALLS(database, false)
    CallHistoryModel model(database.connection());
    model.reload(groupedBy(ColCallDate));
    // Renaming the table makes every later statement on Calls fail.
    database.exec("ALTER TABLE Calls RENAME TO Gone");
    // The failing reload throws and leaves the rows and shape of the grouped list it had.
    QVERIFY_THROWS_EXCEPTION(Error, model.reload(CallListShape{}));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.shape(), groupedBy(ColCallDate));
    QSignalSpy failures(&model, &CallHistoryModel::readFailed);
    // The calls under the header were not read yet, so asking for one fails, returns no data and
    // emits readFailed once instead of throwing.
    QVERIFY(!model.index(0, ColCaller, model.index(0, 0)).data().isValid());
    QCOMPARE(failures.count(), 1);
}

// 100,000 calls: opening, scrolling to the end, a filter and a saved call each read a bounded
// number of rows.
void CallHistoryModelTest::scaleReadsOnlyWhatIsShown()
{
    QFETCH(bool, postgres);
    HistoryDatabase database(postgres);
    if (!database.ready())
        QSKIP("no test PostgreSQL server (scripts/test starts one)");
    constexpr int Calls = 100000;
    database.addMany(Calls);
    CallHistoryModel model(database.connection());
    CallHistoryQueryCounts last;
    // Returns the statements and fetched rows spent since the previous call, then moves the
    // baseline on.
    auto cost = [&] {
        const CallHistoryQueryCounts now = model.queryCounts();
        const QPair<int, int> spent(now.statements - last.statements, now.rowsFetched - last.rowsFetched);
        last = now;
        return spent;
    };
    // Asking for data of three columns per row makes the model fetch the page holding those rows.
    auto show = [&](int first, int count, const QModelIndex& parent = {}) {
        for (int row = first; row < first + count; ++row)
            for (const int column : {ColCallDate, ColCaller, ColAnswered})
                model.index(row, column, parent).data();
    };

    CallListShape shape;
    shape.sortKeys = {{ColCallDate, true}};
    model.reload(shape);
    QCOMPARE(model.rowCount(), Calls);
    QCOMPARE(cost(), qMakePair(2, 2)); // the count and the newest CallID
    show(0, 40);
    // The forty rows asked for are served by one page read.
    QCOMPARE(cost(), qMakePair(1, CallHistoryModel::PageSize));
    show(Calls - 40, 40);
    // The last forty rows also take one page, without reading the rows in between.
    QCOMPARE(cost(), qMakePair(1, CallHistoryModel::PageSize));
    QCOMPARE(model.index(Calls - 1, 0).data(CallHistoryModel::CallIdRole).toInt(), 1);

    shape.filter.text = "Caller 9999";
    model.reload(shape);
    // 9999 and 99990 … 99999
    QCOMPARE(model.rowCount(), 11); // 9999 and 99990 … 99999
    show(0, 11);
    // The count, the newest CallID and the eleven rows shown, each read once.
    QCOMPARE(cost(), qMakePair(3, 2 + 11));

    shape.filter.text.clear();
    model.reload(shape);
    show(0, 40);
    // Taken after show, which has loaded the first page.
    const qint32 lastOfFirstPage = model.callId(model.index(CallHistoryModel::PageSize - 1, 0));
    cost();
    database.add({Calls + 1, QDateTime(QDate(2025, 1, 1), QTime(0, 0)), "0171"});
    model.callSaved(Calls + 1);
    show(0, 40);
    // The saved row, the calls before it counted, the newest CallID: the shown page stays.
    QCOMPARE(cost(), qMakePair(3, 3));
    QCOMPARE(model.index(0, 0).data(CallHistoryModel::CallIdRole).toInt(), Calls + 1);
    // The old last row of the page moved down by one without being read again.
    QCOMPARE(model.callId(model.index(CallHistoryModel::PageSize, 0)), lastOfFirstPage);
    cost();

    // Grouped by day: one row per day for the headers, then the calls of the day shown.
    model.reload(groupedBy(ColCallDate));
    const QPair<int, int> grouped = cost();
    QCOMPARE(grouped.first, 2);
    // One row per day header plus one for the newest CallID.
    QCOMPARE(grouped.second, model.rowCount() + 1);
    QVERIFY(model.rowCount() < 400);
    show(0, 40, model.index(5, 0));
    // Showing calls of one day reads one page, or fewer rows when the day has fewer calls.
    QCOMPARE(cost(), qMakePair(1, qMin(CallHistoryModel::PageSize, model.rowCount(model.index(5, 0)))));
}

void CallHistoryModelTest::balloonTexts_data()
{
    QTest::addColumn<qint32>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // A fixed time keeps the expected timestamps the same on each run.
    const QDateTime now(QDate(2024, 5, 10), QTime(15, 0));
    // calls[i] holds the call with id i + 1.
    const QList<StoredCall> calls = testing::tenCalls(now);
    QTest::newRow("incoming answered") << 1 << "Incoming call"
                                       << logTimestamp(calls[0].date) + "\rDuration: 1:15 minutes\r\rCaller: 0301234\r\nAnna"
                                              "\r\rCallee: 100\r\nOffice";
    QTest::newRow("unanswered with an end") << 4 << "Incoming call"
                                            << logTimestamp(calls[3].date) + "\rNot answered\r\rCaller: 0455\r\n500 off"
                                                   "\r\rCallee: 100\r\nOffice";
    QTest::newRow("outgoing, extra information") << 9 << "Incoming call"
                                                  << logTimestamp(calls[8].date) + "\rNot answered\r\rCaller: 0488\r\nCarl"
                                                         "\r\rCallee: 200\r\nDesk\r\nnote 12";
    QTest::newRow("outgoing without names") << 6 << "Outgoing call"
                                             << logTimestamp(calls[5].date) + "\rNot answered\r\rCaller: 0477\r\naxb"
                                                    "\r\rCallee: 200\r\nDesk";
}

void CallHistoryModelTest::balloonTexts()
{
    QFETCH(qint32, id);
    QFETCH(QString, title);
    QFETCH(QString, text);
    OPEN_TEN_CALLS(database, false)
    CallHistoryModel model(database.connection());
    // The record is read by id directly from the model, so no reload or shape is needed.
    const CallBalloon balloon = buildCallBalloon(model.callRecord(id));
    QCOMPARE(balloon.title, title);
    QCOMPARE(balloon.text, text);
}

QTEST_MAIN(CallHistoryModelTest)
#include "tst_callhistorymodel.moc"
