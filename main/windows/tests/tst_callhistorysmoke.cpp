/*
 * Runs the call history window grouped by day on a private X display and checks that the grid's
 * grouping, collapsed days and a column width survive the window's close. The test stores those
 * grid settings, starts a second copy of this same binary with the show option, waits until the
 * window is viewable, and keeps a screenshot. Closing the copy's standard input makes it close the
 * window and exit. Afterwards the grouping is read back from an export of the grdCalls key, and
 * the other two values are read through userText.
 */
#include "main/windows/GridLayout.h"
#include "main/windows/frmCallHistory.h"

#include "CallHistoryFixture.h"

#include "main/engine/CCall.h"
#include "main/engine/CallDatabase.h"
#include "main/engine/MainLog.h"

#include "common/Settings.h"
#include "common/testsupport/XvfbDisplay.h"

#include <QApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QtTest>

#include <unistd.h>

using namespace kestrin;

namespace {

// The option under which a copy of this program shows the history on the display.
constexpr auto ShowHistoryOption = "--show-history";

// The copy: the history window over the standard call database until its input ends; then it
// closes the window (which keeps its layout) and ends.
int showHistory(int argc, char* argv[])
{
    QApplication app(argc, argv);
    DatabaseConnection calls;
    QString connection;
    // Exit code 2 sets this failure apart from the 0 that the test expects from a normal close.
    if (!OpenCallDatabase(calls, connection))
        return 2;
    MainLog log;
    CallHistorySignal history;
    // A QPointer becomes null if closing destroys the window, so the delete after exec then does
    // nothing.
    QPointer<frmCallHistory> window = new frmCallHistory(calls, history, log, nullptr);
    window->ShowCallHistory();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Any bytes that arrive on standard input are read and ignored. Only end of input, or a failed
    // read, closes the window and ends the event loop.
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) > 0)
            return;
        // Disabling the notifier stops it from firing again at end of file while the application
        // shuts down.
        input.setEnabled(false);
        window->close();
        app.quit();
    });
    const int result = app.exec();
    delete window;
    return result;
}

// A value of a .reg file as text: plain strings and hex(1) lists (UTF-16LE) alike.
QString exportedText(const QString& file, const QString& name)
{
    QFile exported(file);
    if (!exported.open(QIODevice::ReadOnly))
        return {};
    // Skips the file's two-byte byte-order mark and decodes the rest as UTF-16.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(exported.readAll().constData() + 2));
    // Joins the exported value's continuation lines (a backslash, an optional CR, a newline and
    // the next line's indent), so that the whole hex list matches as one line.
    const QString joined = QString(text).replace(QRegularExpression("\\\\\\r?\\n\\s*"), QString());
    const QRegularExpressionMatch hex = QRegularExpression("\"" + name + "\"=hex\\(1\\):([0-9a-f,]+)").match(joined);
    if (!hex.hasMatch())
        return {};
    QByteArray bytes;
    for (const QString& byte : hex.captured(1).split(u',', Qt::SkipEmptyParts))
        bytes.append(char(byte.toInt(nullptr, 16)));
    // Each pair of bytes is one UTF-16LE code unit, and the last unit is the terminating null. For
    // example, "41,00,00,00" gives 4 bytes, then 2 units, then 1 character: "A".
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2 - 1);
}

} // namespace

// The call history window on a private X display, grouped by day.
class CallHistorySmokeTest : public QObject {
    Q_OBJECT

private slots:
    void groupedHistoryShowsAndKeepsItsLayout();
};

void CallHistorySmokeTest::groupedHistoryShowsAndKeepsItsLayout()
{
    // Without an Xvfb display there is nowhere to show the window, so the test is skipped rather
    // than failed.
    if (testing::xvfbDisplay().isEmpty())
        QSKIP(testing::NoDisplayReason);
    testing::HistoryDatabase database(false, QDateTime::currentDateTime());
    for (const testing::StoredCall& call : testing::tenCalls(database.now()))
        database.add(call);
    // Yesterday's date in the same yyyy-MM-dd form as a day group's key, so the stored Collapsed
    // value names one of the grouped days.
    const QString yesterday = database.now().date().addDays(-1).toString("yyyy-MM-dd");
    // These values are saved before the copy starts, so the window reads them as it builds its
    // grid.
    SaveUserSetting("grdCalls", "Groups", groupingText({"CallDate"}));
    SaveUserSetting("grdCalls", "Collapsed", "|" + yesterday + "|");
    SaveUserSetting("grdCalls", "WIDTH6", "2400");

    QProcess shown;
    shown.setProcessEnvironment(testing::xvfbEnvironment());
    shown.setProcessChannelMode(QProcess::ForwardedChannels);
    // main sends this option to showHistory, so the child shows the window over the database
    // filled above.
    shown.start(QCoreApplication::applicationFilePath(), {ShowHistoryOption});
    QVERIFY(shown.waitForStarted());
    const QString window = testing::waitForXvfbWindow("Latest calls");
    QVERIFY2(!window.isEmpty(), "no window titled \"Latest calls\"");
    // A window can exist before it is mapped, so the test polls xwininfo until the window reports
    // IsViewable before taking the screenshot.
    QTRY_VERIFY_WITH_TIMEOUT(testing::runOnXvfb("xwininfo", {"-id", window}).contains("IsViewable"), testing::DisplayWaitMs);
    const QString screenshot = testing::keepWindowScreenshot("callhistory-grouped", window);
    QVERIFY2(!screenshot.isEmpty(), "the window was never drawn");
    qInfo("screenshot: %s", qPrintable(screenshot));

    // End of input is the copy's signal to close the window, which saves its layout, and then exit
    // with 0.
    shown.closeWriteChannel();
    QVERIFY(shown.waitForFinished(testing::DisplayWaitMs));
    QCOMPARE(shown.exitCode(), 0);

    const QString file = database.env().path("grdCalls.reg");
    QProcess exporter;
    // The helper tool writes the key's values to a .reg file. The Groups value is checked there,
    // through exportedText.
    exporter.start(testing::TestEnvironment::binary("kestrin-reg"),
                   {"export", file, "HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin\\grdCalls"});
    QVERIFY(exporter.waitForFinished(testing::DisplayWaitMs));
    QCOMPARE(exporter.exitCode(), 0);
    QVERIFY2(exportedText(file, "Groups").contains("<Prop name=\"ColKey\" value=\"CallDate\""), qPrintable(exportedText(file, "Groups")));
    QCOMPARE(userText("grdCalls", "Collapsed"), "|" + yesterday + "|");
    QCOMPARE(userText("grdCalls", "WIDTH6"), "2400");
}

int main(int argc, char* argv[])
{
    if (argc == 2 && qstrcmp(argv[1], ShowHistoryOption) == 0)
        return showHistory(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], testing::ScreenshotOption) == 0)
        return testing::saveScreenshot(argc, argv);
    // The two options make this binary also act as the program under test and as the screenshot
    // helper. Any other command line runs the test slots on a private Xvfb display.
    QApplication app(argc, argv);
    CallHistorySmokeTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return testing::execOnPrivateXvfb(test, argc, argv);
}

#include "tst_callhistorysmoke.moc"
