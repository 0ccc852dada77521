#include "main/app/tests/ProgramTesting.h"

#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/testsupport/XvfbDisplay.h"

#include <QtTest>

using namespace kestrin;
using testing::phone;

namespace {

QString windowProperty(const QString& windowId, const QString& name)
{
    return testing::runOnXvfb("xprop", {"-id", windowId, name}).trimmed();
}

} // namespace

// The real program on a private X display.
class NotificationSmokeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void ringShowsTheWindowAboveOthersWithoutFocus();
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
    SaveUserSetting("Options\\Devices\\Virtual Line 1", "Monitor", "1");
    SaveUserSetting("Options", "ConnectOnStart", "1");
    SaveUserSetting("Options", "Transparency", "20");
    // The window stays until the call ends, so that it can be looked at.
    SaveUserSetting("Options", "AutoHide", "0");
    SaveUserSetting("Options", "HideNotificationOnEndOfCall", "1");
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");

    QProcessEnvironment environment = testing::xvfbEnvironment();
    environment.insert("KESTRIN_PHONE_CONTROL", "1");
    QProcess kestrin;
    kestrin.setProcessEnvironment(environment);
    kestrin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kestrin.start(testing::TestEnvironment::binary("Kestrin"), {});
    QVERIFY(kestrin.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(phone({"journal"}).contains("TapiLineOpen"), testing::DisplayWaitMs);

    const QString rang = phone({"ring", "0", "0301234", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    const QString window = testing::waitForXvfbWindow("Incoming call");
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
    QVERIFY(phone({"hangup", rang.mid(3)}).startsWith("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(!testing::runOnXvfb("xwininfo", {"-id", window}).contains("IsViewable"), testing::DisplayWaitMs);
    QCOMPARE(kestrin.state(), QProcess::Running);
    kestrin.kill();
    kestrin.waitForFinished();
}

KESTRIN_XVFB_TEST_MAIN(NotificationSmokeTest)
#include "tst_notificationsmoke.moc"
