#include "setupwizard/core/tests/UserHiveSnapshot.h"

#include "common/testsupport/TestEnvironment.h"
#include "common/testsupport/XvfbDisplay.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>

using namespace kestrin;
using namespace kestrin::testing;

namespace {

// Presses keys on the display, each once the window has the focus; false when one was not taken.
bool pressKeys(const QString& window, const QStringList& keys)
{
    return std::ranges::all_of(keys, [&](const QString& key) {
        return typeIntoXvfbWindow(window, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
    });
}

// The same in the first window titled title, once it has come.
bool pressKeys(const char* title, const QStringList& keys)
{
    const QString window = waitForXvfbWindow(QString::fromUtf8(title));
    return !window.isEmpty() && pressKeys(window, keys);
}

} // namespace

class TestStartWizardSmoke : public QObject {
    Q_OBJECT
private slots:
    // A new user with the two default lines runs the single-machine setup with keys alone.
    void singleMachineByKeys()
    {
        if (xvfbDisplay().isEmpty())
            QSKIP(testing::NoDisplayReason);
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
                program.waitForFinished(DisplayWaitMs);
            }
        });
        const QString wizard = waitForXvfbWindow(QStringLiteral("Kestrin - Setup wizard"));
        QVERIFY(!wizard.isEmpty());

        // Welcome, mode (single machine), then line 1 ticked on the device page.
        QVERIFY(pressKeys(wizard, {"Return", "Return", "space"}));
        // The device dialog's OK; the device page, the plug-in page, the contacts page and its
        // question about the contact manager (No).
        QVERIFY(pressKeys("Edit device options", {"Return"}));
        QVERIFY(pressKeys(wizard, {"Return", "Return", "Return"}));
        QVERIFY(pressKeys("Question", {"Escape"}));
        QVERIFY(waitOnXvfb([] { return xvfbWindowId(QStringLiteral("Question")).isEmpty(); }));
        keepWindowScreenshot(QStringLiteral("startwizard-reverse-lookup"), wizard);
        // The reverse-lookup page and Exit on the Done page.
        QVERIFY(pressKeys(wizard, {"Return", "Return"}));

        if (program.state() != QProcess::NotRunning)
            QVERIFY(program.waitForFinished(DisplayWaitMs));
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
