/*
 * Drives the call history window through its widgets against a fixture call database and checks
 * what it shows, what it reads and what it stores in the user settings. HistoryWindow builds the
 * window over the database, records each call-details request, sets the pause after typing to zero
 * and shows the history. The tests then type, click, mark rows and press keys, and compare the
 * model's call ids, read counts, stored settings and the message boxes the fixture answered.
 * OPEN_TEN_CALLS fills a fresh database with the fixture's ten calls. The last test reaches the
 * window through the main window's command instead.
 */
#include "main/engine/testsupport/FakeCallRecordContext.h"
#include "main/windows/CallHistoryGrid.h"
#include "main/windows/CallHistoryLauncher.h"
#include "main/windows/CallHistoryModel.h"
#include "main/windows/CallHistoryView.h"
#include "main/windows/GroupPanel.h"
#include "main/windows/MainWindow.h"
#include "main/windows/frmCallHistory.h"

#include "CallHistoryFixture.h"

#include "main/engine/CCall.h"
#include "main/engine/MainForm.h"
#include "main/engine/MainLog.h"

#include "common/Settings.h"
#include "common/gui/CTooltip.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

using namespace kestrin;
using testing::HistoryDatabase;
using testing::StoredCall;

namespace {

// The filter box holds this text while it is empty and unfocused, so comparing against it tells
// the placeholder apart from typed text.
const QString Placeholder = QStringLiteral("Enter search text...");

// The history window over a call database, shown, with the details it was asked to open.
struct HistoryWindow {
    // Only window is in the initializer list, but members are built in declaration order, so
    // history and log already exist when the window is given references to them.
    explicit HistoryWindow(HistoryDatabase& database)
        : window(new frmCallHistory(database.connection(), history, log, nullptr))
    {
        // Each requested id is appended in order, so a test can check both how many requests there
        // were and which call each one named.
        QObject::connect(window, &frmCallHistory::callDetailsRequested, [this](qint32 id) { detailsOpened << id; });
        // With a zero interval the pause still starts on each keystroke and can be seen active,
        // but it ends on the next event-loop turn, so waitForPause returns almost at once.
        window->filterPause().setInterval(0);
        // This first read happens before any test sets up a spy, so spies created later count only
        // the reads the test itself causes.
        window->ShowCallHistory();
    }
    // window is a QPointer, so after a close has destroyed the window it is null and deleting it
    // does nothing.
    ~HistoryWindow() { delete window; }

