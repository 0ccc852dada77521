/*
 * Tests saving and restoring a window's frame, in twips, under the user settings, plus SetTopMost,
 * SetTahomaFont and SetNumbersOnly. main writes a fixed two-screen layout to a temporary config
 * file and points the offscreen platform at it before QApplication exists, so every test sees the
 * same 96 dpi desktop. Each test gets a fresh TestEnvironment and a window whose object name is
 * the settings section. showWindow places that window's frame exactly. SaveWindowPos writes Left,
 * Top, Width, Height, WindowState and Visible, and RestoreWindowPos reads them back, clamped to
 * the desktop.
 */
#include "common/Settings.h"
#include "common/gui/Twips.h"
#include "common/gui/WindowFunctions.h"
#include "common/gui/WindowPlacement.h"
#include "common/testsupport/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryFile>
#include <QtTest>

using namespace kestrin;

namespace {

// The primary screen (the first by name) 1024 × 768 at 96 dpi, a second one of 800 × 600 above it, and frames of
// 2 pixels around every window.
const QByteArray screens = R"({
  "windowFrameMargins": true,
  "screens": [
    {"name": "Screen1", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96},
    {"name": "Screen2", "x": 0, "y": -600, "width": 800, "height": 600, "logicalDpi": 96}
  ]
})";

// Used as the window's object name; SaveWindowPos and RestoreWindowPos without a section argument
// store under it, as the checks show.
const QString section = QStringLiteral("CallHistWin");

} // namespace

class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void desktopSpansAllScreens();
    void savesTheFrameInTwips();
    void savingMaximizedKeepsTheNormalPlace();
    void restore_data();
    void restore();
    void restoreBeforeTheFirstShow();
    void restoresTheState();
    void topMostKeepsThePlace();
    void tahomaKeepsSizesAndStyles();
    void numbersOnly();

private:
    void showWindow(const QRect& frame);

    std::unique_ptr<testing::TestEnvironment> m_env;
    std::unique_ptr<QWidget> m_window;
};

void WindowPlacementTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(section);
}

void WindowPlacementTest::cleanup()
{
    m_window.reset();
    m_env.reset();
}

void WindowPlacementTest::showWindow(const QRect& frame)
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Frame size minus client size gives the total margins, 4 × 4 pixels from the 2-pixel frames.
    // Resizing the client to the frame minus margins then gives the wanted frame: a 300 × 200
    // client makes a 304 × 204 frame.
    const QSize margins = m_window->frameGeometry().size() - m_window->size();
    m_window->move(frame.topLeft());
    m_window->resize(frame.size() - margins);
    QCOMPARE(m_window->frameGeometry(), frame);
}

void WindowPlacementTest::desktopSpansAllScreens()
{
    // At 96 dpi one pixel is 1440 / 96 = 15 twips.
    QCOMPARE(twipsPerPixelX(), 15.0);
    QCOMPARE(twipsPerPixelY(), 15.0);
    const QRect desktop = GetDesktopRect(false);
    QCOMPARE(desktop.x(), 0);
    QCOMPARE(desktop.y(), -600);
    // The desktop reaches from the upper screen's top at -600 to the primary's bottom at 768, 1368
    // pixels high, and is as wide as the wider screen.
    QCOMPARE(desktop.y() + desktop.height(), 768);
    QCOMPARE(desktop.width(), 1024);
    // With true only the primary screen counts.
    QCOMPARE(GetDesktopRect(true), QRect(0, 0, 1024, 768));
    QCOMPARE(GetMonitorWorkArea(), QRect(0, 0, 1024, 768));
}

void WindowPlacementTest::savesTheFrameInTwips()
{
    showWindow(QRect(100, 50, 304, 204));
    SaveWindowPos(m_window.get());
    // The frame is stored, not the client area: 100 × 15 = 1500 and 50 × 15 = 750, while 304 × 15
    // = 4560 and 204 × 15 = 3060.
    QCOMPARE(userText(section, QStringLiteral("Left")), QStringLiteral("1500"));
    QCOMPARE(userText(section, QStringLiteral("Top")), QStringLiteral("750"));
    QCOMPARE(userText(section, QStringLiteral("Width")), QStringLiteral("4560"));
    QCOMPARE(userText(section, QStringLiteral("Height")), QStringLiteral("3060"));
    QCOMPARE(userText(section, QStringLiteral("WindowState")), QStringLiteral("0"));
    QCOMPARE(userText(section, QStringLiteral("Visible")), QStringLiteral("1"));

    m_window->hide();
    // A hidden window still saves its place, with Visible 0, under the section it is given.
    SaveWindowPos(m_window.get(), QStringLiteral("Other"));
    QCOMPARE(userText(QStringLiteral("Other"), QStringLiteral("Left")), QStringLiteral("1500"));
    QCOMPARE(userText(QStringLiteral("Other"), QStringLiteral("Visible")), QStringLiteral("0"));
}

