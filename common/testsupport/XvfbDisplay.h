#pragma once

// The smoke tests' X display. Each smoke test program starts an X server of its own (Xvfb, see
// execOnPrivateXvfb) and names it in KESTRIN_TEST_DISPLAY, leaving DISPLAY alone: the test program
// itself stays on Qt's offscreen platform. A smoke test starts its programs on the display, looks
// at their windows with the X11 tools and keeps a screenshot; windows, focus, keys and the tray
// are its own, whatever other tests run beside it. Without Xvfb installed, it skips.

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>

namespace kestrin::testing {

// How long a smoke test waits for a window, the focus or a tool of the display. A loaded two-core
// machine can take many seconds to start a sanitized program; every wait ends once its condition holds.
inline constexpr int DisplayWaitMs = 60000;

// Why a smoke test skips: it has no display of its own.
inline constexpr auto NoDisplayReason = "no test display: Xvfb is not installed (package xvfb)";

// The display of this test program's private X server, ":N"; "" without one.
inline QString xvfbDisplay()
{
    return qEnvironmentVariable("KESTRIN_TEST_DISPLAY");
}

// Runs the Qt Test object of a smoke test program with a private X server as its display: Xvfb
// on a display number it finds free itself, local connections only, ended with the test program
// (also when that is killed), which takes every window still shown on it along. Fails at once,
// saying why, when Xvfb is installed but does not start.
int execOnPrivateXvfb(QObject& test, int argc, char* argv[]);

// The environment of a program shown on the display. Every X11 client of Qt loads
// libxkbcommon, whose bounded strndup reads AddressSanitizer's strict string checks take for an
// overflow: programs on the display run without those checks.
inline QProcessEnvironment xvfbEnvironment(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    environment.insert(QStringLiteral("DISPLAY"), xvfbDisplay());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString sanitizer = QStringLiteral("ASAN_OPTIONS");
    if (environment.contains(sanitizer)) {
        environment.insert(sanitizer, environment.value(sanitizer).replace(QStringLiteral("strict_string_checks=1"),
                                                                           QStringLiteral("strict_string_checks=0")));
    }
    return environment;
}

// Runs an X11 tool (xprop, xwininfo) against the display; its standard output, "" when it failed.
inline QString runOnXvfb(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, QStringList{QStringLiteral("-display"), xvfbDisplay()} + arguments);
    if (!process.waitForFinished(DisplayWaitMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The id of the first window whose title starts with title, as xwininfo writes it ("0x..."); ""
// while there is none.
inline QString xvfbWindowId(const QString& title)
{
    const QString tree = runOnXvfb(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    for (const QString& line : tree.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("0x")) && trimmed.contains(QStringLiteral(" \"") + title))
            return trimmed.section(u' ', 0, 0);
    }
    return {};
}

// Whether condition held within timeoutMs; it is asked again every 50 ms.
template <typename Condition>
bool waitOnXvfb(Condition condition, int timeoutMs = DisplayWaitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
}

// The id of the first window titled title, waited for up to timeoutMs; "" when none came.
// A window can go while xwininfo walks the tree, so one empty answer is no verdict.
inline QString waitForXvfbWindow(const QString& title, int timeoutMs = DisplayWaitMs)
{
    QString window;
    waitOnXvfb([&] { return !(window = xvfbWindowId(title)).isEmpty(); }, timeoutMs);
    return window;
}

// Runs xdotool on the display; true when it succeeded. What it printed goes to output, trimmed.
inline bool xdotoolOnXvfb(const QStringList& arguments, QString* output = nullptr)
{
    QProcess tool;
    tool.setProcessEnvironment(xvfbEnvironment());
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(DisplayWaitMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    return true;
}

// The window that takes keys typed now, and whether it is so as the window under the pointer: without
// a window manager the focus follows the pointer (X's PointerRoot, 1, or the root window once a
// window given the focus has gone). A window given the focus explicitly takes them wherever the
// pointer is. Id 0 when it could not be told.
struct XvfbKeyWindow {
    qulonglong id = 0;
    bool underPointer = false;
};

// The display's root window, asked once per display: it stays the same while the display lives.
// Id 0 when it could not be told; then it is asked again next time.
inline qulonglong xvfbRootWindow()
{
    static QHash<QString, qulonglong> roots;
    qulonglong& root = roots[xvfbDisplay()];
    if (root == 0) {
        const QString info = runOnXvfb(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
        root = info.section(QStringLiteral("Window id: "), 1).section(u' ', 0, 0).toULongLong(nullptr, 0);
    }
    return root;
}

inline XvfbKeyWindow xvfbKeyWindow()
{
    QString focus;
    if (!xdotoolOnXvfb({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}, &focus))
        return {};
    if (const qulonglong focused = focus.toULongLong(); focused != 1 && focused != xvfbRootWindow())
        return {focused, false};
    QString pointer;
    if (!xdotoolOnXvfb({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}, &pointer))
        return {};
    return {pointer.section(QStringLiteral("WINDOW="), 1).section(u'\n', 0, 0).toULongLong(), true};
}

// Moves the pointer to the centre of the window, where a dialog it opened covers it.
inline bool pointAtXvfbWindow(const QString& window)
{
    QString geometry;
    if (!xdotoolOnXvfb({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}, &geometry))
        return false;
    const auto value = [&](const QString& name) {
        return geometry.section(name + u'=', 1).section(u'\n', 0, 0).toInt() / 2;
    };
    return xdotoolOnXvfb({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                          QString::number(value(QStringLiteral("WIDTH"))), QString::number(value(QStringLiteral("HEIGHT")))});
}

// Gives keys or text to the window through xdotool (arguments such as {"key", "Return"}) once
// it takes them: a key sent while a window is still coming, while a dialog over it is still
// going, or while the pointer is elsewhere (another test moved it) is lost. True when the window
// took the keys and xdotool succeeded.
inline bool typeIntoXvfbWindow(const QString& window, const QStringList& arguments)
{
    bool known = false;
    const qulonglong wanted = window.toULongLong(&known, 0);
    const auto takesKeys = [&] {
        const XvfbKeyWindow keyWindow = xvfbKeyWindow();
        if (keyWindow.id == wanted)
            return true;
        if (keyWindow.underPointer)
            pointAtXvfbWindow(window);
        return false;
    };
    return known && waitOnXvfb(takesKeys) && xdotoolOnXvfb(arguments);
}

// The windows the program (by its process id) shows on the display now, as xdotool gives them.
inline QStringList xvfbShownWindows(qint64 pid)
{
    QString ids;
    if (!xdotoolOnXvfb({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(pid)},
                       &ids))
        return {};
    return ids.split(u'\n', Qt::SkipEmptyParts);
}

// Opens a menu of the program's window with its access key (such as "alt+f") and waits until it
// shows: a key sent before would reach the window instead. True once the menu is open; it takes
// the keys then.
inline bool openXvfbMenu(const QString& window, qint64 pid, const QString& accessKey)
{
    const qsizetype shown = xvfbShownWindows(pid).size();
    return typeIntoXvfbWindow(window, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), accessKey})
           && waitOnXvfb([&] { return xvfbShownWindows(pid).size() > shown; });
}

// Where the window (an id of xwininfo) lies on the screen; empty while it cannot be told.
inline QRect xvfbWindowGeometry(const QString& window)
{
    const QString info = runOnXvfb(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const auto value = [&info](const char* name, bool* ok) {
        return info.section(QLatin1String(name) + u':', 1).section(u'\n', 0, 0).trimmed().toInt(ok);
    };
    bool ok[4] = {};
    const QRect geometry(value("Absolute upper-left X", &ok[0]), value("Absolute upper-left Y", &ok[1]),
                         value("Width", &ok[2]), value("Height", &ok[3]));
    return ok[0] && ok[1] && ok[2] && ok[3] ? geometry : QRect();
}

// The picture shows more than one colour inside rect: something was drawn there.
inline bool drawnIn(const QImage& picture, const QRect& rect)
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

// The option under which a smoke test program, started again on the display, takes a screenshot.
inline constexpr auto ScreenshotOption = "--xvfb-screenshot";

// Keeps a picture of the whole screen as screenshots/<name>.png beside the test program; its
// path, or "" when none could be taken. The test program itself stays offscreen: a copy of it
// started on the display takes the picture.
inline QString keepScreenshot(const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    if (!QDir().mkpath(folder))
        return {};
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    QFile::remove(path);
    QProcess grabber;
    grabber.setProcessEnvironment(xvfbEnvironment());
    grabber.start(QCoreApplication::applicationFilePath(), {QLatin1String(ScreenshotOption), path});
    return grabber.waitForFinished(DisplayWaitMs) && grabber.exitCode() == 0 && QFile::exists(path) ? path : QString();
}

// Keeps a screenshot as keepScreenshot does, once every area is drawn: a window is shown a
// while before it is first painted. Its path, or "" when an area stayed blank.
inline QString keepDrawnScreenshot(const QString& name, const QList<QRect>& areas)
{
    QString path;
    const bool drawn = waitOnXvfb([&] {
        path = keepScreenshot(name);
        const QImage picture(path);
        return !picture.isNull() && std::all_of(areas.begin(), areas.end(), [&](const QRect& area) {
            return drawnIn(picture, area);
        });
    });
    return drawn ? path : QString();
}

// The same for the shown window (an id of xwininfo): once it is on the screen and painted.
inline QString keepWindowScreenshot(const QString& name, const QString& window)
{
    QRect area;
    if (!waitOnXvfb([&] { return !(area = xvfbWindowGeometry(window)).isEmpty(); }))
        return {};
    return keepDrawnScreenshot(name, {area});
}

// The copy started by keepScreenshot: saves the screen to the file; 0 on success.
inline int saveScreenshot(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}

} // namespace kestrin::testing

// The main function of a smoke test: a Qt Test program on its own display that also takes its
// screenshots.
#define KESTRIN_XVFB_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        if (argc == 3 && qstrcmp(argv[1], kestrin::testing::ScreenshotOption) == 0)                                     \
            return kestrin::testing::saveScreenshot(argc, argv);                                                        \
        QApplication app(argc, argv);                                                                                  \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return kestrin::testing::execOnPrivateXvfb(test, argc, argv);                                                  \
    }
