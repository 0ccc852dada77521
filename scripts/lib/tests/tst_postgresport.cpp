/*
 * Checks which port the shell function test_postgres_free_port picks by running it in bash against
 * a range file that each test writes into a temporary directory. choosePort is the only way the
 * tests reach the script: it sources postgres.sh from the directory named by KESTRIN_TEST_DATA and
 * puts the exit code, trimmed standard output and standard error into a Choice. The data-driven
 * test checks that the printed port falls within the expected bounds for each range. The other
 * test checks that when the one port outside the range is taken, the function fails with a
 * message.
 */
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Choice {
    // Stays -1 when bash times out or crashes, so neither case can pass as a successful run.
    int exitCode = -1;
    QString port;
    QString errors;
};

// test_postgres_free_port of scripts/lib/postgres.sh with the kernel's range read from rangeFile.
Choice choosePort(const QString& rangeFile)
{
    QProcess shell;
    // Inside the -c script, $0 is the file to source and $1 the range file; with set -euo
    // pipefail, any failing step or unset variable ends bash with a non-zero code, which the tests
    // then see.
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("set -euo pipefail; source \"$0\"; test_postgres_free_port \"$1\""),
                 qEnvironmentVariable("KESTRIN_TEST_DATA") + QStringLiteral("/postgres.sh"), rangeFile});
    Choice choice;
    // After 60 seconds without finishing, the default Choice is returned, with exit code -1 and
    // empty texts.
    if (!shell.waitForFinished(60000))
        return choice;
    choice.exitCode = shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
    choice.port = QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
    choice.errors = QString::fromUtf8(shell.readAllStandardError());
    return choice;
}

} // namespace

// The test server's port lies outside the kernel's range for outgoing connections wherever
// there is room, whatever the range.
class PostgresPortTest : public QObject {
    Q_OBJECT

private slots:
    void portOutsideTheOutgoingRange_data()
    {
        QTest::addColumn<QByteArray>("range"); // the file's contents; "-": no file
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // Each row expects the printed port to lie in first..last; for example, a range starting
        // at 32768 leaves 20000–32767 below it, while 1024–60999 leaves only 61000–65535 above it.
        QTest::newRow("Debian's range") << QByteArray("32768\t60999\n") << 20000 << 32767;
        QTest::newRow("range from 10000") << QByteArray("10000\t60999\n") << 1024 << 9999;
        QTest::newRow("range from 1024") << QByteArray("1024\t60999\n") << 61000 << 65535;
        QTest::newRow("range to 65535") << QByteArray("32768\t65535\n") << 20000 << 32767;
        // With no room on either side, as in 1024–65535, or with a range wholly below 1024, the
        // whole 1024–65535 span is expected.
        QTest::newRow("range from 1024 to 65535") << QByteArray("1024\t65535\n") << 1024 << 65535;
        QTest::newRow("range below 1024") << QByteArray("600\t900\n") << 1024 << 65535;
        // Unreadable, reversed and missing files all expect the same bounds as the 32768–60999
        // row.
        QTest::newRow("unreadable range") << QByteArray("many ports\n") << 20000 << 32767;
        QTest::newRow("range turned round") << QByteArray("60999 32768\n") << 20000 << 32767;
        QTest::newRow("no range file") << QByteArray("-") << 20000 << 32767;
    }
    void portOutsideTheOutgoingRange()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, first);
        QFETCH(int, last);
        QTemporaryDir dir;
        const QString rangeFile = dir.filePath(QStringLiteral("ip_local_port_range"));
        // For the "-" row no file is written, so the script is given a path that does not exist.
        if (range != "-") {
            QFile file(rangeFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(range);
        }
        // The choice is random: a few of them.
        for (int i = 0; i < 5; ++i) {
            const Choice choice = choosePort(rangeFile);
            // Any text on standard error fails the row even with exit code 0, and that text
            // becomes the failure message.
            QVERIFY2(choice.exitCode == 0 && choice.errors.isEmpty(), qPrintable(choice.errors));
            bool number = false;
            // toInt sets number to false for empty or non-numeric output, so such output fails
            // below even though port is then 0.
            const int port = choice.port.toInt(&number);
            QVERIFY2(number && port >= first && port <= last, qPrintable(choice.port));
        }
    }

    // The one port outside the range is taken: no port, and why.
    void noFreePortFails()
    {
        QTcpServer taken;
        // Holding 65535 on the loopback address makes busy the only port above the written range
        // 1024–65534; if another process already holds it, listen fails and the test stops here.
        QVERIFY(taken.listen(QHostAddress::LocalHost, 65535));
        QTemporaryDir dir;
        const QString rangeFile = dir.filePath(QStringLiteral("ip_local_port_range"));
        QFile file(rangeFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1024 65534\n");
        file.close();
        const Choice choice = choosePort(rangeFile);
        QCOMPARE(choice.exitCode, 1);
        QCOMPARE(choice.port, QString());
        QVERIFY2(choice.errors.contains(QStringLiteral("no free port from 65535 to 65535")), qPrintable(choice.errors));
    }
};

// Runs the slots under a QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(PostgresPortTest)
#include "tst_postgresport.moc"