void WindowPlacementTest::savingMaximizedKeepsTheNormalPlace()
{
    showWindow(QRect(100, 50, 304, 204));
    SaveWindowPos(m_window.get());
    m_window->showMaximized();
    QTRY_VERIFY(m_window->windowState() & Qt::WindowMaximized);
    SaveWindowPos(m_window.get());
    // A maximized window saves state 2 but keeps the Left and Width of its normal frame.
    QCOMPARE(userText(section, QStringLiteral("Left")), QStringLiteral("1500"));
    QCOMPARE(userText(section, QStringLiteral("Width")), QStringLiteral("4560"));
    QCOMPARE(userText(section, QStringLiteral("WindowState")), QStringLiteral("2"));
}

void WindowPlacementTest::restore_data()
{
    // Stored values in twips ("" = missing); the window starts with the frame 50, 40, 304 × 204.
    QTest::addColumn<QStringList>("stored"); // Left, Top, Width, Height
    QTest::addColumn<bool>("restoreSize");
    QTest::addColumn<QRect>("expected");     // frame in pixels
    QTest::newRow("as stored") << QStringList{"1500", "750", "4560", "3060"} << true << QRect(100, 50, 304, 204);
    QTest::newRow("position only") << QStringList{"1500", "750", "4560", "3060"} << false << QRect(100, 50, 304, 204);
    // "1500,0" and "750.4" both parse; 750.4 / 15 ≈ 50.03 rounds to 50, and the missing size keeps
    // 304 × 204.
    QTest::newRow("decimal comma and point") << QStringList{"1500,0", "750.4", "", ""} << true << QRect(100, 50, 304, 204);
    QTest::newRow("nothing stored") << QStringList{"", "", "", ""} << true << QRect(50, 40, 304, 204);
    // A huge Left is pulled in like any far-right value: 1024 − 304 = 720.
    QTest::newRow("absurd number") << QStringList{"1e20", "750", "", ""} << true << QRect(720, 50, 304, 204);
    // Entries that are not numbers leave the window's current place and size.
    QTest::newRow("no number") << QStringList{"left", "", "x", ""} << true << QRect(50, 40, 304, 204);
    // Size is capped at the desktop: 1024 wide and 1368 high.
    QTest::newRow("at most the desktop") << QStringList{"1500", "750", "99999999", "999999999"} << true
                                         << QRect(100, 50, 1024, 1368);
    // The minimum is 1500 × 1000 twips, that is 100 × 66.7 pixels, with the height rounded to 67.
    QTest::newRow("at least 1500 x 1000") << QStringList{"1500", "750", "200", "100"} << true << QRect(100, 50, 100, 67);
    QTest::newRow("beyond the right edge") << QStringList{"50000", "750", "4560", "3060"} << true << QRect(720, 50, 304, 204);
    // 14000 / 15 ≈ 933 leaves the frame 213 pixels past the right edge, and that is kept, unlike
    // the row before, which is moved back to 720.
    QTest::newRow("partly over the right edge") << QStringList{"14000", "750", "4560", "3060"} << true << QRect(933, 50, 304, 204);
    // -3000 / 15 = -200 is moved to the desktop's left edge at 0.
    QTest::newRow("left of the desktop") << QStringList{"-3000", "750", "4560", "3060"} << true << QRect(0, 50, 304, 204);
    // -20000 / 15 ≈ -1333 is clamped to the upper screen's top at -600, while -6000 / 15 = -400
    // lies on that screen and stays.
    QTest::newRow("above the upper screen") << QStringList{"1500", "-20000", "4560", "3060"} << true << QRect(100, -600, 304, 204);
    QTest::newRow("on the upper screen") << QStringList{"1500", "-6000", "4560", "3060"} << true << QRect(100, -400, 304, 204);
    // 20000 / 15 ≈ 1333 is moved up so the frame ends at the bottom: 768 − 204 = 564.
    QTest::newRow("below the bottom") << QStringList{"1500", "20000", "4560", "3060"} << true << QRect(100, 564, 304, 204);
}

