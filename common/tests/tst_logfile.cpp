/*
 * Checks the protocol log file: nothing is written while both the debug and log switches are off,
 * either switch appends timestamped lines, and the file and its folder stay owner-only. The tests
 * also cover the single older copy made when the file is full, a blocked folder, and where the
 * file name comes from in the state environment variables. The line-break flattening and locale
 * timestamp helpers are tested on their own. setClock swaps a global clock, so cleanup puts it
 * back after every test.
 */
#include "common/Component.h"
#include "common/Log.h"
#include "common/testsupport/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace kestrin;

namespace {

// The month, day and an afternoon hour all differ, so each locale's day/month order and 12/24-hour
// form show plainly in the timestamp rows.
const QDateTime fixedTime(QDate(2024, 1, 2), QTime(15, 4, 5));

// Returns an empty array when the file cannot be opened, so a missing file fails the comparison
// and does not throw.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class LogFileTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and drops the fixed clock, so later tests and rows log with
    // real time again.
    void cleanup() { setClock(nullptr); }

    void nothingWrittenWhileSwitchesOff();
    void eitherSwitchAppendsDatedLines_data();
    void eitherSwitchAppendsDatedLines();
    void fileAndFolderAreOwnerOnly();
    void fullFileBecomesTheOneOlderCopy();
    void unwritableFolderIsIgnored();
    void fileNameFollowsStateFolders();
    void flattenLineBreaks_data();
    void flattenLineBreaks();
    void timestampHasFourDigitYearAndNoZone_data();
    void timestampHasFourDigitYearAndNoZone();
};

void LogFileTest::nothingWrittenWhileSwitchesOff()
{
    testing::TestEnvironment env;
    LogToProtocolFile("quiet");
    // Not even the log's folder is created while both switches are off.
    QVERIFY(!QFileInfo::exists(QFileInfo(GetLogfilename()).path()));
}

void LogFileTest::eitherSwitchAppendsDatedLines_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("log");
    QTest::newRow("Debug") << true << false;
    QTest::newRow("Log") << false << true;
}

void LogFileTest::eitherSwitchAppendsDatedLines()
{
    QFETCH(bool, debug);
    QFETCH(bool, log);
    testing::TestEnvironment env;
    component().debugMode = debug;
    component().logMode = log;
    setClock([] { return fixedTime; });

    // The CR LF inside the message reaches the file unchanged; only the stamp and ": " go before
    // it and a CR LF after it.
    LogToProtocolFile("first\r\nstill first");
    LogToProtocolFile("second");

    QCOMPARE(GetLogfilename(), env.path("state/" + component().name + "/protocol.log"));
    const QString stamp = logTimestamp(fixedTime);
    QCOMPARE(readAll(GetLogfilename()),
             (stamp + ": first\r\nstill first\r\n" + stamp + ": second\r\n").toUtf8());
}

void LogFileTest::fileAndFolderAreOwnerOnly()
{
    testing::TestEnvironment env;
    component().logMode = true;
    LogToProtocolFile("x");
    const QFileInfo file(GetLogfilename());
    // 0x0077 masks the group and other permission bits of QFileDevice, so any access beyond the
    // owner fails the comparison.
    QCOMPARE(file.permissions() & 0x0077, QFile::Permissions());
    QCOMPARE(QFileInfo(file.path()).permissions() & 0x0077, QFile::Permissions());
}

