#include "main/windows/MainWindow.h"
#include "main/windows/MainWindowTray.h"

#include "common/testsupport/TestEnvironment.h"
#include "common/testsupport/XvfbDisplay.h"
#include "main/engine/MainForm.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QApplication>
#include <QMenu>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTabWidget>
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

// The copy: the main window's tray icon until its input ends. Each input line is a question:
// "icon" reports "icon x y w h <tooltip>": where the icon is now (where the tray host docked it,
// once it has) and its tooltip; "menu" opens the tray menu where the host would, and it reports
// "menu x y w h <bold entry>" and "options x y w h", the place of "&Options" in it; "window"
// reports "window <shown 0/1> <tab captions joined by ','>" of the main window.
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

    const auto answer = [&](const QByteArray& question) {
        if (question == "icon") {
            report(QStringLiteral("icon ") + rectText(icon ? icon->geometry() : QRect()) + u' '
                   + (icon ? icon->toolTip() : QString()));
        } else if (question == "window") {
            QStringList captions;
            const auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("TabStrip1"));
            for (int tab = 0; tabs && tab < tabs->count(); ++tab)
                captions << tabs->tabText(tab);
            report(QStringLiteral("window %1 ").arg(int(window.isVisible())) + captions.join(u','));
        } else if (question == "menu") {
            // Above the icon, as a bottom panel's host opens it, so both can be seen.
            menu->popup(icon->geometry().topLeft() - QPoint(0, menu->sizeHint().height()));
            report(QStringLiteral("menu ") + rectText(menu->geometry()) + u' '
                   + (menu->defaultAction() ? menu->defaultAction()->text() : QString()));
            auto* options = menu->findChild<QAction*>(QStringLiteral("mnuTrayShow"));
            const QRect item = options ? menu->actionGeometry(options) : QRect();
            report(QStringLiteral("options ") + rectText(item.translated(menu->geometry().topLeft())));
        }
    };
    QByteArray input;
    QSocketNotifier reader(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&reader, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0) {
            input.append(buffer, got);
            for (qsizetype end; (end = input.indexOf('\n')) >= 0; input.remove(0, end + 1))
                answer(input.left(end));
            return;
        }
        reader.setEnabled(false);
        // Not quit(): the shown main window refuses to close, as it hides to the tray.
        QCoreApplication::exit(0);
    });
    const int result = app.exec();
    form.setView(nullptr);
    return result;
}

QRect rectFrom(const QStringList& fields)
{
    return QRect(fields.value(1).toInt(), fields.value(2).toInt(), fields.value(3).toInt(), fields.value(4).toInt());
}

// A click of the left button at a point of the display, as a user gives it. (No "--sync": it
// waits for a move that never comes when the pointer is there already.)
bool clickOnXvfb(const QPoint& point)
{
    return testing::xdotoolOnXvfb({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                   QStringLiteral("click"), QStringLiteral("1")});
}

QStringList nextLine(QProcess& process)
{
    if (!process.canReadLine() && !process.waitForReadyRead(testing::DisplayWaitMs))
        return {};
    return QString::fromUtf8(process.readLine()).trimmed().split(u' ');
}

} // namespace

// The tray icon docked in a real tray host on a private X display, its menu open; its "&Options"
// shows the main window.
class SysTraySmokeTest : public QObject {
    Q_OBJECT

private slots:
    void iconDocksAndOpensItsMenu();
};

void SysTraySmokeTest::iconDocksAndOpensItsMenu()
{
    if (testing::xvfbDisplay().isEmpty())
        QSKIP(testing::NoDisplayReason);
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty())
        QSKIP("no tray host: the package trayer is missing");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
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

    // The host docks the icon a while after the program shows it: until then Qt places it
    // elsewhere.
    const auto ask = [&shown](const char* question) {
        shown.write(QByteArray(question) + '\n');
        return nextLine(shown);
    };
    QStringList icon;
    QVERIFY2(testing::waitOnXvfb([&] {
                 icon = ask("icon");
                 return icon.value(0) == u"icon" && panel.contains(rectFrom(icon));
             }),
             qPrintable(icon.join(u' ')));
    QVERIFY2(icon.mid(5).join(u' ').contains(QStringLiteral("Kestrin - idle")), qPrintable(icon.join(u' ')));

    const QStringList menu = ask("menu");
    QCOMPARE(menu.value(0), QStringLiteral("menu"));
    QCOMPARE(menu.value(5), QStringLiteral("&Options"));

    // The menu is drawn a while after it opens; only then does it take the click below.
    const QString screenshot = testing::keepDrawnScreenshot("systray-menu", {rectFrom(icon), rectFrom(menu)});
    QVERIFY2(!screenshot.isEmpty(), "the icon or its menu was never drawn");
    qInfo("screenshot: %s", qPrintable(screenshot));

    // "&Options" shows the main window with its seven pages.
    const QStringList options = nextLine(shown);
    QCOMPARE(options.value(0), QStringLiteral("options"));
    QVERIFY2(rectFrom(menu).contains(rectFrom(options)), qPrintable(options.join(u' ')));
    QCOMPARE(ask("window").value(1), QStringLiteral("0"));
    QVERIFY(clickOnXvfb(rectFrom(options).center()));
    QTRY_COMPARE_WITH_TIMEOUT(ask("window").value(1), QStringLiteral("1"), testing::DisplayWaitMs);
    QCOMPARE(ask("window").value(2), QStringLiteral("General,Connection,Contacts,Notification,Server,MSNs,Log"));

    shown.closeWriteChannel();
    QVERIFY(shown.waitForFinished(testing::DisplayWaitMs));
    QCOMPARE(shown.exitCode(), 0);
    host.kill();
    host.waitForFinished(testing::DisplayWaitMs);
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
    return testing::execOnPrivateXvfb(test, argc, argv);
}

#include "tst_systraysmoke.moc"
