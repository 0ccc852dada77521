#include "main/app/tests/ProgramTesting.h"

#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/testsupport/XvfbDisplay.h"
#include "platform/registry/RegFile.h"

#include <QtTest>

using namespace kestrin;
using testing::phone;

namespace {

QString windowProperty(const QString& windowId, const QString& name)
{
    return testing::runOnXvfb("xprop", {"-id", windowId, name}).trimmed();
}

// Starts the program on the display watching line 0, with its phone control, the window
// staying until it is closed; true once the line is open.
bool startWatchingOnDisplay(QProcess& kestrin)
{
    SaveUserSetting("Options\\Devices\\Virtual Line 1", "Monitor", "1");
    SaveUserSetting("Options", "ConnectOnStart", "1");
    SaveUserSetting("Options", "AutoHide", "0");
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
    QProcessEnvironment environment = testing::xvfbEnvironment();
    environment.insert("KESTRIN_PHONE_CONTROL", "1");
    kestrin.setProcessEnvironment(environment);
    kestrin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kestrin.start(testing::TestEnvironment::binary("Kestrin"), {});
    return kestrin.waitForStarted()
        && testing::waitOnXvfb([] { return phone({"journal"}).contains("TapiLineOpen"); });
}

// A ring on line 0 from 0301234 for 5551: the phone control's answer and the id of the window
// that came for it ("" when none came).
struct Ring {
    QString answer;
    QString window;
};

Ring ringForTheWindow()
{
    Ring ring;
    ring.answer = phone({"ring", "0", "0301234", "--called", "5551"});
    if (ring.answer.startsWith("OK "))
        ring.window = testing::waitForXvfbWindow("Incoming call");
    return ring;
}

} // namespace

// The real program on a private X display.
class NotificationSmokeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void ringShowsTheWindowAboveOthersWithoutFocus();
    void terminationWithTheWindowShownStoresNothing();
};

void NotificationSmokeTest::init()
{
    if (testing::xvfbDisplay().isEmpty())
        QSKIP(testing::NoDisplayReason);
}

void NotificationSmokeTest::ringShowsTheWindowAboveOthersWithoutFocus()
{
    testing::TestEnvironment env;
    // A known caller whose name holds markup, an ampersand and quotes.
    const QString contacts = env.path("contacts.db");
    const QString lastName = "<b>Lee</b> & \"Co\"";
    testing::executeSql(contacts, "CREATE TABLE People (ID INTEGER, First TEXT, Last TEXT, Phone TEXT)");
    testing::executeSql(contacts, "INSERT INTO People VALUES (7, 'Ann', ?, '0301234')", {lastName});
    testing::mapPeopleTable("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    SaveUserSetting("Options", "Transparency", "20");
    // The window stays until the call ends, so that it can be looked at.
    SaveUserSetting("Options", "HideNotificationOnEndOfCall", "1");
    QProcess kestrin;
    QVERIFY(startWatchingOnDisplay(kestrin));

    const Ring ring = ringForTheWindow();
    QVERIFY2(ring.answer.startsWith("OK "), qPrintable(ring.answer));
    const QString window = ring.window;
    QVERIFY2(!window.isEmpty(), "no window titled \"Incoming call\"");
    QTRY_COMPARE_WITH_TIMEOUT(windowProperty(window, "_NET_WM_WINDOW_OPACITY"),
                              QString("_NET_WM_WINDOW_OPACITY(CARDINAL) = %1").arg(0xCCCCCCCCu), testing::DisplayWaitMs);

    QTRY_VERIFY2_WITH_TIMEOUT(windowProperty(window, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"),
                              qPrintable(windowProperty(window, "_NET_WM_STATE")), testing::DisplayWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(windowProperty(window, "WM_HINTS").contains("Client accepts input or input focus: False"),
                              qPrintable(windowProperty(window, "WM_HINTS")), testing::DisplayWaitMs);
    // At the bottom right of the screen (1280 x 1024), a little off both edges.
    const auto nearTheCorner = [&window] {
        const QRect place = testing::xvfbWindowGeometry(window);
        const int rightGap = 1280 - place.right() - 1;
        const int bottomGap = 1024 - place.bottom() - 1;
        return !place.isEmpty() && rightGap > 0 && rightGap < 20 && bottomGap > 0 && bottomGap < 20;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(nearTheCorner(), qPrintable(testing::runOnXvfb("xwininfo", {"-id", window})),
                              testing::DisplayWaitMs);
    const QString screenshot = testing::keepWindowScreenshot("notification", window);
    QVERIFY2(!screenshot.isEmpty(), "the window was never drawn");
    qInfo("screenshot: %s", qPrintable(screenshot));

    // The call ends: the window fades out and goes.
    QVERIFY(phone({"hangup", ring.answer.mid(3)}).startsWith("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(!testing::runOnXvfb("xwininfo", {"-id", window}).contains("IsViewable"), testing::DisplayWaitMs);
    QCOMPARE(kestrin.state(), QProcess::Running);
    kestrin.kill();
    kestrin.waitForFinished();
}

// The system ends the program (log-off, kill -TERM) while a call's window is shown: the
// shut-down closes the window and stores no settings, the window's placement neither.
void NotificationSmokeTest::terminationWithTheWindowShownStoresNothing()
{
    testing::TestEnvironment env;
    QProcess kestrin;
    QVERIFY(startWatchingOnDisplay(kestrin));
    const Ring ring = ringForTheWindow();
    QVERIFY2(!ring.window.isEmpty(), qPrintable("no window titled \"Incoming call\" for " + ring.answer));
    QTRY_VERIFY_WITH_TIMEOUT(testing::runOnXvfb("xwininfo", {"-id", ring.window}).contains("IsViewable"),
                             testing::DisplayWaitMs);
    const auto userSettings = [] { return registry::exportRegFile("HKEY_CURRENT_USER\\Software"); };
    const QByteArray settingsWhileShown = userSettings();

    kestrin.terminate();
    QVERIFY(kestrin.waitForFinished(testing::DisplayWaitMs));
    QCOMPARE(kestrin.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kestrin.exitCode(), 0);
    QCOMPARE(userSettings(), settingsWhileShown);
}

KESTRIN_XVFB_TEST_MAIN(NotificationSmokeTest)
#include "tst_notificationsmoke.moc"
