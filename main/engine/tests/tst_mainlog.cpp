/*
 * Tests MainLog with the clock fixed by init and released by cleanup, so every expected line can
 * be built with dated(). Each test makes a fresh TestEnvironment before its MainLog. It then
 * checks what a logging call leaves in three places: the model's last row, the lineLogged signal
 * and the file at GetLogfilename(). The cases cover line breaks, overlong lines, holds that defer
 * lines, the row limit, the file switch and its stored value, a blocked log folder, and routing of
 * RaiseError into the log.
 */
#include "main/engine/MainLog.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrin;

namespace {

// The moment every test's clock returns, so timestamps in expected lines match exactly.
const QDateTime fixedTime(QDate(2024, 5, 6), QTime(7, 8, 9));

QString dated(const QString& text)
{
    // The expected form of a logged line is timestamp, colon, blank, text; dated(QString()) is
    // therefore the length of the prefix alone.
    return logTimestamp(fixedTime) + QStringLiteral(": ") + text;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file yields an empty array, so a comparison fails instead of the
    // helper throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString lastLine(const MainLog& log)
{
    const int rows = log.model()->rowCount();
    // Returns an empty string for an empty model, so it can be called before anything is logged.
    return rows ? log.model()->index(rows - 1).data().toString() : QString();
}

} // namespace

class MainLogTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init before each test function and data row and cleanup after, so no test sees
    // another's clock.
    void init() { setClock([] { return fixedTime; }); }
    void cleanup() { setClock(nullptr); }

    void lineIsDatedFlattenedAndAnnounced_data();
    void lineIsDatedFlattenedAndAnnounced();
    void longLineIsCutForListClientsAndFile();
    void heldLinesEnterInOrderWhenTheHoldEnds();
    void listKeepsAtMost32001Lines();
    void fileOnlyWhileSwitchedOn();
    void logSwitchStoresUserValue();
    void unwritableFolderRaisesNothing();
    void errorReportLogsHereOnceInstalled();
};

void MainLogTest::lineIsDatedFlattenedAndAnnounced_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Each row uses one line-break style; all three are expected to become " | " in the shown
    // line.
    QTest::newRow("plain") << "Started" << "Started";
    QTest::newRow("CR LF") << "a\r\nb" << "a | b";
    QTest::newRow("lone CR") << "a\rb" << "a | b";
    QTest::newRow("lone LF") << "a\nb" << "a | b";
}

void MainLogTest::lineIsDatedFlattenedAndAnnounced()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    testing::TestEnvironment env;
    // With debugMode set, the file is expected to get the line although setLogSwitch is never
    // called.
    component().debugMode = true;
    MainLog log;
    QSignalSpy announced(&log, &MainLog::lineLogged);

    // DoLogStr here and LogStr elsewhere are both expected to date, flatten, list, announce and
    // write the line.
    log.DoLogStr(text);

    QCOMPARE(lastLine(log), dated(shown));
    QCOMPARE(announced.size(), 1);
    QCOMPARE(announced.first().first().toString(), dated(shown));
    // One entry stays one file line.
    QCOMPARE(readAll(GetLogfilename()), (dated(shown) + "\r\n").toUtf8());
}

void MainLogTest::longLineIsCutForListClientsAndFile()
{
    testing::TestEnvironment env;
    component().debugMode = true;
    MainLog log;
    QSignalSpy announced(&log, &MainLog::lineLogged);
    // A surrogate pair whose first half would be the last character kept.
    const qsizetype before = MaxLogLineChars - 4 - dated(QString()).size();
    // Worked numbers: the expected result, prefix plus before x's plus "...", is MaxLogLineChars -
    // 1 characters, so neither half of the emoji nor any of the 5 MiB of y's may remain, and the
    // same cut text must reach the signal and the file.
    const QString text = QString(before, u'x') + QStringLiteral("\U0001F600") + QString(5 * 1024 * 1024, u'y');

    log.LogStr(text);

    const QString line = lastLine(log);
    QCOMPARE(line, dated(QString(before, u'x')) + "...");
    QCOMPARE(announced.first().first().toString(), line);
    QCOMPARE(readAll(GetLogfilename()), (line + "\r\n").toUtf8());
}

