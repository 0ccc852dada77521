/*
 * Checks how SaveGridLayout and LoadGridLayout write a grid's layout to the user settings and read
 * it back: grouping, sort, collapsed group rows and column widths, plus the text form the grouping
 * takes. RecordingGrid implements IGroupingGrid over plain lists and logs in calls every change a
 * load asks for. A test can therefore set up columns, groups and headers, save, load into a fresh
 * grid and compare the log. Stored values are read straight from the registry location of the
 * grid's settings section, whose name is the grid's name. The last two tests repeat the round trip
 * with the real CallHistoryGrid, first alone and then over a database of stored calls.
 */
#include "main/windows/CallHistoryGrid.h"
#include "main/windows/CallHistoryModel.h"
#include "main/windows/CallHistoryView.h"
#include "main/windows/GridLayout.h"

#include "CallHistoryFixture.h"

#include "common/Settings.h"
#include "common/gui/Twips.h"
#include "platform/registry/Registry.h"

#include <QHeaderView>
#include <QtTest>

using namespace kestrin;
using testing::HistoryDatabase;
using testing::StoredCall;

namespace {

// The registry location behind the user-settings section grdTest, which both SaveUserSetting in
// these tests and the layout functions write to.
const QString GridKey = QStringLiteral("Software\\Dulcamo\\Kestrin\\grdTest");

// A grid that records what the layout asks of it.
class RecordingGrid : public IGroupingGrid {
public:
    // Order 0 stands for an unsorted column, as historyColumns sets it; widths are in twips.
    struct Column {
        QString key;
        int order = 0;
        int type = 0;
        bool hidden = false;
        int width = 1000;
    };

    QString gridName() const override { return "grdTest"; }
    QStringList groupKeys() const override { return groups; }
    QString groupingText() const override { return kestrin::groupingText(groups); }
    // Parses the text back into groups, so a later groupKeys() returns what the load applied.
    void setGroupingFromText(const QString& text) override
    {
        calls << "group " + text;
        groups = groupKeysFromText(text);
    }
    int columnCount() const override { return int(columns.size()); }
    QString columnKey(int column) const override { return columns[column].key; }
    // -1 when no column has the key.
    int columnOfKey(const QString& key) const override
    {
        for (int column = 0; column < columns.size(); ++column)
            if (columns[column].key == key)
                return column;
        return -1;
    }
    int sortOrder(int column) const override { return columns[column].order; }
    int sortType(int column) const override { return columns[column].type; }
    bool isColumnHidden(int column) const override { return columns[column].hidden; }
    int columnWidth(int column) const override { return columns[column].width; }
    void setColumnWidth(int column, int twips) override
    {
        // Logs the column counted from 1, so column 0 appears as "width 1 ...".
        calls << QString("width %1 %2").arg(column + 1).arg(twips);
        columns[column].width = twips;
    }
    QList<GroupHeaderRow> headerRows() const override { return headers; }
    void collapseHeaderRow(int headerRow) override { calls << QString("collapse %1").arg(headerRow); }
    void sortBy(const QString& key, int order, int type) override { calls << QString("sort %1 %2 %3").arg(key).arg(order).arg(type); }
    // One log line for the whole list, each entry as "key order type", joined by ", ".
    void setSortEntries(const QList<GridSortEntry>& entries) override
    {
        QStringList sorts;
        for (const GridSortEntry& entry : entries)
            sorts << QString("%1 %2 %3").arg(entry.key).arg(entry.order).arg(entry.type);
        calls << "sort entries " + sorts.join(", ");
    }

    QStringList groups;
    QList<Column> columns;
    QList<GroupHeaderRow> headers;
    QStringList calls;
};

// The fourteen columns of the call history, nothing sorted.
RecordingGrid historyColumns()
{
    RecordingGrid grid;
    // A column is hidden exactly when the history table does not show it at start; widths come
    // from the same table, in twips.
    for (int column = 0; column < CallHistoryColumnCount; ++column)
        grid.columns.append({callHistoryColumn(column).key, 0, 0, !callHistoryColumn(column).shownAtStart,
                             callHistoryColumn(column).widthTwips});
    return grid;
}

QStringList storedNames()
{
    return registry::RegEnumValues(registry::Root::CurrentUser, GridKey).mid(1);
}

QString stored(const QString& name)
{
    return registry::RegGetValue(registry::Root::CurrentUser, GridKey, name).toString();
}

} // namespace

class GridLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Each test function gets its own TestEnvironment, created before it runs and dropped after
    // it.
    void init() { m_env = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void groupingTextForms_data();
    void groupingTextForms();
    void nothingGroupedStoresWidthsAndEmptyForms();
    void groupsAndSortsAreStoredAndReadBack();
    void collapsedGroupsByValue();
    void storedGroupingText_data();
    void storedGroupingText();
    void storedWidths_data();
    void storedWidths();
    void historyGridIgnoresUnknownKeys();
    void historyLayoutSurvivesRefreshAndRestart();

private:
    std::unique_ptr<testing::TestEnvironment> m_env;
};

void GridLayoutTest::groupingTextForms_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");
    // An empty grouping is the self-closed element followed by a newline.
    QTest::newRow("none") << QStringList{} << "<Groups/>\n";
    QTest::newRow("date") << QStringList{"CallDate"} << "<Groups>\n<Group><Prop name=\"ColKey\" value=\"CallDate\"/></Group></Groups>\n";
    // Each level becomes one Group element carrying a ColKey property, in level order.
    QTest::newRow("two levels") << QStringList{"CallDate", "Caller"}
                                << "<Groups>\n<Group><Prop name=\"ColKey\" value=\"CallDate\"/></Group>"
                                   "<Group><Prop name=\"ColKey\" value=\"Caller\"/></Group></Groups>\n";
}

void GridLayoutTest::groupingTextForms()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QCOMPARE(groupingText(keys), text);
    QCOMPARE(groupKeysFromText(text), keys);
    // Unclosed text and a root other than Groups both read as no keys.
    QCOMPARE(groupKeysFromText("<Groups><Group>"), QStringList{});
    QCOMPARE(groupKeysFromText("<Other><Group><Prop name=\"ColKey\" value=\"CallDate\"/></Group></Other>"), QStringList{});
}

// Nothing grouped or sorted: only the widths and the two empty forms, byte for byte; nothing
// of an earlier layout is left.
void GridLayoutTest::nothingGroupedStoresWidthsAndEmptyForms()
{
    // A sort entry left from an earlier layout, which the save has to remove.
    SaveUserSetting("grdTest", "SO0", "Caller");
    RecordingGrid grid = historyColumns();
    SaveGridLayout(grid, QString());
    QStringList expected;
    // Widths are named WIDTH1 to WIDTH14, counting columns from 1, and come before Groups and
    // Collapsed.
    for (int column = 1; column <= CallHistoryColumnCount; ++column)
        expected << QString("WIDTH%1").arg(column);
    expected << "Groups" << "Collapsed";
    QCOMPARE(storedNames(), expected);
    QCOMPARE(stored("Groups"), "<Groups/>\n");
    QCOMPARE(stored("Collapsed"), "");
    // WIDTH6 belongs to ColCaller, saved with its table width of 3000 twips.
    QCOMPARE(stored("WIDTH6"), "3000");
    // The save shows no message box.
    QVERIFY(m_env->boxes().requests.isEmpty());
}

