/*
 * Exercises CTooltip, a tip window that takes over from a control's own tool tip. Each test
 * configures a CTooltip through its setters and calls Create to attach it to the shown control
 * from init. It then reads the labels named "title", "icon" and "text" inside tipWindow(). The
 * hover helper sends the help event that makes the tip appear. Before Create there is no tip
 * window, and Destroy deletes it again.
 */
#include "common/gui/CTooltip.h"

#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QtTest>

using namespace kestrin;

namespace {

// Finds a label of the tip window by object name, and gives null when Create has not run or
// Destroy has removed the window.
QLabel* part(const CTooltip& tip, const char* name)
{
    return tip.tipWindow() ? tip.tipWindow()->findChild<QLabel*>(QLatin1String(name)) : nullptr;
}

void hover(QWidget* control)
{
    // Sends the help event a resting mouse would send, five pixels inside the control, with the
    // global position mapped from it so the tip can be placed on screen.
    const QPoint at(5, 5);
    QHelpEvent event(QEvent::ToolTip, at, control->mapToGlobal(at));
    QApplication::sendEvent(control, &event);
}

} // namespace

class TooltipTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsWithItsDefaults();
    void showsTitleIconAndPlainTextThenHides();
    void titleWithoutIcon();
    void lineMarksBreakTheLine_data();
    void lineMarksBreakTheLine();
    void liveChangesFollowTheirRules();
    void destroyRemovesTheTip();

private:
    std::unique_ptr<QWidget> m_control;
};

void TooltipTest::init()
{
    // The control carries its own tool tip so the tests can check that CTooltip appears instead of
    // it.
    m_control = std::make_unique<QWidget>();
    m_control->resize(200, 100);
    m_control->setToolTip(QStringLiteral("the control's own tip"));
    m_control->show();
    // Waiting for exposure makes mapToGlobal and event delivery in hover act on a real window.
    QVERIFY(QTest::qWaitForWindowExposed(m_control.get()));
}

void TooltipTest::cleanup()
{
    m_control.reset();
}

void TooltipTest::startsWithItsDefaults()
{
    // A default tip waits 500 ms, stays 5000 ms and has no window until Create.
    const CTooltip tip;
    QCOMPARE(tip.Style(), 0);
    QCOMPARE(tip.Centered(), false);
    QCOMPARE(tip.Icon(), 0);
    QCOMPARE(tip.ForeColor(), 0u);
    QCOMPARE(tip.BackColor(), 0u);
    QCOMPARE(tip.Title(), QString());
    QCOMPARE(tip.TipText(), QString());
    QCOMPARE(tip.VisibleTime(), 5000);
    QCOMPARE(tip.DelayTime(), 500);
    QCOMPARE(tip.tipWindow(), nullptr);
}

void TooltipTest::showsTitleIconAndPlainTextThenHides()
{
    CTooltip tip;
    tip.setStyle(1);
    tip.setIcon(CTooltip::IconInfo);
    tip.setTitle(QStringLiteral("Incoming call"));
    tip.setTipText(QStringLiteral("<b>x</b> & Co\r\nCaller: 0301"));
    // A zero delay lets the tip appear as soon as the hover arrives, and 150 ms of visible time
    // lets the last check see it hide well within the default QTRY timeout.
    tip.setDelayTime(0);
    tip.setVisibleTime(150);
    tip.Create(m_control.get());
    QVERIFY(tip.tipWindow());
    // Create builds the tip window hidden; only the hover shows it.
    QVERIFY(!tip.tipWindow()->isVisible());

    hover(m_control.get());
    QTRY_VERIFY(tip.tipWindow()->isVisible());
    // Qt's own tool tip for the control must stay hidden while the custom tip shows.
    QVERIFY(!QToolTip::isVisible());
    QCOMPARE(part(tip, "title")->text(), QStringLiteral("Incoming call"));
    QVERIFY(part(tip, "title")->font().bold());
    QVERIFY(part(tip, "icon")->isVisible());
    QVERIFY(!part(tip, "icon")->pixmap().isNull());
    // Markup and the ampersand stay literal and CR LF becomes one LF, because both labels use
    // plain text format.
    QCOMPARE(part(tip, "text")->text(), QStringLiteral("<b>x</b> & Co\nCaller: 0301"));
    QCOMPARE(part(tip, "text")->textFormat(), Qt::PlainText);
    QCOMPARE(part(tip, "title")->textFormat(), Qt::PlainText);

    QTRY_VERIFY(!tip.tipWindow()->isVisible());
}

