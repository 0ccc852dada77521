/*
 * Runs the built wizard as a separate process and checks both of its refusals: when another
 * process holds the single-instance lock, and when no usable display exists. Each case expects
 * exit code 1, a message on stderr and an unchanged user registry, which userKeys lists before and
 * after the run. startWizard adds automatic message boxes and the offscreen platform to the test's
 * environment.
 */
#include "common/Paths.h"
#include "common/SingleInstance.h"
#include "common/testsupport/RunDisplay.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QProcess>
#include <QtTest>

using namespace kestrin;
using kestrin::testing::RunDisplay;
using kestrin::testing::runDisplayEnvironment;

namespace {

// Must match the wizard's message word for word, since stderr is searched for it.
const QString AlreadyRunning = QStringLiteral("Kestrin or Kestrin Setup Wizard already running. Please close both "
                                              "before starting this application.");

// Every key of the user hive below Software.
QStringList userKeys(const QString& path = QStringLiteral("Software"))
{
    // Lists path itself first, then the keys of each subkey recursively; the first entry of the
    // RegEnumKeys result is skipped.
    QStringList keys{path};
    for (const QString& key : registry::RegEnumKeys(registry::Root::CurrentUser, path).mid(1))
        keys << userKeys(path + u'\\' + key);
    return keys;
}

// The wizard as a separate process in the test's world, its boxes answered on stderr.
void startWizard(QProcess& process, const kestrin::testing::TestEnvironment& env)
{
    QStringList environment = env.childEnvironment();
    // Both variables are appended to the test environment's own, so the child needs no real
    // screen.
    environment << QStringLiteral("KESTRIN_MSGBOX=auto") << QStringLiteral("QT_QPA_PLATFORM=offscreen");
    process.setEnvironment(environment);
    process.start(kestrin::testing::TestEnvironment::binary(QStringLiteral("KestrinStartWzrd")), {});
    // Waits only for the start; callers wait for the end themselves.
    QVERIFY(process.waitForStarted(20000));
}

} // namespace

class TestStartWizard : public QObject {
    Q_OBJECT
private slots:
    // Another process holds the lock: the message, exit 1, nothing written.
    void refusedWhileLockHeld_data()
    {
        QTest::addColumn<bool>("byWizard");
        QTest::newRow("a foreign holder") << false;
        QTest::newRow("a running wizard") << true;
    }
    void refusedWhileLockHeld()
    {
        QFETCH(bool, byWizard);
        kestrin::testing::TestEnvironment env;
        QProcess holder;
        if (byWizard) {
            // The first wizard takes the lock and keeps running with its window shown offscreen.
            startWizard(holder, env);
        } else {
            holder.setEnvironment(env.childEnvironment());
            // flock -n takes the lock file in the runtime folder and holds it while sleep 60 runs,
            // acting as a holder that is not a wizard.
            holder.start(QStringLiteral("flock"), {QStringLiteral("-n"), runtimeFolder() + "KESTRIN_CLIENT_MUTEX",
                                                   QStringLiteral("sleep"), QStringLiteral("60")});
        }
        // Kills the holder however the test ends, so the lock does not carry over into the next
        // row.
        const auto stopHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished(20000);
        });
        // Waits up to 20 s until the holder has the lock; otherwise the second wizard could take
        // the lock first.
        QTRY_VERIFY_WITH_TIMEOUT(singleInstanceLockHeld(), 20000);
        // The snapshot is taken after the holder is up, so writes by a holder wizard do not count
        // against the second process.
        const QStringList keysBefore = userKeys();

        QProcess second;
        startWizard(second, env);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(QString::fromUtf8(second.readAllStandardError()).contains(AlreadyRunning),
                 "the already-running message on stderr");
        // The whole user tree must be unchanged, and the Options key must not exist at all.
        QCOMPARE(userKeys(), keysBefore);
        QVERIFY(!registry::RegKeyExists(registry::Root::CurrentUser, "Software\\Dulcamo\\Kestrin\\Options"));
    }

    // Started with no display named, as from a remote shell, with one that is gone, or with a
    // compositor Qt cannot speak to: its pages could show nowhere, so it says so and ends with 1,
    // having written nothing.
    void refusedWithoutADisplay_data()
    {
        QTest::addColumn<RunDisplay>("display");
        QTest::newRow("none named") << RunDisplay::None;
        QTest::newRow("one that is gone") << RunDisplay::Gone;
        QTest::newRow("only a compositor Qt has no plug-in for") << RunDisplay::Compositor;
    }
    void refusedWithoutADisplay()
    {
        QFETCH(RunDisplay, display);
        // Skipped where Qt would wait for the compositor instead of failing, which would stall the
        // run rather than end it.
        if (kestrin::testing::qtWouldWaitForTheCompositor(display))
            QSKIP(kestrin::testing::QtWaylandReason);
        kestrin::testing::TestEnvironment env;
        const QStringList keysBefore = userKeys();
        QProcess wizard;
        // Unlike startWizard, this does not force the offscreen platform, so the wizard itself
        // must find out that no display is usable.
        wizard.setProcessEnvironment(runDisplayEnvironment(display));
        wizard.start(kestrin::testing::TestEnvironment::binary(QStringLiteral("KestrinStartWzrd")), {});
        QVERIFY(wizard.waitForFinished(30000));
        QCOMPARE(wizard.exitStatus(), QProcess::NormalExit);
        QCOMPARE(wizard.exitCode(), 1);
        const QString errors = QString::fromUtf8(wizard.readAllStandardError());
        QVERIFY2(errors.contains("No display found: KestrinStartWzrd needs one to show its windows."), qPrintable(errors));
        QCOMPARE(userKeys(), keysBefore);
    }
};

QTEST_GUILESS_MAIN(TestStartWizard)
#include "tst_startwizard.moc"
