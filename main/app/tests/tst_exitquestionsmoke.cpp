#include "main/app/tests/ProgramTesting.h"

#include "common/Paths.h"
#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/testsupport/XvfbDisplay.h"

#include <QtTest>

#include <csignal>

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
    void terminationWhileABoxIsOpen_data();
    void terminationWhileABoxIsOpen();
};

void ExitQuestionSmokeTest::init()
{
    if (xvfbDisplay().isEmpty())
        QSKIP(testing::NoDisplayReason);
}

void ExitQuestionSmokeTest::terminationWhileABoxIsOpen_data()
{
    QTest::addColumn<bool>("noticeAtStart"); // else the Exit question, asked during a call
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("Exit question, kill -TERM") << false << SIGTERM;
    QTest::newRow("settings-locked notice at the start, Ctrl+C") << true << SIGINT;
}

// The system or the user at the terminal ends the program while a box waits for an answer: the
// box goes unanswered, nothing is stored, and a running call gets its end.
void ExitQuestionSmokeTest::terminationWhileABoxIsOpen()
{
    QFETCH(bool, noticeAtStart);
    QFETCH(int, signalNumber);
    TestEnvironment env;
    SaveUserSetting("Options\\Devices\\Virtual Line 1", "Monitor", "1");
    SaveUserSetting("Options", "ConnectOnStart", "1");
    // No notification window: one that closes at the end stores its placement.
    SaveUserSetting("Options", "ShowPopup", "0");
    SaveUserSetting("Warnings", "WarnSettingsLocked", noticeAtStart ? "0" : "1");
    // The main window, and over it the notice until somebody answers it.
    const qsizetype windowsAtStart = noticeAtStart ? 2 : 1;

    QStringList calls;
    {
        ShownKestrin kestrin;
        QVERIFY(kestrin.process.waitForStarted());
        QStringList windows;
        QVERIFY(waitOnXvfb([&] { return (windows = kestrinWindows()).size() == windowsAtStart; }));
        QByteArray settings;
        if (noticeAtStart) {
            settings = exportedUserSettings(env);
            keepScreenshot("settings-locked-notice");
        } else {
            const QString mainWindow = windows.constFirst();
            QTRY_VERIFY_WITH_TIMEOUT(phone({"journal"}).contains("TapiLineOpen"), DisplayWaitMs);
            const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
            QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
            QVERIFY(phone({"answer", rang.mid(3)}).startsWith("OK"));
            QTRY_COMPARE_WITH_TIMEOUT(callRows(), QStringList{"0301234|1|0|0"}, DisplayWaitMs);
            calls = QStringList{"0301234|1|1|1"};
            settings = exportedUserSettings(env);

            // File, Exit: the open menu takes the keys; then the question comes up.
            QVERIFY(xdotoolOnXvfb({"windowfocus", "--sync", mainWindow}));
            QVERIFY(openXvfbMenu(mainWindow, kestrin.process.processId(), "alt+f"));
            QVERIFY(xdotoolOnXvfb({"key", "--clearmodifiers", "e"}));
            QVERIFY2(waitOnXvfb([&] { return (windows = kestrinWindows()).size() == 2; }), "no Exit question");
            windows.removeAll(mainWindow);
            keepWindowScreenshot("exit-question", windows.value(0));
        }
        QVERIFY(!settings.isEmpty());

        QCOMPARE(::kill(pid_t(kestrin.process.processId()), signalNumber), 0);

        QVERIFY(kestrin.process.waitForFinished(DisplayWaitMs));
        QCOMPARE(kestrin.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kestrin.process.exitCode(), 0);
        QCOMPARE(exportedUserSettings(env), settings);
        QCOMPARE(callRows(), calls);
    }

    // The next start shows what the first showed: an unanswered notice comes again.
    ShownKestrin again;
    QVERIFY(again.process.waitForStarted());
    QVERIFY(waitOnXvfb([&] { return kestrinWindows().size() == windowsAtStart; }));
}

KESTRIN_XVFB_TEST_MAIN(ExitQuestionSmokeTest)
#include "tst_exitquestionsmoke.moc"
