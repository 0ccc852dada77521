/*
 * Tests Form_ControlPos on a 600×300 window holding one label registered at (100, 50, 80, 20). The
 * cases check that each edge follows its mode on resize and that layout always starts from the
 * registered rectangle. They also check that fonts scale with the height and that restoring from
 * minimised lays the form out again.
 */
#include "common/gui/Form_ControlPos.h"

#include <QLabel>
#include <QtTest>

using namespace kestrin;

namespace {

const QRect registered(100, 50, 80, 20);

} // namespace

class ControlLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void movesEachEdgeByItsMode_data();
    void movesEachEdgeByItsMode();
    void alwaysStartsFromTheRegisteredPlace();
    void scalesFontsWithTheHeight();
    void minimizeAndRestoreLaysOutAgain();

private:
    std::unique_ptr<QWidget> m_window;
    QLabel* m_control = nullptr;
};

void ControlLayoutTest::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(600, 300);
    m_control = new QLabel(QStringLiteral("control"), m_window.get());
    m_control->setGeometry(registered);
    m_window->show();
    // Every case measures against a shown window that really has the asked 600×300 size.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_window->size(), QSize(600, 300));
}

void ControlLayoutTest::cleanup()
{
    m_window.reset();
}

void ControlLayoutTest::movesEachEdgeByItsMode_data()
{
    QTest::addColumn<QList<int>>("modes"); // left, top, width, height
    QTest::addColumn<QSize>("change");
    QTest::addColumn<QRect>("expected");
    // Mode 1 adds the whole change: left 100+20=120, top 50+10=60. The size is kept.
    QTest::newRow("anchored bottom-right") << QList<int>{1, 1, 0, 0} << QSize(20, 10) << QRect(120, 60, 80, 20);
    QTest::newRow("stretches") << QList<int>{0, 0, 1, 1} << QSize(20, 10) << QRect(100, 50, 100, 30);
    // Mode 3 adds half the change: left 110, top 55, width 80+10=90, height 20+5=25.
    QTest::newRow("half") << QList<int>{3, 3, 3, 3} << QSize(20, 10) << QRect(110, 55, 90, 25);
    // Halves round to the even integer: 10.5 gives 10, 11.5 gives 12, and −10.5 gives −10.
    QTest::newRow("half of 21 is 10") << QList<int>{3, 0, 0, 0} << QSize(21, 0) << QRect(110, 50, 80, 20);
    QTest::newRow("half of 23 is 12") << QList<int>{3, 0, 0, 0} << QSize(23, 0) << QRect(112, 50, 80, 20);
    QTest::newRow("half of -21 is -10") << QList<int>{3, 0, 0, 0} << QSize(-21, 0) << QRect(90, 50, 80, 20);
    // Mode 2 scales by the new size over the old. Across, 630/600 = 1.05, giving left 105 and
    // width 84. Down, 330/300 = 1.1, giving top 55 and height 22.
    QTest::newRow("scaled, 100 of 600 at 630") << QList<int>{2, 2, 2, 2} << QSize(30, 30) << QRect(105, 55, 84, 22);
    // Down, 315/300 = 1.05. The top becomes 52.5, rounded to 52, and the height 20×1.05 = 21.
    QTest::newRow("scaled half rounds to even") << QList<int>{0, 2, 0, 2} << QSize(0, 15) << QRect(100, 52, 80, 21);
    QTest::newRow("kept") << QList<int>{0, 0, 0, 0} << QSize(50, 50) << registered;
    // Shrinking by 20 moves the left edge to 80 and narrows the width to 60.
    QTest::newRow("narrower") << QList<int>{1, 0, 1, 0} << QSize(-20, 0) << QRect(80, 50, 60, 20);
}

void ControlLayoutTest::movesEachEdgeByItsMode()
{
    QFETCH(QList<int>, modes);
    QFETCH(QSize, change);
    QFETCH(QRect, expected);
    Form_ControlPos layout;
    layout.Init(m_window.get());
    layout.Add(m_control, modes[0], modes[1], modes[2], modes[3], false);
    m_window->resize(m_window->size() + change);
    QCOMPARE(m_control->geometry(), expected);
}

void ControlLayoutTest::alwaysStartsFromTheRegisteredPlace()
{
    Form_ControlPos layout;
    layout.Init(m_window.get());
    layout.Add(m_control, 1, 0, 0, 0, false);
    m_window->resize(620, 300);
    QCOMPARE(m_control->x(), 120);
    // The hand-made move is not kept. The next resize computes 100+40=140 from the registered
    // place.
    m_control->move(0, 0);
    m_window->resize(640, 300);
    QCOMPARE(m_control->pos(), QPoint(140, 50));
    m_window->resize(600, 300);
    // Returning to the starting size gives back exactly the registered rectangle.
    QCOMPARE(m_control->geometry(), registered);
}

void ControlLayoutTest::scalesFontsWithTheHeight()
{
    QFont font = m_control->font();
    font.setPointSizeF(10);
    m_control->setFont(font);
    auto* fixedHeight = new QLabel(QStringLiteral("fixed"), m_window.get());
    fixedHeight->setFont(font);

    Form_ControlPos layout;
    layout.Init(m_window.get());
    layout.AddProportional(m_control);
    layout.Add(fixedHeight, 2, 2, 2, 0, true);
    // Height 300 to 450 is a factor of 1.5, so 10 points become 15. The second label's height mode
    // is 0, and its font stays at 10 points.
    m_window->resize(600, 450);
    QCOMPARE(m_control->font().pointSizeF(), 15.0);
    QCOMPARE(fixedHeight->font().pointSizeF(), 10.0);
}

void ControlLayoutTest::minimizeAndRestoreLaysOutAgain()
{
    Form_ControlPos layout;
    layout.Init(m_window.get());
    layout.Add(m_control, 1, 1, 0, 0, false);
    m_window->resize(620, 310);
    m_control->move(0, 0);
    m_window->showMinimized();
    // A move made while minimised is overwritten when the window is shown normally again. The
    // result is (100+20, 50+10).
    m_control->move(1, 1);
    m_window->showNormal();
    QCOMPARE(m_control->pos(), QPoint(120, 60));
}

QTEST_MAIN(ControlLayoutTest)
#include "tst_controllayout.moc"