void TooltipTest::titleWithoutIcon()
{
    CTooltip tip;
    tip.setTitle(QStringLiteral("Outgoing call"));
    tip.setDelayTime(0);
    tip.Create(m_control.get());
    hover(m_control.get());
    QTRY_VERIFY(tip.tipWindow()->isVisible());
    QVERIFY(part(tip, "title")->isVisible());
    // Without setIcon the icon label stays hidden while the title shows.
    QVERIFY(!part(tip, "icon")->isVisible());
}

void TooltipTest::lineMarksBreakTheLine_data()
{
    QTest::addColumn<QString>("text");
    // Each row writes the same two lines with a different break mark, and every one must end as a
    // single LF.
    QTest::newRow("{\\r} of the language data") << "Ann Lee{\\r}0301";
    QTest::newRow("{\\n} of the language data") << "Ann Lee{\\n}0301";
    QTest::newRow("CR LF") << "Ann Lee\r\n0301";
    QTest::newRow("lone CR") << "Ann Lee\r0301";
    QTest::newRow("lone LF") << "Ann Lee\n0301";
}

void TooltipTest::lineMarksBreakTheLine()
{
    QFETCH(QString, text);
    CTooltip tip;
    tip.setTipText(text);
    tip.Create(m_control.get());
    QCOMPARE(part(tip, "text")->text(), QStringLiteral("Ann Lee\n0301"));
    // Setting the text after Create updates the live label at once, while TipText still returns
    // the text as given, marks included.
    tip.setTipText(QStringLiteral("live{\\r}") + text);
    QCOMPARE(part(tip, "text")->text(), QStringLiteral("live\nAnn Lee\n0301"));
    QCOMPARE(tip.TipText(), QStringLiteral("live{\\r}") + text);
}

void TooltipTest::liveChangesFollowTheirRules()
{
    CTooltip tip;
    tip.setTitle(QStringLiteral("first"));
    tip.Create(m_control.get());

    tip.setTipText(QStringLiteral("new text"));
    QCOMPARE(part(tip, "text")->text(), QStringLiteral("new text"));
    tip.setForeColor(0x0000FF); // red, as 0x00BBGGRR
    QCOMPARE(part(tip, "text")->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // A title alone changes the live tip only together with an icon.
    tip.setTitle(QStringLiteral("second"));
    QCOMPARE(part(tip, "title")->text(), QStringLiteral("first"));
    tip.setIcon(CTooltip::IconWarning);
    QCOMPARE(part(tip, "title")->text(), QStringLiteral("second"));
    QVERIFY(!part(tip, "icon")->pixmap().isNull());
}

void TooltipTest::destroyRemovesTheTip()
{
    CTooltip tip;
    tip.setDelayTime(0);
    tip.Create(m_control.get());
    // A QPointer becomes null when its widget is deleted, so this proves Destroy deletes the tip
    // window rather than only hiding it.
    const QPointer<QWidget> window = tip.tipWindow();
    tip.Destroy();
    QVERIFY(window.isNull());
    QCOMPARE(tip.tipWindow(), nullptr);
    // The hover now reaches a control whose tip window is gone, and the test passes only if that
    // event goes through without failing.
    hover(m_control.get());
}

QTEST_MAIN(TooltipTest)
#include "tst_tooltip.moc"
