#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"

#include <QtTest>

using namespace kestrin;

// The real program, started as a user would start it.
class KestrinProgramTest : public QObject {
    Q_OBJECT

private slots:
    void secondStartIsRefusedWhileTheFirstRuns();
};

void KestrinProgramTest::secondStartIsRefusedWhileTheFirstRuns()
{
    testing::TestEnvironment env;
    SaveMachineSetting("", "Debug", "1");
    const QString logFile = env.path("state/Kestrin/protocol.log");

    QProcess first;
    first.start(testing::TestEnvironment::binary("Kestrin"), {"/autostart"});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(logFile), 20000);
    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    QVERIFY2(lines.contains("Kestrin/autostart\r\n"), qPrintable(lines));
    QVERIFY(lines.contains(": Debug-Mode: ON\r\n"));

    // Wait until the first copy holds the instance lock.
    const QString lockFile = env.path("runtime/KESTRIN_CLIENT_MUTEX");
    QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute("flock", {"-n", lockFile, "true"}) != 0, 20000);
    QProcess second;
    second.start(testing::TestEnvironment::binary("Kestrin"), {});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    const QString errors = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(errors.contains("Kestrin: Kestrin or Kestrin Setup Wizard already running. Please close both before "
                             "starting this application.\n"),
             qPrintable(errors));
    QCOMPARE(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished();
}

QTEST_GUILESS_MAIN(KestrinProgramTest)
#include "tst_kestrinprogram.moc"
