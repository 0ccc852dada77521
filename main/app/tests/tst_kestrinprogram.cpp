#include "common/Settings.h"
#include "common/SingleInstance.h"
#include "common/testsupport/TestEnvironment.h"

#include <QtTest>

using namespace kestrin;

namespace {

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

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
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains(": Debug-Mode: ON\r\n"), 20000);
    QVERIFY2(readFile(logFile).contains("Kestrin/autostart\r\n"), qPrintable(readFile(logFile)));

    // Wait until the first copy holds the instance lock.
    QTRY_VERIFY_WITH_TIMEOUT(singleInstanceLockHeld(), 20000);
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
