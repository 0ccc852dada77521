/*
 * Drives a LogPage built over a MainLog and checks it only from outside. Widgets are found by
 * object name, lines are fed in through MainLog::LogStr, and results are read back from the list
 * view, its selection model, the log's model, the log file and the recorded message-box requests.
 * Each slot builds its own TestEnvironment, log and page in that order. Where the page reads
 * component().logMode when it is built, the switch is set before the page.
 */
#include "main/windows/LogPage.h"

#include "common/Component.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/MainLog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QtTest>

using namespace kestrin;

namespace {

// A real double-click: the first click selects, the second opens.
void doubleClick(QWidget* viewport, QPoint at)
{
    // The plain click comes first, so the row under the point is already selected when the
    // double-click handler looks at the selection.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
}

} // namespace

class LogPageTest : public QObject {
    Q_OBJECT
private slots:
    void controlsCarryTheirTexts();
    void newestLineIsSelected();
    void hiddenPageCatchesUpWhenShown();
    void clearEmptiesListOnly();
    void doubleClickShowsSelectedLine();
    void checkBoxFollowsAndSetsSwitch();
};

void LogPageTest::controlsCarryTheirTexts()
{
    testing::TestEnvironment env;
    MainLog log;
    LogPage page(log);
    // Texts are compared literally, including the ampersand that marks the mnemonic letter in
    // "&Clear".
    QCOMPARE(page.findChild<QListView*>("lstLog")->toolTip(), "a log of messages to see what happens");
    QCOMPARE(page.findChild<QPushButton*>("btnClearLog")->text(), "&Clear");
    QCOMPARE(page.findChild<QLabel*>("lblLogTapiEvents")->text(), "Write logfile");
}

void LogPageTest::newestLineIsSelected()
{
    testing::TestEnvironment env;
    MainLog log;
    LogPage page(log);
    auto* list = page.findChild<QListView*>("lstLog");
    log.LogStr("one");
    log.LogStr("two");
    // The selection is cleared before the third line, so the check shows that LogStr itself
    // selects the newest row rather than an old selection lingering. Row 2 is the third line,
    // counted from zero.
    list->clearSelection();
    log.LogStr("three");
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 2);
}

void LogPageTest::hiddenPageCatchesUpWhenShown()
{
    testing::TestEnvironment env;
    MainLog log;
    LogPage page(log);
    // The page is shown once and hidden again, so the 200 lines arrive while it is not visible.
    // The current index still moves to row 199 at once.
    page.resize(300, 120);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.hide();
    auto* list = page.findChild<QListView*>("lstLog");
    for (int i = 0; i < 200; ++i)
        log.LogStr(QStringLiteral("line %1").arg(i));
    QCOMPARE(list->currentIndex().row(), 199);

    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QModelIndex newest = log.model()->index(199);
    QCOMPARE(list->currentIndex(), newest);
    QVERIFY(list->selectionModel()->isSelected(newest));
    // QTRY_VERIFY polls because scrolling may finish after the show event. With 200 lines in a
    // 120-pixel-high page, row 199 can only be inside the viewport if the list has scrolled to the
    // bottom.
    QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(newest)));
}

void LogPageTest::clearEmptiesListOnly()
{
    testing::TestEnvironment env;
    // logMode is switched on before the log line is written, so LogStr also writes it to the file
    // named by GetLogfilename().
    component().logMode = true;
    MainLog log;
    LogPage page(log);
    log.LogStr("kept in the file");
    const qint64 fileSize = QFileInfo(GetLogfilename()).size();

    // Clearing must empty the model but leave the file size as it was. The later fileSize > 0
    // check keeps this from passing on two empty files.
    QTest::mouseClick(page.findChild<QPushButton*>("btnClearLog"), Qt::LeftButton);

    QCOMPARE(log.model()->rowCount(), 0);
    QCOMPARE(QFileInfo(GetLogfilename()).size(), fileSize);
    QVERIFY(fileSize > 0);
}

void LogPageTest::doubleClickShowsSelectedLine()
{
    testing::TestEnvironment env;
    MainLog log;
    LogPage page(log);
    page.resize(400, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* list = page.findChild<QListView*>("lstLog");
    log.LogStr("first");
    log.LogStr("second");

    const QModelIndex first = log.model()->index(0);
    // Waits until the first row has been laid out; before that visualRect is invalid and its
    // centre would be no target.
    QTRY_VERIFY(list->visualRect(first).isValid());
    doubleClick(list->viewport(), list->visualRect(first).center());

    // The double-click on row 0 asks for exactly one box, carrying that row's text, the OK-only
    // style and the component title.
    QCOMPARE(env.boxes().requests.size(), 1);
    const MessageBoxRequest& box = env.boxes().requests.first();
    QCOMPARE(box.text, first.data().toString());
    QCOMPARE(box.style, int(vbOKOnly));
    QCOMPARE(box.title, component().title);

    // Below the lines nothing is selected: no box.
    doubleClick(list->viewport(), QPoint(10, list->viewport()->height() - 5));
    // The point lies 5 pixels above the bottom of a 300-pixel-high page, far below two rows of
    // text, so the click empties the selection before the double-click arrives.
    QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(env.boxes().requests.size(), 1);
}

void LogPageTest::checkBoxFollowsAndSetsSwitch()
{
    testing::TestEnvironment env;
    MainLog log;
    // logMode is set after MainLog is built but before the page, because the check box takes its
    // first state from the switch when the page is constructed. The second page, built after the
    // switch is cleared, shows the same for false.
    component().logMode = true;
    LogPage ticked(log);
    auto* box = ticked.findChild<QCheckBox*>("cbTapiLog");
    QVERIFY(box->isChecked());

    box->click();
    QVERIFY(!component().logMode);
    // Each click also writes the switch to the user setting "Log" under the empty section, as "0"
    // or "1".
    QCOMPARE(GetUserSetting("", "Log", QString()).toString(), "0");
    box->click();
    QVERIFY(component().logMode);
    QCOMPARE(GetUserSetting("", "Log", QString()).toString(), "1");

    component().logMode = false;
    LogPage clear(log);
    QVERIFY(!clear.findChild<QCheckBox*>("cbTapiLog")->isChecked());
}

QTEST_MAIN(LogPageTest)
#include "tst_logpage.moc"