void MainLogTest::heldLinesEnterInOrderWhenTheHoldEnds()
{
    testing::TestEnvironment env;
    MainLog log;
    QSignalSpy announced(&log, &MainLog::lineLogged);
    // A second time, set while the hold is open, shows that each held line keeps the time it was
    // logged at.
    const QDateTime later = fixedTime.addSecs(1);
    {
        const MainLog::Hold hold(log);
        log.LogStr(QStringLiteral("first"));
        setClock([later] { return later; });
        {
            const MainLog::Hold inner(log); // holds nothing of its own
            log.LogStr(QStringLiteral("second"));
        }
        // While any hold is open, nothing reaches the model or the signal, not even lines logged
        // under the outer hold.
        QCOMPARE(log.model()->rowCount(), 0);
        QCOMPARE(announced.size(), 0);

        // endHold releases the held lines in order before the Hold leaves scope; leaving scope
        // afterwards adds nothing again.
        log.endHold();
        const QStringList held{dated(QStringLiteral("first")), logTimestamp(later) + QStringLiteral(": second")};
        QCOMPARE(log.model()->lines(), held);
        QCOMPARE(announced.size(), 2);
        // Once ended, the hold keeps nothing back.
        log.LogStr(QStringLiteral("third"));
        QCOMPARE(log.model()->rowCount(), 3);
    }
    QCOMPARE(log.model()->rowCount(), 3);

    {
        const MainLog::Hold hold(log);
        log.LogStr(QStringLiteral("fourth"));
    }
    // A hold that ends by leaving scope releases its line as well.
    QCOMPARE(lastLine(log), logTimestamp(later) + QStringLiteral(": fourth"));
}

void MainLogTest::listKeepsAtMost32001Lines()
{
    testing::TestEnvironment env;
    MainLog log;
    // Rows appended straight to the model get no timestamp and no signal; the single LogStr then
    // pushes out the oldest row "1".
    for (int i = 1; i <= 32001; ++i)
        log.model()->append(QString::number(i));
    QCOMPARE(log.model()->rowCount(), 32001);

    log.LogStr("32002");

    QCOMPARE(log.model()->rowCount(), 32001);
    QCOMPARE(log.model()->index(0).data().toString(), "2");
    QCOMPARE(lastLine(log), dated("32002"));

    log.clear();
    QCOMPARE(log.model()->rowCount(), 0);
}

void MainLogTest::fileOnlyWhileSwitchedOn()
{
    testing::TestEnvironment env;
    MainLog log;
    // Without debugMode or the switch, a line is still listed but no file is created.
    log.LogStr("before");
    QVERIFY(!QFileInfo::exists(GetLogfilename()));

    log.setLogSwitch(true);
    log.LogStr("ticked");
    log.setLogSwitch(false);
    log.LogStr("after");

    QCOMPARE(readAll(GetLogfilename()), (dated("ticked") + "\r\n").toUtf8());
    QCOMPARE(log.model()->rowCount(), 3);
}

void MainLogTest::logSwitchStoresUserValue()
{
    testing::TestEnvironment env;
    MainLog log;
    log.setLogSwitch(true);
    // setLogSwitch sets component().logMode and stores "1" or "0" as the user setting Log in the
    // root section.
    QVERIFY(component().logMode);
    QCOMPARE(GetUserSetting("", "Log", QString()).toString(), "1");
    log.setLogSwitch(false);
    QVERIFY(!component().logMode);
    QCOMPARE(GetUserSetting("", "Log", QString()).toString(), "0");
}

void MainLogTest::unwritableFolderRaisesNothing()
{
    testing::TestEnvironment env;
    component().logMode = true;
    // A plain file takes the place where the log folder is expected, so writing the log file must
    // fail.
    QFile blocker(env.path("state"));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the log folder should be
    blocker.close();
    MainLog log;
    QSignalSpy announced(&log, &MainLog::lineLogged);

    // The failed write must not throw or show a box; the line still reaches the list and the
    // signal.
    log.LogStr("still listed");

    QCOMPARE(lastLine(log), dated("still listed"));
    QCOMPARE(announced.size(), 1);
}

void MainLogTest::errorReportLogsHereOnceInstalled()
{
    testing::TestEnvironment env;
    component().logMode = true;
    {
        MainLog log;
        // Once installed, a "#" in a RaiseError message becomes CR LF in the box text and " | " in
        // the log, including the trailing break.
        log.installAsErrorSink();
        RaiseError("a#b");
        QCOMPARE(lastLine(log), dated("RaiseError: a | b | "));
        QCOMPARE(env.boxes().requests.last().text, "a\r\nb\r\n");
    }
    // With the log gone, reports go straight to the file again.
    RaiseError("late");
    // The first entry came through the sink, flattened; the later one is written straight to the
    // file with its raw CR LF, followed by the usual line end.
    QCOMPARE(readAll(GetLogfilename()),
             (dated("RaiseError: a | b | ") + "\r\n" + dated("RaiseError: late\r\n") + "\r\n").toUtf8());
}

QTEST_GUILESS_MAIN(MainLogTest)
#include "tst_mainlog.moc"