void WindowPlacementTest::restore()
{
    QFETCH(QStringList, stored);
    QFETCH(bool, restoreSize);
    QFETCH(QRect, expected);
    const QStringList names = {QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Width"), QStringLiteral("Height")};
    for (int i = 0; i < names.size(); ++i) {
        // Empty entries are not written, so those settings stay missing.
        if (!stored.at(i).isEmpty())
            SaveUserSetting(section, names.at(i), stored.at(i));
    }
    showWindow(QRect(50, 40, 304, 204));
    // With restoreSize false only the position is restored, so the expected size is the starting
    // one.
    if (!restoreSize)
        expected.setSize(QSize(304, 204));
    RestoreWindowPos(m_window.get(), {}, restoreSize);
    QCOMPARE(m_window->frameGeometry(), expected);
}

void WindowPlacementTest::restoreBeforeTheFirstShow()
{
    SaveUserSetting(section, QStringLiteral("Left"), QStringLiteral("1500"));
    SaveUserSetting(section, QStringLiteral("Top"), QStringLiteral("750"));
    SaveUserSetting(section, QStringLiteral("Width"), QStringLiteral("4560"));
    SaveUserSetting(section, QStringLiteral("Height"), QStringLiteral("3060"));
    // Restoring before the first show must still give the stored frame once the window appears.
    RestoreWindowPos(m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_window->frameGeometry(), QRect(100, 50, 304, 204));
}

void WindowPlacementTest::restoresTheState()
{
    // A stored state of 2 makes the window open maximized.
    SaveUserSetting(section, QStringLiteral("WindowState"), QStringLiteral("2"));
    RestoreWindowPos(m_window.get());
    m_window->show();
    QTRY_VERIFY(m_window->windowState() & Qt::WindowMaximized);
}

void WindowPlacementTest::topMostKeepsThePlace()
{
    showWindow(QRect(100, 50, 304, 204));
    // In Qt, changing window flags on a visible window can hide it, so the test expects SetTopMost
    // to keep the window visible and on the same frame.
    SetTopMost(m_window.get(), true);
    QVERIFY(m_window->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->frameGeometry(), QRect(100, 50, 304, 204));
    SetTopMost(m_window.get(), false);
    QVERIFY(!(m_window->windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->frameGeometry(), QRect(100, 50, 304, 204));
}

void WindowPlacementTest::tahomaKeepsSizesAndStyles()
{
    auto* plain = new QLabel(QStringLiteral("plain"), m_window.get());
    auto* big = new QLabel(QStringLiteral("big"), m_window.get());
    QFont font = big->font();
    font.setPointSize(14);
    font.setBold(true);
    big->setFont(font);
    // The family must reach the window and its children, while each keeps its own point size and
    // weight.
    SetTahomaFont(m_window.get());
    for (const QWidget* widget : {static_cast<const QWidget*>(m_window.get()), static_cast<const QWidget*>(plain),
                                  static_cast<const QWidget*>(big)})
        QCOMPARE(widget->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(big->font().pointSize(), 14);
    QVERIFY(big->font().bold());
    // The test expects a substitute font registered for the family.
    QVERIFY(QFont::substitutes(QStringLiteral("Tahoma")).contains(QStringLiteral("DejaVu Sans"), Qt::CaseInsensitive));
}

void WindowPlacementTest::numbersOnly()
{
    QLineEdit edit;
    QVERIFY(SetNumbersOnly(&edit));
    // Letters, the space and the minus sign are dropped as they are typed, leaving only the
    // digits.
    QTest::keyClicks(&edit, QStringLiteral("12a3 -4"));
    QCOMPARE(edit.text(), QStringLiteral("1234"));
}

int main(int argc, char** argv)
{
    QTemporaryFile config;
    // Exit code 2 ends the run before QApplication exists if the screen layout could not be
    // written in full.
    if (!config.open() || config.write(screens) != screens.size() || !config.flush())
        return 2;
    // The platform is chosen when QApplication is built, so the variable must be set first; the
    // temporary file lives until main returns.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    QApplication app(argc, argv);
    WindowPlacementTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplacement.moc"