    CallHistoryGrid* grid() const { return window->grid(); }
    CallHistoryView* view() const { return window->grid()->view(); }
    CallHistoryModel* model() const { return window->model(); }
    template <class Control>
    Control* control(const char* name) const
    {
        // findChild searches all descendants by object name, so the name must match the widget's
        // objectName exactly.
        auto* found = window->findChild<Control*>(QLatin1String(name));
        // qFatal ends the whole test run, so a renamed control stops every later test instead of
        // failing just one.
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    // Reads CallIdRole from column 0 of each top-level row in model order; grouped, the top-level
    // rows are headers, so this lists calls only while the list is ungrouped.
    QList<qint32> shown() const
    {
        QList<qint32> ids;
        for (int row = 0; row < model()->rowCount(); ++row)
            ids << model()->index(row, 0).data(CallHistoryModel::CallIdRole).toInt();
        return ids;
    }
    void focusFilterBox()
    {
        // Sends FocusIn straight to the box so it reacts as if focused without the window having
        // to be active; the box then drops the placeholder.
        QFocusEvent focusIn(QEvent::FocusIn);
        QApplication::sendEvent(control<QLineEdit>("txtFilter"), &focusIn);
    }
    // Lets the pause after typing end.
    void waitForPause() { QVERIFY(QTest::qWaitFor([this] { return !window->filterPause().isActive(); })); }
    // Rows are positions in the current top-level order, and rows.first() is taken below, so the
    // list must not be empty.
    void mark(const QList<int>& rows)
    {
        for (const int row : rows)
            view()->selectionModel()->select(model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current index to the first marked row without changing the selection
        // that was just built.
        view()->selectionModel()->setCurrentIndex(model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
    }

    // Passed to the window at construction; the ring test also hands it to the call record
    // context, so saved calls reach this window.
    CallHistorySignal history;
    MainLog log;
    QPointer<frmCallHistory> window;
    // Filled by the callDetailsRequested connection made in the constructor.
    QList<qint32> detailsOpened;
};

// Declares the variable in the enclosing scope, so it can be used only once per scope; the call
// dates come from database.now(), so relative days stay stable.
#define OPEN_TEN_CALLS(database)                                                                                       \
    HistoryDatabase database;                                                                                          \
    for (const StoredCall& call : testing::tenCalls(database.now()))                                                   \
        database.add(call);

} // namespace

class CallHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void opensWithThePlaceholderAndStoredSwitches();
    void typedFilterAppliesAfterAPause_data();
    void typedFilterAppliesAfterAPause();
    void allSwitchesOffTurnsNamesOn();
    void emptiedFilterBoxShowsThePlaceholder();
    void groupingByDateShowsTheTime();
    void filterKeepsTheDaysItHidesCollapsed();
    void oneCallOpensDetailsAndDeletes();
    void deleteAsksUnlessSilenced_data();
    void deleteAsksUnlessSilenced();
    void clearListEmptiesTheTable();
    void ringWhileOpenAddsTheCallAndKeepsMarks();
    void balloonOfTheCallUnderTheMouse();
    void largeHistoryReadsOnlyWhatIsShown();
    void latestCallsCommandOpensOneWindow();
};

// The window always opens with the placeholder; the switches come from the settings; closing
// stores them and the filter text.
void CallHistoryTest::opensWithThePlaceholderAndStoredSwitches()
{
    // A stored filter text is not applied on opening: the box shows the placeholder and all ten
    // calls are listed.
    OPEN_TEN_CALLS(database)
    SaveUserSetting("CallHistWin", "Filter", "Anna");
    // FilterNumbers "0" leaves the numbers switch off, while the names switch is on but hidden as
    // long as the placeholder is shown.
    SaveUserSetting("CallHistWin", "FilterNumbers", "0");
    HistoryWindow history(database);
    auto* filter = history.control<QLineEdit>("txtFilter");
    QCOMPARE(filter->text(), Placeholder);
    QVERIFY(!history.control<QCheckBox>("cbFilterNumber")->isChecked());
    QVERIFY(history.control<QCheckBox>("cbFilterNames")->isChecked());
    QVERIFY(history.control<QCheckBox>("cbFilterNames")->isHidden());
    QCOMPARE(history.shown().size(), 10);
    // Ungrouped, the date column carries date and time, so the separate time column stays hidden.
    QVERIFY(history.grid()->isColumnHidden(ColCallTime));
    QVERIFY(history.grid()->isColumnHidden(ColCallID));
    QVERIFY(!history.grid()->isColumnHidden(ColCaller));

    // The text saved on close is what the box holds then, not what was loaded.
    filter->setText("Berta");
    history.window->close();
    // The QPointer turns null only once the window object is destroyed after the close, so QTRY
    // polls the event loop until then.
    QTRY_VERIFY(!history.window); // unloaded
    QCOMPARE(userText("CallHistWin", "Filter"), "Berta");
    QCOMPARE(userText("CallHistWin", "FilterNumbers"), "0");
    QCOMPARE(userText("CallHistWin", "FilterNames"), "1");
    // Closing also stores the grid's column widths under grdCalls.
    QVERIFY(!userText("grdCalls", "WIDTH1").isEmpty());
}

void CallHistoryTest::typedFilterAppliesAfterAPause_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<qint32>>("ids");
    // Matching ignores case, which is why both O'Brien rows are found.
    QTest::newRow("quote") << "O'Brien" << QList<qint32>{10, 2};
    // In SQL LIKE, % and _ stand for any text and any character; the single expected ids show they
    // are matched literally here.
    QTest::newRow("percent") << "50%" << QList<qint32>{3};
    QTest::newRow("underscore") << "a_b" << QList<qint32>{5};
}

// Typing reads the list once, after the pause: exactly the rows holding the text, no error,
// no log line.
void CallHistoryTest::typedFilterAppliesAfterAPause()
{
    QFETCH(QString, typed);
    QFETCH(QList<qint32>, ids);
    OPEN_TEN_CALLS(database)
    HistoryWindow history(database);
    // Each whole-list read resets the model, so modelReset counts reads.
    QSignalSpy reads(history.model(), &QAbstractItemModel::modelReset);
    auto* filter = history.control<QLineEdit>("txtFilter");
    // Focus clears the placeholder, so typing starts on an empty box.
    history.focusFilterBox();
    QCOMPARE(filter->text(), QString());
    QTest::keyClicks(filter, typed);
    // Each keystroke restarts the pause instead of reading, so nothing has been read yet.
    QVERIFY(history.window->filterPause().isActive());
    QCOMPARE(reads.count(), 0);
    history.waitForPause();
    QCOMPARE(reads.count(), 1);
    QCOMPARE(history.shown(), ids);
    // Once the box holds real text, the names switch is shown.
    QVERIFY(history.control<QCheckBox>("cbFilterNames")->isVisibleTo(history.window));
    // An empty log model means the filter produced no error line.
    QCOMPARE(history.log.model()->rowCount(), 0);
}

void CallHistoryTest::allSwitchesOffTurnsNamesOn()
{
    // Numbers and extra information are switched off first, so the names switch is the last one on
    // when it is clicked.
    OPEN_TEN_CALLS(database)
    HistoryWindow history(database);
    history.control<QLineEdit>("txtFilter")->setText("Anna");
    history.waitForPause();
    history.control<QCheckBox>("cbFilterNumber")->click();
    history.control<QCheckBox>("cbFilterExtrainfo")->click();
    QSignalSpy reads(history.model(), &QAbstractItemModel::modelReset);
    auto* names = history.control<QCheckBox>("cbFilterNames");
    names->click();
    // Turning off the last switch is refused: names stays on and the list is read once, leaving
    // only the call that matches by name.
    QVERIFY(names->isChecked());
    QCOMPARE(reads.count(), 1);
    QCOMPARE(history.shown(), QList<qint32>{1});
}

void CallHistoryTest::emptiedFilterBoxShowsThePlaceholder()
{
    OPEN_TEN_CALLS(database)
    HistoryWindow history(database);
    // A real, active window is needed so that setFocus and the key clicks deliver real focus and
    // key events.
    history.window->show();
    QVERIFY(QTest::qWaitForWindowActive(history.window));
    auto* filter = history.control<QLineEdit>("txtFilter");
    filter->setFocus();
    QTRY_COMPARE(filter->text(), QString());
    QTest::keyClick(filter, Qt::Key_Q);
    history.waitForPause();
    // The single letter matches no call.
    QCOMPARE(history.shown(), QList<qint32>{});
    QTest::keyClick(filter, Qt::Key_Backspace);
    // Erasing the last character brings the placeholder back and moves focus to the list, hiding
    // the names switch again.
    QCOMPARE(filter->text(), Placeholder);
    QVERIFY(history.view()->hasFocus());
    QVERIFY(history.control<QCheckBox>("cbFilterNames")->isHidden());
    history.waitForPause();
    // After the pause the empty filter lists all ten calls again.
    QCOMPARE(history.shown().size(), 10);
}

// Grouped by the date column the list shows days with the time beside; without, date and time
// in one column. The change is stored at once.
void CallHistoryTest::groupingByDateShowsTheTime()
{
    OPEN_TEN_CALLS(database)
    HistoryWindow history(database);
    // Calls the group panel as a column dropped on it would; the ten calls fall on three days,
    // giving three header rows.
    history.grid()->groupPanel()->groupRequested("CallDate");
    QCOMPARE(history.model()->rowCount(), 3);
    QVERIFY(!history.grid()->isColumnHidden(ColCallTime));
    // The grouping is stored at once as XML naming the column key.
    QVERIFY(userText("grdCalls", "Groups").contains("<Prop name=\"ColKey\" value=\"CallDate\""));
    QCOMPARE(history.grid()->groupPanel()->levelButtons().size(), 1);
    // Shown again while open: one read, the layout around it changes nothing.
    QSignalSpy reads(history.model(), &QAbstractItemModel::modelReset);
    // Shown again while open it reads once, even though grouping is on.
    history.window->ShowCallHistory();
    QCOMPARE(reads.count(), 1);

    // The panel's only level button removes the grouping, so the ten calls return, the time column
    // is hidden again and the stored groups become empty.
    history.grid()->groupPanel()->levelButtons().first()->click();
    QCOMPARE(history.model()->rowCount(), 10);
    QVERIFY(history.grid()->isColumnHidden(ColCallTime));
    QCOMPARE(userText("grdCalls", "Groups"), "<Groups/>\n");
}

// A day collapsed before a filter hid it comes back collapsed, and stays stored so meanwhile.
void CallHistoryTest::filterKeepsTheDaysItHidesCollapsed()
{
    OPEN_TEN_CALLS(database)
    HistoryWindow history(database);
    history.grid()->groupPanel()->groupRequested("CallDate");
    // Header values hold the day as yyyy-MM-dd, so this string is compared against them.
    const QString twoDaysAgo = database.now().date().addDays(-2).toString("yyyy-MM-dd");
    const QList<GroupHeaderRow> days = history.grid()->headerRows();
    for (int row = 0; row < days.size(); ++row) {
        // Indexes are positions in the header list taken just before, which no read has changed
        // yet.
        if (days[row].value == twoDaysAgo)
            history.grid()->collapseHeaderRow(row);
    }
    auto* filter = history.control<QLineEdit>("txtFilter");
    // Each keystroke reads the list anew without that day.
    for (const QString& typed : {"Bert", "Berta"}) {
        filter->setText(typed);
        history.waitForPause();
        // Both filter texts match calls of only one day, so the collapsed day is not shown.
        QCOMPARE(history.grid()->headerRows().size(), 1);
    }
    history.window->ShowCallHistory();
    // The collapsed days are stored between pipe characters, and the hidden day stays listed.
    QCOMPARE(userText("grdCalls", "Collapsed"), "|" + twoDaysAgo + "|");

    filter->setText("");
    history.waitForPause();
    bool collapsed = false;
    // Scans every header, so the day is found wherever it sits after the reread.
    for (const GroupHeaderRow& day : history.grid()->headerRows())
        collapsed = collapsed || (day.value == twoDaysAgo && !day.expanded);
    QVERIFY(collapsed);
}

// A list of one call: its details open and Delete removes it.
void CallHistoryTest::oneCallOpensDetailsAndDeletes()
{
    HistoryDatabase database;
    // A list of one call, id 7, with deleting set not to ask.
    database.add({7, database.now(), "0301234", "Anna"});
    SaveUserSetting("Warnings", "DontAskDeleteCallsFromHist", "1");
    HistoryWindow history(database);
    history.mark({0});
    // A double click and the details button both request the current call, so 7 is recorded twice.
    history.window->grdCalls_DblClick();
    QCOMPARE(history.detailsOpened, QList<qint32>{7});
    history.control<QToolButton>("btnCallDetails")->click();
    QCOMPARE(history.detailsOpened, (QList<qint32>{7, 7}));
    history.control<QToolButton>("btnDeleteSelected")->click();
    QCOMPARE(database.storedIds(), QList<qint32>{});
    QCOMPARE(history.model()->rowCount(), 0);
    // No message box was requested because the delete warning is silenced.
    QVERIFY(database.env().boxes().requests.isEmpty());
}

void CallHistoryTest::deleteAsksUnlessSilenced_data()
{
    // An empty value leaves the setting unstored, so the window's default applies.
    QTest::addColumn<QString>("silenced");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QList<qint32>>("left");
    QTest::addColumn<QString>("stored");
    const QList<qint32> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Rows 0 and 2 of the newest-first list are calls 10 and 8, so these are the ids left after
    // deleting them.
    const QList<qint32> withoutMarked{1, 2, 3, 4, 5, 6, 7, 9};
    QTest::newRow("silenced") << "1" << 0 << false << 0 << withoutMarked << "1";
    // Answering No keeps every call and does not store the ticked box.
    QTest::newRow("No with the box ticked") << "" << int(vbNo) << true << 1 << all << "";
    // Answering Yes with the box ticked silences later deletes by storing "1".
    QTest::newRow("Yes with the box ticked") << "" << int(vbYes) << true << 1 << withoutMarked << "1";
    QTest::newRow("Yes") << "0" << int(vbYes) << false << 1 << withoutMarked << "0";
}

void CallHistoryTest::deleteAsksUnlessSilenced()
{
    QFETCH(QString, silenced);
    QFETCH(int, answer);
    QFETCH(bool, ticked);
    QFETCH(int, boxes);
    QFETCH(QList<qint32>, left);
    QFETCH(QString, stored);
    OPEN_TEN_CALLS(database)
    if (!silenced.isEmpty())
        SaveUserSetting("Warnings", "DontAskDeleteCallsFromHist", silenced);
    // One scripted answer for the one box expected: the button answered and whether its don't-ask
    // box is ticked.
    database.env().boxes().script = {{answer, ticked}};
    HistoryWindow history(database);
    history.mark({0, 2});
    // The Delete key on the list starts the same delete as the delete button.
    QTest::keyClick(history.view(), Qt::Key_Delete);
    QCOMPARE(database.env().boxes().requests.size(), boxes);
    if (boxes)
        QCOMPARE(database.env().boxes().requests.first().text, "Are you sure to DELETE the selected call(s)?");
    QCOMPARE(database.storedIds(), left);
    QCOMPARE(history.model()->rowCount(), left.size());
    QCOMPARE(userText("Warnings", "DontAskDeleteCallsFromHist"), stored);
}

void CallHistoryTest::clearListEmptiesTheTable()
{
    OPEN_TEN_CALLS(database)
    database.env().boxes().script = {{vbYes, false}};
    HistoryWindow history(database);
    history.control<QAction>("mnuClearHist")->trigger();
    QCOMPARE(database.env().boxes().texts(), QStringList{"Do you really want to clear the list of calls?"});
    QCOMPARE(database.storedIds(), QList<qint32>{});
    QCOMPARE(history.model()->rowCount(), 0);
    // With the box unticked, "0" is stored for the clear warning.
    QCOMPARE(userText("Warnings", "DontAskClearHist"), "0");
}

// A saved call reaches a shown list at the top, the marks stay on the calls they were on; a
// hidden list reads nothing.
void CallHistoryTest::ringWhileOpenAddsTheCallAndKeepsMarks()
{
    OPEN_TEN_CALLS(database)
    SaveUserSetting("Warnings", "DontAskDeleteCallsFromHist", "1");
    HistoryWindow history(database);
    history.window->show();
    history.mark({1, 3}); // 9 and 7
    testing::FakeCallRecordContext records;
    // The ring records into the same database and signals through the window's own history signal,
    // so SaveCall reaches this window.
    records.database = &database.connection();
    records.addsToHistory = true;
    records.history = &history.history;
    CCall ring(records);
    ring.setCallerID("0171");
    ring.SaveCall();
    QCOMPARE(ring.DBCallID, 11);
    // The new call is shown at the top of the newest-first list.
    QCOMPARE(history.shown().first(), 11);
    QTest::keyClick(history.view(), Qt::Key_Delete);
    // Calls 9 and 7 are gone: the marks followed their calls when the new row pushed them down.
    QCOMPARE(database.storedIds(), (QList<qint32>{1, 2, 3, 4, 5, 6, 8, 10, 11}));

    history.window->hide();
    // While the window is hidden, a change signal must run no statement.
    const int statements = history.model()->queryCounts().statements;
    database.add({12, database.now(), "0172"});
    emit history.history.historyChanged(12);
    QCOMPARE(history.model()->queryCounts().statements, statements);
    history.window->ShowCallHistory();
    // Showing the window again reads the list, so call 12 appears.
    QCOMPARE(history.shown().first(), 12);
}

void CallHistoryTest::balloonOfTheCallUnderTheMouse()
{
    OPEN_TEN_CALLS(database)
    HistoryWindow history(database);
    CallHistoryView* view = history.view();
    // Row 9 of the newest-first list is the oldest call.
    view->prepareBalloon(history.model()->index(9, ColCaller)); // call 1
    QVERIFY(view->balloon());
    QCOMPARE(view->balloon()->Title(), "Incoming call");
    QVERIFY(view->balloon()->TipText().contains("Duration: 1:15 minutes"));
    // No delay and six seconds of visibility, in milliseconds.
    QCOMPARE(view->balloon()->DelayTime(), 0);
    QCOMPARE(view->balloon()->VisibleTime(), 6000);
    QVERIFY(view->balloon()->tipWindow());
    // An invalid index, as when the mouse is over no call, closes the tip window.
    view->prepareBalloon({});
    QVERIFY(!view->balloon()->tipWindow());
}

// 100,000 calls: opening, scrolling to the last row, filtering and a ring read only the rows
// shown.
void CallHistoryTest::largeHistoryReadsOnlyWhatIsShown()
{
    HistoryDatabase database;
    constexpr int Calls = 100000;
    database.addMany(Calls);
    HistoryWindow history(database);
    history.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(history.window));
    CallHistoryModel* model = history.model();
    // Grabbing paints the window, so only the rows drawn have their data asked for; returns the
    // running total of fetched rows.
    auto paint = [&] {
        history.window->grab();
        return model->queryCounts().rowsFetched;
    };
    int fetched = paint();
    QCOMPARE(model->rowCount(), Calls);
    // The count, the newest CallID and one page.
    QVERIFY2(fetched <= 2 + CallHistoryModel::PageSize, qPrintable(QString::number(fetched)));

