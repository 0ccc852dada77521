/*
 * Starts the real program several times and, in each run, rings and hangs up calls through its
 * phone-control socket for a random span before killing it. After each kill, both SQLite files
 * must pass integrity_check. Every Calls row seen before the kill must still be there with the
 * same caller, and a hang-up that was seen must not be lost. The LastCall setting must not go
 * back. Program owns the process and one control connection: listening must succeed before command
 * is used. The last round only checks that the program starts again and takes a call.
 */
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/app/tests/ProgramTesting.h"
#include "platform/registry/Registry.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QMap>
#include <QRandomGenerator>
#include <QtTest>

using namespace kestrin;
using testing::firstColumn;

namespace {

// Rounds 0 to kills-1 each end in a kill; round kills only restarts and rings, so the program is
// started kills+1 times.
constexpr int kills = 4;
// The one timeout for connecting, reading an answer, waiting for a kill and waiting for a ringing
// call's row.
constexpr int waitMs = 20000;

// A Calls row as the test saw it: its caller, and whether its hang-up was written.
struct SeenCall {
    QString caller;
    bool ended = false;
};

// Reads data.db through a read-only connection; empty while the file does not exist yet. Each row
// is joined with '|' because firstColumn returns only one column: "12|030900001|1" becomes key 12,
// caller "030900001", ended true. QMap orders by CallID, so last() is the newest row.
QMap<qint64, SeenCall> committedCalls()
{
    QMap<qint64, SeenCall> calls;
    const QString file = userDataFolder() + "data.db";
    if (!QFile::exists(file))
        return calls;
    for (const QString& row : firstColumn(file, "SELECT CallID || '|' || CallerID || '|' || (CallEnd IS NOT NULL) "
                                                "FROM Calls")) {
        const QStringList fields = row.split('|');
        calls.insert(fields[0].toLongLong(), SeenCall{fields[1], fields[2] == "1"});
    }
    return calls;
}

// The real program with its phone control, spoken to over one connection.
class Program {
public:
    // The program watches its line.
    bool listening()
    {
        // Reconnects whenever the socket is down, because the program may not have created its
        // server yet. Each try waits up to a second, then asks for the journal until the line has
        // been opened.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < waitMs) {
            if (m_control.state() != QLocalSocket::ConnectedState)
                m_control.connectToServer(runtimeFolder() + "kestrin-phone");
            if (m_control.waitForConnected(1000) && command("journal").contains("TapiLineOpen"))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // The control's answer to one command line ("" when none came).
    QString command(const QString& line)
    {
        // Needs a connected socket. Reads until a newline ends the answer, or until waitMs pass
        // with nothing new.
        m_control.write(line.toUtf8() + '\n');
        QByteArray answer;
        while (!answer.endsWith('\n') && m_control.waitForReadyRead(waitMs))
            answer += m_control.readAll();
        return QString::fromUtf8(answer).trimmed();
    }

    // True only when the process ended within waitMs and Qt reports a crash exit, as a kill
    // produces.
    bool killed()
    {
        m_kestrin.process.kill();
        return m_kestrin.process.waitForFinished(waitMs) && m_kestrin.process.exitStatus() == QProcess::CrashExit;
    }

private:
    // Declared first, so the program is started before the socket exists and is still running when
    // the socket is destroyed.
    testing::RunningKestrin m_kestrin;
    QLocalSocket m_control;
};

} // namespace

// The real program killed at random moments while calls ring and end.
class DurabilityTest : public QObject {
    Q_OBJECT

private slots:
    void killedProgramKeepsEveryCommitAndStartsAgain();
};

void DurabilityTest::killedProgramKeepsEveryCommitAndStartsAgain()
{
    testing::TestEnvironment env;
    SaveUserSetting("Options\\Devices\\Virtual Line 1", "Monitor", "1");
    SaveUserSetting("Options", "ConnectOnStart", "1");
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
    // The seed is printed, so a failing run's kill delays can be traced back to it.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    qInfo("seed %u", seed);

    // Counts across rounds, so every rung number is new and calls.last().caller can only match the
    // call just rung.
    int caller = 0;
    for (int round = 0; round <= kills; ++round) {
        Program program;
        // The start after a kill needs no help.
        QVERIFY2(program.listening(), qPrintable(QString("round %1").arg(round)));
        // One call: rung, its row committed, hung up (the hang-up is not waited for).
        const auto ring = [&] {
            // Zero-padded to five digits: caller 1 gives "030900001".
            const QString number = QString("0309%1").arg(++caller, 5, 10, QChar('0'));
            const QString rang = program.command("ring 0 " + number);
            QElapsedTimer waited;
            waited.start();
            // An answer of "OK <id>" gives the id that hangup needs. On any other answer the loop
            // is skipped and the ring counts as failed.
            while (rang.startsWith("OK ") && waited.elapsed() < waitMs) {
                const QMap<qint64, SeenCall> calls = committedCalls();
                if (!calls.isEmpty() && calls.last().caller == number)
                    return program.command("hangup " + rang.mid(3)).startsWith("OK");
                QTest::qWait(2);
            }
            return false;
        };
        QVERIFY(ring());
        // The final round leaves the program running; its destructor ends it.
        if (round == kills)
            break;

        // Rings without pause for 50 to 499 ms, so the kill lands at a different point in the work
        // each round.
        const int killAfterMs = int(random.bounded(50, 500));
        QElapsedTimer ringing;
        ringing.start();
        while (ringing.elapsed() < killAfterMs)
            QVERIFY(ring());
        // Taken before the kill: whatever is readable here has been committed and must survive.
        const QMap<qint64, SeenCall> seen = committedCalls();
        const QString lastCallSeen = userText(QString(), "LastCall");
        qInfo("round %d: %lld calls seen", round, qint64(seen.size()));
        QVERIFY(program.killed());

        // Read-only connections leave the recovery of the killed program's log to its next start.
        for (const QString& file : {userDataFolder() + "data.db", registry::userHivePath()})
            QCOMPARE(firstColumn(file, "PRAGMA integrity_check"), QStringList{"ok"});
        const QMap<qint64, SeenCall> kept = committedCalls();
        for (auto call = seen.cbegin(); call != seen.cend(); ++call) {
            QVERIFY2(kept.contains(call.key()), qPrintable(QString("call %1 lost").arg(call.key())));
            QCOMPARE(kept[call.key()].caller, call->caller);
            // A hang-up committed after the snapshot may appear, but a seen hang-up must not
            // disappear.
            QVERIFY(kept[call.key()].ended || !call->ended);
        }
        QVERIFY(!lastCallSeen.isEmpty());
        // Compared as text, so the value kept after the kill must sort at or after the one seen
        // before it.
        QVERIFY2(userText(QString(), "LastCall") >= lastCallSeen, qPrintable(lastCallSeen));
    }
}

QTEST_GUILESS_MAIN(DurabilityTest)
#include "tst_durability.moc"
