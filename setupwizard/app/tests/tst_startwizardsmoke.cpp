#include "setupwizard/core/tests/UserHiveSnapshot.h"

#include "common/testsupport/TestEnvironment.h"
#include "common/testsupport/XvfbDisplay.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace kestrin;
using namespace kestrin::testing;

namespace {

// Presses keys on the display, to whichever window has the focus.
void pressKeys(const QStringList& keys)
{
    for (const QString& key : keys) {
        QProcess tool;
        tool.setProcessEnvironment(xvfbEnvironment());
        tool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
        QVERIFY(tool.waitForFinished(20000));
        QCOMPARE(tool.exitCode(), 0);
        // The window takes the key before the next one comes.
        QTest::qWait(300);
    }
}

} // namespace

class TestStartWizardSmoke : public QObject {
    Q_OBJECT
private slots:
    // A new user with the two default lines runs the single-machine setup with keys alone.
    void singleMachineByKeys()
    {
        if (xvfbDisplay().isEmpty())
            QSKIP("no test display (KESTRIN_TEST_DISPLAY)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        TestEnvironment env;
        const auto before = wizard::testing::userHiveSnapshot();

        QProcessEnvironment environment = xvfbEnvironment();
        // Real boxes: the keys answer them.
        environment.remove(QStringLiteral("KESTRIN_MSGBOX"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(TestEnvironment::binary(QStringLiteral("KestrinStartWzrd")), {});
        const auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(20000);
            }
        });
        QVERIFY(!waitForXvfbWindow(QStringLiteral("Kestrin - Setup wizard")).isEmpty());
        QTest::qWait(500);

        // Welcome, mode (single machine), then line 1 ticked on the device page.
        pressKeys({"Return", "Return", "space"});
        QVERIFY(!waitForXvfbWindow(QStringLiteral("Edit device options")).isEmpty());
        QTest::qWait(300);
        // The device dialog's OK; the device page, the plug-in page, the contacts page and its
        // question about the contact manager (No).
        pressKeys({"Return", "Return", "Return", "Return"});
        QVERIFY(!waitForXvfbWindow(QStringLiteral("Question")).isEmpty());
        QTest::qWait(300);
        pressKeys({"Escape"});
        keepScreenshot(QStringLiteral("startwizard-reverse-lookup"));
        // The reverse-lookup page and Exit on the Done page.
        pressKeys({"Return", "Return"});

        if (program.state() != QProcess::NotRunning)
            QVERIFY(program.waitForFinished(20000));
        const QByteArray errors = program.readAllStandardError();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, errors.constData());

        QStringList changed = wizard::testing::changedRows(before, wizard::testing::userHiveSnapshot());
        changed.removeIf([](const QString& row) {
            return row.startsWith("Options\\Devices\\") && !row.contains("|Monitor=");
        });
        QCOMPARE(changed, (QStringList{"ConnectionPlugins\\KestConnectionTapiServer.Connection|Enabled=0",
                                       "Options\\Devices\\Virtual Line 1|Monitor=1",
                                       "Options\\Devices\\Virtual Line 2|Monitor=0", "Options\\Server|Enabled=0",
                                       "Options|DataSource=1", "Options|ReverseCountry=", "Options|ReverseLookup=0",
                                       "Options|ReversePlugin="}));
    }
};

KESTRIN_XVFB_TEST_MAIN(TestStartWizardSmoke)
#include "tst_startwizardsmoke.moc"