    history.view()->scrollToBottom();
    int now = paint();
    // Scrolling to the bottom may fetch at most one more page.
    QVERIFY2(now - fetched <= CallHistoryModel::PageSize, qPrintable(QString::number(now - fetched)));
    QVERIFY(history.view()->viewport()->rect().contains(history.view()->visualRect(model->index(Calls - 1, ColCaller))));
    fetched = now;

    history.focusFilterBox();
    // Matches call 4242 and the ten calls 42420 to 42429, giving 11 rows.
    QTest::keyClicks(history.control<QLineEdit>("txtFilter"), "Caller 4242");
    history.waitForPause();
    now = paint();
    QCOMPARE(model->rowCount(), 11);
    // The filter read fetches the count, the newest CallID and the eleven rows painted.
    QVERIFY2(now - fetched <= 2 + 11, qPrintable(QString::number(now - fetched)));
}

// "&Latest calls" of the main window: one history window, owned by the main window, loaded
// again after it was closed.
void CallHistoryTest::latestCallsCommandOpensOneWindow()
{
    OPEN_TEN_CALLS(database)
    telephony::VirtualTapiProvider tapi;
    MainForm form(tapi, {});
    QString connection;
    // The main form's calls connection must be open before the window reads the history.
    QVERIFY(OpenCallDatabase(form.gCallsConnection(), connection));
    MainWindow window(form);
    form.setView(&window);
    // The command is found by object name among the main window's children.
    auto* command = window.findChild<QAction*>("mnuCallHist");
    QVERIFY(command);
    QCOMPARE(command->text(), "&Latest calls");
    command->trigger();
    QPointer<frmCallHistory> shown = CallHistoryLauncher::of(form).window();
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(shown->windowTitle(), "Latest calls");
    QCOMPARE(shown->parentWidget(), &window);
    QCOMPARE(shown->model()->rowCount(), 10);
    // A second trigger brings back the same window instead of making another.
    command->trigger();
    QCOMPARE(CallHistoryLauncher::of(form).window(), shown.data());
    shown->close();
    // The launcher's window is destroyed once closed, so the next trigger loads a new one.
    QTRY_VERIFY(!shown);
    command->trigger();
    QVERIFY(CallHistoryLauncher::of(form).window());
    // form was declared before window, so window is destroyed first at scope end; detaching it
    // keeps the form from holding a pointer to a destroyed view.
    form.setView(nullptr);
}

QTEST_MAIN(CallHistoryTest)
#include "tst_callhistory.moc"