// Group levels are stored as group entries and as sort entries; on load the sort entries of
// grouped columns are skipped; a sorted hidden column keeps only its width.
void GridLayoutTest::groupsAndSortsAreStoredAndReadBack()
{
    RecordingGrid grid = historyColumns();
    grid.groups = {"CallDate", "Caller"};
    grid.columns[ColCallDate].order = 2;
    grid.columns[ColCallDate].type = 5;
    grid.columns[ColCaller].order = 1;
    grid.columns[ColCallDuration].order = 1;
    grid.columns[ColCallDuration].type = 3;
    grid.columns[ColCallerID].order = 2; // hidden
    SaveGridLayout(grid, QString());
    // Fifteen values, three per entry: first each group level as key, 1, 0; then each sorted
    // visible column with its own order and type, so CallDate 2 5, CallDuration 1 3 and Caller 1
    // 0; CallerID is sorted but hidden and gets no entry.
    const QStringList sortEntries{"CallDate", "1", "0", "Caller", "1", "0", "CallDate", "2", "5",
                                  "CallDuration", "1", "3", "Caller", "1", "0"};
    for (int n = 0; n < sortEntries.size(); ++n)
        QCOMPARE(stored(QString("SO%1").arg(n)), sortEntries[n]);
    QVERIFY(!storedNames().contains("SO15"));
    // Group entries carry the grouped column's own order and type: CallDate 2 5, Caller 1 0.
    const QStringList groupEntries{"CallDate", "2", "5", "Caller", "1", "0"};
    for (int m = 0; m < groupEntries.size(); ++m)
        QCOMPARE(stored(QString("GR%1").arg(m)), groupEntries[m]);
    QVERIFY(!storedNames().contains("GR6"));
    QVERIFY(stored("Groups").contains("<Prop name=\"ColKey\" value=\"CallDate\""));

    RecordingGrid fresh = historyColumns();
    LoadGridLayout(fresh, QString());
    // The load applies the Groups text first, then sorts each level by its group entry, and then
    // passes on only the sort entries of ungrouped columns, here just CallDuration.
    QCOMPARE(fresh.calls.mid(0, 4), (QStringList{"group " + stored("Groups"), "sort CallDate 2 5", "sort Caller 1 0",
                                                "sort entries CallDuration 1 3"}));
    // Widths follow, starting with column 1.
    QVERIFY(fresh.calls.value(4).startsWith("width 1 "));
}

void GridLayoutTest::collapsedGroupsByValue()
{
    RecordingGrid grid = historyColumns();
    grid.groups = {"CallDate"};
    // Each header is a value and an expanded flag; the second and third are collapsed.
    grid.headers = {{"2024-05-10", true}, {"2024-05-09", false}, {"2024-05-08", false}};
    SaveGridLayout(grid, QString());
    // Only collapsed headers are saved, each value between two bars, in header order.
    QCOMPARE(stored("Collapsed"), "|2024-05-09||2024-05-08|");

    RecordingGrid fresh = historyColumns();
    // All four start expanded: the first value was never saved, and the last is only the start of
    // a saved value, so it finds no match between bars.
    fresh.headers = {{"2024-05-11", true}, {"2024-05-09", true}, {"2024-05-08", true}, {"2024-05-0", true}};
    LoadGridLayout(fresh, QString());
    // Rows are counted from 0, so these are the second and third headers.
    QCOMPARE(fresh.calls.filter("collapse"), (QStringList{"collapse 1", "collapse 2"}));
}

void GridLayoutTest::storedGroupingText_data()
{
    QTest::addColumn<QVariant>("groups");
    QTest::addColumn<QStringList>("calls");
    // A stored empty grouping causes no grouping call, so the grid keeps Called.
    QTest::newRow("empty grouping keeps the grid's own") << QVariant("<Groups/>\n") << QStringList{};
    // With no stored value at all, the grouping is set from an empty text, which clears it.
    QTest::newRow("missing value clears") << QVariant() << QStringList{"group "};
    QTest::newRow("a grouping") << QVariant(groupingText({"Caller"})) << QStringList{"group " + groupingText({"Caller"})};
}

void GridLayoutTest::storedGroupingText()
{
    QFETCH(QVariant, groups);
    QFETCH(QStringList, calls);
    if (groups.isValid())
        SaveUserSetting("grdTest", "Groups", groups.toString());
    RecordingGrid grid = historyColumns();
    grid.groups = {"Called"};
    LoadGridLayout(grid, QString());
    QCOMPARE(grid.calls.filter("group "), calls);
}

void GridLayoutTest::storedWidths_data()
{
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<int>("applied");
    // Only a number other than -1 is applied: 0 and 2400 are, while -1, a missing value and a word
    // leave ColCaller at its table width of 3000.
    QTest::newRow("zero is a width") << QVariant("0") << 0;
    QTest::newRow("a width") << QVariant("2400") << 2400;
    QTest::newRow("-1 leaves it") << QVariant("-1") << 3000;
    QTest::newRow("missing leaves it") << QVariant() << 3000;
    QTest::newRow("no number leaves it") << QVariant("wide") << 3000;
}

void GridLayoutTest::storedWidths()
{
    QFETCH(QVariant, width);
    QFETCH(int, applied);
    if (width.isValid())
        SaveUserSetting("grdTest", "WIDTH6", width.toString());
    RecordingGrid grid = historyColumns();
    LoadGridLayout(grid, QString());
    QCOMPARE(grid.columnWidth(ColCaller), applied);
}

