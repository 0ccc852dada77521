#include "main/app/tests/ProgramTesting.h"

#include "common/Paths.h"
#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/testsupport/XvfbDisplay.h"

#include <QtTest>

using namespace kestrin;
using namespace kestrin::testing;

namespace {

// The program's settings as kestrin-reg exports them; "" when the export failed.
QByteArray exportedUserSettings(const TestEnvironment& env)
{
    const QString file = env.path("user.reg");
    QFile::remove(file);
    QProcess tool;
    tool.start(TestEnvironment::binary("kestrin-reg"), {"export", file, "HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin"});
    if (!tool.waitForFinished(DisplayWaitMs) || tool.exitCode() != 0)
        return {};
    QFile exported(file);
    return exported.open(QIODevice::ReadOnly) ? exported.readAll() : QByteArray();
}

// CallerID|Answered|CallEnd set|CallDuration set of every stored call.
QStringList callRows()
{
    return queryRows(userDataFolder() + "data.db",
                     "SELECT CallerID, Answered <> 0, CallEnd IS NOT NULL, CallDuration IS NOT NULL FROM Calls "
                     "ORDER BY CallID");
}

// The shown windows titled "Kestrin": the main window and the boxes over it.
QStringList kestrinWindows()
{
    QString ids;
    if (!xdotoolOnXvfb({"search", "--onlyvisible", "--name", "^Kestrin$"}, &ids))
        return {};
    return ids.split('\n', Qt::SkipEmptyParts);
}

// The real program on the display, with real boxes and its phone control on.
struct ShownKestrin {
    ShownKestrin()
    {
        QProcessEnvironment environment = xvfbEnvironment();
        environment.remove("KESTRIN_MSGBOX");
        environment.insert("KESTRIN_PHONE_CONTROL", "1");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(TestEnvironment::binary("Kestrin"), {});
    }
    ~ShownKestrin()
    {
        process.kill();
        process.waitForFinished();
    }

    QProcess process;
};

} // namespace

class ExitQuestionSmokeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void terminationWhileTheExitQuestionIsOpen();
};

void ExitQuestionSmokeTest::init()
{
    if (xvfbDisplay().isEmpty())
        QSKIP(testing::NoDisplayReason);
}

// The system ends the program (log-off, kill -TERM) while the user is asked whether to quit:
// the question goes unanswered, nothing is stored, and the running call gets its end.
void ExitQuestionSmokeTest::terminationWhileTheExitQuestionIsOpen()
{
    TestEnvironment env;
    SaveUserSetting("Options\\Devices\\Virtual Line 1", "Monitor", "1");
    SaveUserSetting("Options", "ConnectOnStart", "1");
    // No notification window: one that closes at the end stores its placement.
    SaveUserSetting("Options", "ShowPopup", "0");
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");

    {
        ShownKestrin kestrin;
        QVERIFY(kestrin.process.waitForStarted());
        QVERIFY(waitOnXvfb([] { return kestrinWindows().size() == 1; }));
        const QString mainWindow = kestrinWindows().constFirst();
        QTRY_VERIFY_WITH_TIMEOUT(phone({"journal"}).contains("TapiLineOpen"), DisplayWaitMs);
        const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
        QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
        QVERIFY(phone({"answer", rang.mid(3)}).startsWith("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(callRows(), QStringList{"0301234|1|0|0"}, DisplayWaitMs);
        const QByteArray settings = exportedUserSettings(env);
        QVERIFY(!settings.isEmpty());

        // File, Exit: the open menu takes the keys; then the question comes up.
        QVERIFY(xdotoolOnXvfb({"windowfocus", "--sync", mainWindow}));
        QVERIFY(openXvfbMenu(mainWindow, kestrin.process.processId(), "alt+f"));
        QVERIFY(xdotoolOnXvfb({"key", "--clearmodifiers", "e"}));
        QStringList windows;
        QVERIFY2(waitOnXvfb([&] { return (windows = kestrinWindows()).size() == 2; }), "no Exit question");
        windows.removeAll(mainWindow);
        keepWindowScreenshot("exit-question", windows.value(0));

        kestrin.process.terminate();

        QVERIFY(kestrin.process.waitForFinished(DisplayWaitMs));
        QCOMPARE(kestrin.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kestrin.process.exitCode(), 0);
        QCOMPARE(exportedUserSettings(env), settings);
        QCOMPARE(callRows(), QStringList{"0301234|1|1|1"});
    }

    // The next start shows the main window.
    ShownKestrin again;
    QVERIFY(again.process.waitForStarted());
    QVERIFY(waitOnXvfb([] { return kestrinWindows().size() == 1; }));
}

KESTRIN_XVFB_TEST_MAIN(ExitQuestionSmokeTest)
#include "tst_exitquestionsmoke.moc"