void LogFileTest::fullFileBecomesTheOneOlderCopy()
{
    testing::TestEnvironment env;
    component().logMode = true;
    const QString file = GetLogfilename();
    const QString older = file + ".1";
    // appendProtocolLine writes the bare text plus CR LF, with no timestamp, which keeps the byte
    // counts below exact.
    QVERIFY(appendProtocolLine("oldest"));
    QVERIFY(QFile::rename(file, older));
    QVERIFY(appendProtocolLine("first"));
    // As an earlier version may have left it.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // Resizing pads with zero bytes, which bring the file to 100 bytes under the limit without
    // writing real lines.
    QVERIFY(QFile::resize(file, MaxProtocolLogBytes - 100));
    QVERIFY(appendProtocolLine("fits"));
    // "fits" plus CR LF is 6 bytes: it still fits, so no copy is made yet.
    QCOMPARE(QFileInfo(file).size(), MaxProtocolLogBytes - 100 + 6);

    // 200 bytes plus CR LF would pass the limit, so the full file becomes the ".1" copy (replacing
    // "oldest") and the new line starts a fresh file.
    QVERIFY(appendProtocolLine(QString(200, u'z')));

    QCOMPARE(readAll(file), QByteArray(200, 'z') + "\r\n");
    const QByteArray copy = readAll(older);
    QVERIFY(copy.startsWith("first\r\n"));
    QVERIFY(copy.endsWith("fits\r\n"));
    // The copy loses the ReadOther bit set above, so rotating also narrows the permissions.
    QCOMPARE(QFileInfo(older).permissions() & 0x0077, QFile::Permissions());
}

void LogFileTest::unwritableFolderIsIgnored()
{
    testing::TestEnvironment env;
    component().logMode = true;
    QFile blocker(env.path("state"));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    // With a plain file named "state", the folder cannot be made; the call must return quietly and
    // leave the blocker in place.
    LogToProtocolFile("lost");
    QVERIFY(!appendProtocolLine("lost"));
    QVERIFY(QFileInfo(env.path("state")).isFile());
}

void LogFileTest::fileNameFollowsStateFolders()
{
    testing::TestEnvironment env;
    const QByteArray savedXdg = qgetenv("XDG_STATE_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    // Precedence shown here: once KESTRIN_STATE_DIR is gone, XDG_STATE_HOME/kestrin is used, and
    // without it HOME/.local/state/kestrin.
    qunsetenv("KESTRIN_STATE_DIR");
    qputenv("XDG_STATE_HOME", env.path("xdg").toUtf8());
    QCOMPARE(GetLogfilename(), env.path("xdg/kestrin/" + component().name + "/protocol.log"));
    qunsetenv("XDG_STATE_HOME");
    qputenv("HOME", env.root().toUtf8());
    QCOMPARE(GetLogfilename(), env.path(".local/state/kestrin/" + component().name + "/protocol.log"));
    if (savedXdg.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", savedXdg);
    qputenv("HOME", savedHome);
}

void LogFileTest::flattenLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("CR LF") << "a\r\nb" << "a | b";
    QTest::newRow("lone CR") << "a\rb" << "a | b";
    QTest::newRow("lone LF") << "a\nb" << "a | b";
    // Each CR LF, lone CR or lone LF becomes " | "; LF then CR counts as two breaks, so an empty
    // piece sits between two separators.
    QTest::newRow("LF CR is two breaks") << "a\n\rb" << "a |  | b";
    QTest::newRow("trailing pair") << "x\r\n\r\n" << "x |  | ";
    QTest::newRow("none") << "a | b" << "a | b";
}

void LogFileTest::flattenLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(kestrin::flattenLineBreaks(text), expected);
}

void LogFileTest::timestampHasFourDigitYearAndNoZone_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "02.01.2024 15:04:05";
    // The same instant in US short form: month first, no leading zeros, 12-hour clock with PM, and
    // still a four-digit year.
    QTest::newRow("US English") << QLocale(QLocale::English, QLocale::UnitedStates) << "1/2/2024 3:04:05 PM";
    QTest::newRow("Swedish") << QLocale(QLocale::Swedish, QLocale::Sweden) << "2024-01-02 15:04:05";
}

void LogFileTest::timestampHasFourDigitYearAndNoZone()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(logTimestamp(fixedTime, locale), expected);
}

QTEST_GUILESS_MAIN(LogFileTest)
#include "tst_logfile.moc"
