/*
 * Checks that the main window's close box refuses the close and never starts ending the
 * application, once with a system tray available and once without. The tray backend is replaced
 * through a factory handing out RecordingTrayBackend objects that share one TrayRecord, whose
 * hostAvailable flag picks the case. The window becomes the MainForm's view before the tray icon
 * is switched on, and is detached again at the end.
 */
#include "RecordingTrayBackend.h"

#include "main/windows/MainWindow.h"
#include "main/windows/MainWindowTray.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/MainForm.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QtTest>

using namespace kestrin;

class MainWindowCloseTest : public QObject {
    Q_OBJECT
private slots:
    void closeBoxKeepsTheProgramRunning_data();
    void closeBoxKeepsTheProgramRunning();
};

void MainWindowCloseTest::closeBoxKeepsTheProgramRunning_data()
{
    QTest::addColumn<bool>("trayIcon");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("notices");

    // With a tray the window is hidden and one explanatory box is requested. Without one it is
    // only minimised and no box appears.
    QTest::newRow("tray icon: hidden, explained") << true << true << 1;
    // A hidden window could not be brought back.
    QTest::newRow("no tray icon: minimised, nothing to explain") << false << false << 0;
}

void MainWindowCloseTest::closeBoxKeepsTheProgramRunning()
{
    QFETCH(bool, trayIcon);
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    MainForm form(tapi, {});
    QSignalSpy ending(&form, &MainForm::applicationEnding);
    MainWindow window(form);
    auto tray = std::make_shared<testing::TrayRecord>();
    tray->hostAvailable = trayIcon;
    // The factory is installed before ShowHideTrayIcon(true), so the icon is created through the
    // recording backend.
    window.tray().setBackendFactory([tray] { return std::make_unique<testing::RecordingTrayBackend>(tray); });
    form.setView(&window);
    form.ShowHideTrayIcon(true);
    window.show();

    // close() returning false means the close event was ignored. The applicationEnding spy then
    // confirms the form did not start shutting down.
    QVERIFY(!window.close());

    QTEST(window.isHidden(), "hidden");
    QCOMPARE(window.isMinimized(), !trayIcon);
    QTEST(int(env.boxes().requests.size()), "notices");
    QCOMPARE(ending.size(), 0);
    // The form outlives the window in this scope, since the window is destroyed first, so the view
    // pointer is cleared before that happens.
    form.setView(nullptr);
}

QTEST_MAIN(MainWindowCloseTest)
#include "tst_mainwindow_close.moc"
