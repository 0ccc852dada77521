#include "main/engine/ColCalls.h"
#include "main/engine/testsupport/FakeCallRecordContext.h"

#include "common/Log.h"
#include "common/testsupport/TestEnvironment.h"

#include <QTest>

using namespace kestrin;

class ColCallsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { setClock(nullptr); }

    void itemCreatesOnceAndZeroMeansFirst();
    void addingAnIdTwiceFails();
    void find_data();
    void find();
    void secondReportReachesTheCallItRepeats();
    void callOutlivesTheIdItWasListedUnder();
    void callRemovedWhileAHandlerHoldsIt();
    void reportersKeepTheirIdsApart();

private:
    testing::TestEnvironment m_env;
    QDateTime m_now;
    testing::FakeCallRecordContext m_records;
    ColCalls m_calls{m_records};
};

void ColCallsTest::init()
{
    m_now = QDateTime(QDate(2024, 5, 6), QTime(12, 0, 0));
    setClock([this] { return m_now; });
    m_calls.Clear();
}

void ColCallsTest::itemCreatesOnceAndZeroMeansFirst()
{
    const auto call = m_calls.Item(4711);
    QCOMPARE(call->CallID, "4711");
    QCOMPARE(call->CallStart, m_now);
    QVERIFY(!call->IsConnected() && !call->Answered() && !call->Showing() && !call->Outgoing);
    QCOMPARE(m_calls.Item(4711), call);
    QCOMPARE(m_calls.Count(), 1);

    m_calls.Clear();
    QCOMPARE(m_calls.Item(0)->CallID, "0");
    m_calls.Clear();
    const auto first = m_calls.Item(17);
    m_calls.Item(18);
    QCOMPARE(m_calls.Item(0), first);
    m_calls.Remove(99);
    QCOMPARE(m_calls.Count(), 2);
    m_calls.Remove(0);
    QCOMPARE(m_calls.Count(), 1);
    QCOMPARE(m_calls.Item(0)->CallID, "18");
}

void ColCallsTest::addingAnIdTwiceFails()
{
    m_calls.Add(5);
    try {
        m_calls.Add(5);
        QFAIL("no error");
    } catch (const kestrin::Error& e) {
        QCOMPARE(e.info().number, 457);
    }
}

void ColCallsTest::find_data()
{
    QTest::addColumn<int>("startedSecondsAgo");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<bool>("found");
    QTest::newRow("9 s ago") << 9 << "A" << true;
    QTest::newRow("10 s ago") << 10 << "A" << false;
    QTest::newRow("11 s ago") << 11 << "A" << false;
    QTest::newRow("empty number") << 1 << "" << false;
    QTest::newRow("other case") << 1 << "a" << false;
}

void ColCallsTest::find()
{
    QFETCH(int, startedSecondsAgo);
    QFETCH(QString, caller);
    QFETCH(bool, found);
    m_calls.Item(6);
    const auto call = m_calls.Item(7);
    call->OriginalCallerID = caller.isEmpty() ? QString() : QStringLiteral("A");
    call->OriginalCalledID = "B";
    call->CallStart = m_now.addSecs(-startedSecondsAgo);
    QCOMPARE(m_calls.Find(caller, "B", 8), found ? call : nullptr);
    QCOMPARE(m_calls.isAlias(8), found);
}

// A call matching itself records nothing; a real second id reaches the call it repeats until
// that id is removed, and writes nothing of its own.
void ColCallsTest::secondReportReachesTheCallItRepeats()
{
    const auto first = m_calls.Item(7);
    first->OriginalCallerID = "A";
    first->OriginalCalledID = "B";
    QCOMPARE(m_calls.Find("A", "B", 7), first);
    QVERIFY(!m_calls.isAlias(7));

    QCOMPARE(m_calls.Find("A", "B", 9), first);
    QCOMPARE(m_calls.Find("A", "B", 9), first);
    QVERIFY(m_calls.isAlias(9));
    QCOMPARE(m_calls.Item(9), first);
    QCOMPARE(m_calls.Count(), 1);

    m_calls.Remove(9);
    QVERIFY(!m_calls.isAlias(9));
    QCOMPARE(m_calls.Item(7), first);
    QVERIFY(m_calls.Item(9) != first);
}