// Keys that are no column of the list reach neither the grouping nor the sort.
void GridLayoutTest::historyGridIgnoresUnknownKeys()
{
    CallHistoryGrid grid;
    // The object name selects the settings section the grid reads.
    grid.setObjectName("grdTest");
    // Four keys, of which only Caller is left after loading.
    SaveUserSetting("grdTest", "Groups", groupingText({"Bogus", "Called; DROP TABLE Calls", "Caller", "CallerImage"}));
    // Two sort triples, one naming no column and one for CallDuration with order 7; after loading
    // the grid has no sort key.
    SaveUserSetting("grdTest", "SO0", "Nonsense");
    SaveUserSetting("grdTest", "SO1", "1");
    SaveUserSetting("grdTest", "SO2", "0");
    SaveUserSetting("grdTest", "SO3", "CallDuration");
    SaveUserSetting("grdTest", "SO4", "7");
    SaveUserSetting("grdTest", "SO5", "0");
    LoadGridLayout(grid, QString());
    QCOMPARE(grid.groupKeys(), QStringList{"Caller"});
    const CallListShape shape = grid.shape();
    QCOMPARE(shape.levels.size(), 1);
    QVERIFY(shape.sortKeys.isEmpty()); // replaced by the stored entries, of which none sorts
}

// Grouped by date, two collapsed days and a changed width survive a refresh and a restart.
void GridLayoutTest::historyLayoutSurvivesRefreshAndRestart()
{
    HistoryDatabase database;
    for (const StoredCall& call : testing::tenCalls(database.now()))
        database.add(call);
    auto collapsedDays = [](CallHistoryGrid& grid) {
        QStringList days;
        for (const GroupHeaderRow& header : grid.headerRows())
            if (!header.expanded)
                days << header.value;
        return days;
    };
    // The two days before the database's today, formatted year-month-day like the grid's header
    // values.
    const QDate today = database.now().date();
    const QStringList twoDays{today.addDays(-1).toString("yyyy-MM-dd"), today.addDays(-2).toString("yyyy-MM-dd")};
    {
        CallHistoryModel model(database.connection());
        CallHistoryGrid grid;
        grid.setModel(&model);
        QVERIFY(grid.refresh());
        // The time column starts hidden and is shown once the list is grouped by date.
        QVERIFY(grid.isColumnHidden(ColCallTime));
        grid.addGroupLevel(ColCallDate);
        QVERIFY(!grid.isColumnHidden(ColCallTime));
        QCOMPARE(model.rowCount(), 3);
        // Header rows 1 and 2 hold the two days before today, and the refresh must keep them
        // collapsed.
        grid.collapseHeaderRow(1);
        grid.collapseHeaderRow(2);
        grid.setColumnWidth(ColCaller, 2400);
        QVERIFY(grid.refresh());
        QCOMPARE(collapsedDays(grid), twoDays);
        // The grid and model end with this scope, so the load below starts from new ones.
        SaveGridLayout(grid, QString());
    }
    // The grid saves under its default section grdCalls.
    QVERIFY(registry::RegGetValue(registry::Root::CurrentUser, "Software\\Dulcamo\\Kestrin\\grdCalls", "Groups")
                .toString()
                .contains("<Prop name=\"ColKey\" value=\"CallDate\""));

    CallHistoryModel model(database.connection());
    CallHistoryGrid grid;
    grid.setModel(&model);
    LoadGridLayout(grid, QString());
    QCOMPARE(model.queryCounts().statements, 0); // nothing is read before the window is shown
    QVERIFY(grid.refresh());
    // Loaded a second time once the refresh has filled the list; the checks below follow this
    // second load.
    LoadGridLayout(grid, QString());
    QCOMPARE(grid.groupKeys(), QStringList{"CallDate"});
    QCOMPARE(collapsedDays(grid), twoDays);
    // The width passes through pixels on the way, so the expected value is 2400 converted to
    // pixels and back, which may differ from 2400 by rounding.
    QCOMPARE(grid.columnWidth(ColCaller), pixelsToTwipsX(twipsToPixelsX(2400)));
    QVERIFY(!grid.isColumnHidden(ColCallTime));
}

QTEST_MAIN(GridLayoutTest)
#include "tst_gridlayout.moc"
