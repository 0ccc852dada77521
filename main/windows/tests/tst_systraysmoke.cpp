#include "main/windows/MainWindow.h"
#include "main/windows/MainWindowTray.h"

#include "common/testsupport/TestEnvironment.h"
#include "common/testsupport/XvfbDisplay.h"
#include "main/engine/MainForm.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace kestrin;

namespace {

// The option under which a copy of this program shows the tray icon on the display.
constexpr auto ShowTrayOption = "--show-tray";

void report(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString rectText(const QRect& rect)
{
    return QStringLiteral("%1 %2 %3 %4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The copy: the main window's tray icon until its input ends. It reports "icon x y w h" and
// "tip <tooltip>" once the icon is docked; an input line opens the tray menu where the host would, and it reports
// "menu x y w h <bold entry>".
int showTray(int argc, char* argv[])
{
    QApplication app(argc, argv);
    telephony::VirtualTapiProvider tapi;
    MainForm form(tapi, {});
    MainWindow window(form);
    form.setView(&window);
    QPointer<QSystemTrayIcon> icon;
    window.tray().setBackendFactory([&icon] {
        auto backend = std::make_unique<SystemTrayBackend>();
        icon = backend->findChild<QSystemTrayIcon*>();
        return backend;
    });
    form.ShowHideTrayIcon(true);
    QMenu* menu = window.tray().mnuTray();

    QTimer docked;
    QObject::connect(&docked, &QTimer::timeout, &app, [&] {
        const QRect geometry = icon ? icon->geometry() : QRect();
        if (geometry.isEmpty())
            return;
        docked.stop();
        report(QStringLiteral("icon ") + rectText(geometry));
        report(QStringLiteral("tip ") + icon->toolTip());
    });
    docked.start(50);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            // Above the icon, as a bottom panel's host opens it, so both can be seen.
            menu->popup(icon->geometry().topLeft() - QPoint(0, menu->sizeHint().height()));
            QTimer::singleShot(200, &app, [menu] {
                const QAction* bold = menu->defaultAction();
                report(QStringLiteral("menu ") + rectText(menu->geometry()) + u' ' + (bold ? bold->text() : QString()));
            });
            return;
        }
        input.setEnabled(false);
        app.quit();
    });
    const int result = app.exec();
    form.setView(nullptr);
    return result;
}

// The picture has more than one colour inside rect.
bool drawnIn(const QImage& picture, const QRect& rect)
{
    const QRect inside = rect & picture.rect();
    if (inside.isEmpty())
        return false;
    const QRgb first = picture.pixel(inside.topLeft());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (picture.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

QRect rectFrom(const QStringList& fields)
{
    return QRect(fields.value(1).toInt(), fields.value(2).toInt(), fields.value(3).toInt(), fields.value(4).toInt());
}

QStringList nextLine(QProcess& process)
{
    if (!process.canReadLine() && !process.waitForReadyRead(20000))
        return {};
    return QString::fromUtf8(process.readLine()).trimmed().split(u' ');
}

} // namespace

// The tray icon docked in a real tray host on a private X display, its menu open.
class SysTraySmokeTest : public QObject {
    Q_OBJECT

private slots:
    void iconDocksAndOpensItsMenu();
};

void SysTraySmokeTest::iconDocksAndOpensItsMenu()
{
    if (testing::xvfbDisplay().isEmpty())
        QSKIP("no test display: scripts/test starts one (scripts/lib/xvfb.sh, start_test_xvfb)");
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty())
        QSKIP("no tray host: the package trayer is missing");
    testing::TestEnvironment env;

    // A panel of 200×32 pixels in the bottom right corner of the 1280×1024 screen.
    const QRect panel(1080, 992, 200, 32);
    QProcess host;
    host.setProcessEnvironment(testing::xvfbEnvironment());
    host.start(trayer, {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "200",
                        "--heighttype", "pixel", "--height", "32"});
    QVERIFY(host.waitForStarted());
    QVERIFY2(!testing::waitForXvfbWindow("panel").isEmpty(), "no tray panel");

    QProcess shown;
    shown.setProcessEnvironment(testing::xvfbEnvironment());
    shown.setProcessChannelMode(QProcess::SeparateChannels);
    shown.setReadChannel(QProcess::StandardOutput);
    shown.start(QCoreApplication::applicationFilePath(), {ShowTrayOption});
    QVERIFY(shown.waitForStarted());

    const QStringList icon = nextLine(shown);
    QCOMPARE(icon.value(0), QStringLiteral("icon"));
    QVERIFY2(panel.contains(rectFrom(icon)), qPrintable(icon.join(u' ')));
    QVERIFY2(nextLine(shown).join(u' ').contains(QStringLiteral("Kestrin - idle")), "not the idle tooltip");

    shown.write("menu\n");
    const QStringList menu = nextLine(shown);
    QCOMPARE(menu.value(0), QStringLiteral("menu"));
    QCOMPARE(menu.value(5), QStringLiteral("&Options"));

    const QString screenshot = testing::keepScreenshot("systray-menu");
    QVERIFY2(!screenshot.isEmpty(), "no screenshot");
    qInfo("screenshot: %s", qPrintable(screenshot));
    const QImage picture(screenshot);
    QVERIFY(drawnIn(picture, rectFrom(icon)));
    QVERIFY(drawnIn(picture, rectFrom(menu)));

    shown.closeWriteChannel();
    QVERIFY(shown.waitForFinished(20000));
    QCOMPARE(shown.exitCode(), 0);
    host.kill();
    host.waitForFinished(20000);
}

int main(int argc, char* argv[])
{
    if (argc == 2 && qstrcmp(argv[1], ShowTrayOption) == 0)
        return showTray(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], testing::ScreenshotOption) == 0)
        return testing::saveScreenshot(argc, argv);
    QApplication app(argc, argv);
    SysTraySmokeTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systraysmoke.moc"