// The call stays listed, under its second id, when its first id goes; answered under the
// second id, it is listed there and the first id becomes the second report.
void ColCallsTest::callOutlivesTheIdItWasListedUnder()
{
    const auto call = m_calls.Item(7);
    call->OriginalCallerID = "A";
    call->OriginalCalledID = "B";
    m_calls.Find("A", "B", 9);

    m_calls.followUnder(9);
    QVERIFY(m_calls.isAlias(7));
    QVERIFY(!m_calls.isAlias(9));
    QCOMPARE(m_calls.Item(7), call);
    QCOMPARE(m_calls.Item(9), call);
    QCOMPARE(m_calls.Count(), 1);

    m_calls.Remove(9);
    QCOMPARE(m_calls.calls(), QList<ColCalls::CallPtr>{call});
    QVERIFY(!m_calls.isAlias(7));
    QCOMPARE(m_calls.Item(7), call);

    m_calls.Remove(7);
    QCOMPARE(m_calls.Count(), 0);
}

void ColCallsTest::callRemovedWhileAHandlerHoldsIt()
{
    const auto held = m_calls.Item(3);
    const auto nestedEvent = [this] {
        m_calls.Remove(3);
        m_calls.Item(3)->CallerName = "fresh";
    };
    nestedEvent();
    held->setCallerID(" 0301 ");
    QCOMPARE(held->CallerID(), "0301");
    QVERIFY(m_calls.Item(3) != held);
    QCOMPARE(m_calls.Item(3)->CallerName, "fresh");
}

// Each reporter numbers its calls itself: the same id of a line, a plug-in and another plug-in
// names three calls. Reports without an id of their own share 0 and never reach the first
// listed call; reading creates nothing.
void ColCallsTest::reportersKeepTheirIdsApart()
{
    const auto line = m_calls.Item(65537);
    const auto first = m_calls.AddReport("First.Connection", 65537);
    const auto second = m_calls.AddReport("Second.Connection", 65537);
    QVERIFY(line != first && first != second);
    QCOMPARE(m_calls.Item(65537), line);
    QCOMPARE(m_calls.ReportItem("first.connection", 65537), first);
    QCOMPARE(m_calls.ReportItem("Third.Connection", 65537), nullptr);
    // By the id alone: the latest listed.
    QCOMPARE(m_calls.ItemExact(65537), second);
    m_calls.RemoveReport("Second.Connection", 65537);
    QCOMPARE(m_calls.ItemExact(65537), first);
    m_calls.RemoveReport("First.Connection", 65537);
    QCOMPARE(m_calls.ItemExact(65537), line);

    QCOMPARE(m_calls.ItemExact(0), nullptr);
    const auto report = m_calls.AddReport("A client's device", 0);
    QCOMPARE(m_calls.ReportItem(QString(), 0), report);
    QCOMPARE(m_calls.ItemExact(0), report);
    QCOMPARE(m_calls.Item(0), line);
    m_calls.RemoveReport("Another device", 0);
    QCOMPARE(m_calls.ItemExact(0), nullptr);
    QCOMPARE(m_calls.calls(), QList<ColCalls::CallPtr>{line});

    // A second report's handle reaches the call it repeats by the id alone, also after the call
    // moved to it.
    line->OriginalCallerID = "A";
    line->OriginalCalledID = "B";
    m_calls.Find("A", "B", 65538);
    QCOMPARE(m_calls.ItemExact(65538), line);
    m_calls.followUnder(65538);
    QCOMPARE(m_calls.ItemExact(65537), line);
}

QTEST_GUILESS_MAIN(ColCallsTest)
#include "tst_colcalls.moc"
