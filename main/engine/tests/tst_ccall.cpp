/*
 * Tests CCall: that its number setters trim whitespace, and that ShowCall and HideNotification
 * track the showing state with or without a notification window. Windows come from the context's
 * windows factory; with none set, ShowCall marks the call showing but opens nothing. Each opened
 * window is recorded here so a test can check what it was shown and how often it was unloaded.
 */
#include "main/engine/CCall.h"

#include "common/testsupport/TestEnvironment.h"
#include "main/engine/testsupport/FakeCallRecordContext.h"
#include "main/engine/tests/RecordingNotificationWindow.h"

#include <QTest>

using namespace kestrin;

class CCallTest : public QObject {
    Q_OBJECT

private slots:
    void numbersAreKeptTrimmed();
    void showAndHideWithoutWindow();
    void showOpensAWindowAndHideUnloadsIt();
    void windowClosingItselfClearsTheCall();

private:
    testing::TestEnvironment m_env;
    testing::FakeCallRecordContext m_context;
    // Guarded pointers, so an entry reads as null once its window is deleted.
    QList<QPointer<testing::RecordingNotificationWindow>> m_windows;
};

void CCallTest::numbersAreKeptTrimmed()
{
    CCall call(m_context);
    call.setCallerID("  0301 234\t");
    call.setCalledID(" 99 ");
    QCOMPARE(call.CallerID(), "0301 234");
    QCOMPARE(call.CalledID(), "99");
}

void CCallTest::showAndHideWithoutWindow()
{
    CCall call(m_context);
    call.ShowCall("1", "2", "Ann", "Lee", "x", "/p.png", "Reject", nullptr);
    QVERIFY(call.Showing());
    QCOMPARE(call.PictureFilename, "/p.png");
    QVERIFY(!call.frmNotification);
    call.HideNotification();
    QVERIFY(!call.Showing());
    QCOMPARE(call.PictureFilename, "/p.png");
}

void CCallTest::showOpensAWindowAndHideUnloadsIt()
{
    m_context.windows = [this] {
        auto* window = new testing::RecordingNotificationWindow;
        m_windows.append(window);
        return window;
    };
    CCall call(m_context);
    call.CallerGUID = "guid-1";
    call.ShowCall("1", "2", "Ann", "Lee", "x", "/p.png", "Reject|Mail", nullptr);
    QCOMPARE(m_windows.size(), 1);
    // The window gets the seven ShowCall arguments followed by the call's CallerGUID.
    QCOMPARE(m_windows[0]->shown, (QStringList{"1", "2", "Ann", "Lee", "x", "/p.png", "Reject|Mail", "guid-1"}));
    QCOMPARE(call.frmNotification.data(), m_windows[0].data());

    // Showing again opens a second window and leaves the first alone.
    call.ShowCall("1", "2", "Ann", "Lee", "x", "/p.png", "", nullptr);
    QCOMPARE(m_windows.size(), 2);
    QVERIFY(m_windows[0]);
    // Taken before hiding so the unload count stays readable after the window is unloaded.
    const auto unloads = m_windows[1]->unloads;

    call.HideNotification();
    QCOMPARE(*unloads, 1);
    QVERIFY(!call.frmNotification);
    QVERIFY(!call.Showing());
    // The first window was replaced, not unloaded, so the test frees it itself.
    delete m_windows[0];
}

void CCallTest::windowClosingItselfClearsTheCall()
{
    m_context.windows = [] { return new testing::RecordingNotificationWindow; };
    CCall call(m_context);
    call.ShowCall("1", "2", "", "", "", "", "", nullptr);
    QVERIFY(call.frmNotification);
    call.frmNotification->deleteLater();
    // QTRY_VERIFY spins the event loop so the deferred deletion runs and frmNotification drops to
    // null.
    QTRY_VERIFY(!call.frmNotification);
    call.HideNotification();
    QVERIFY(!call.Showing());
}

QTEST_GUILESS_MAIN(CCallTest)
#include "tst_ccall.moc"
