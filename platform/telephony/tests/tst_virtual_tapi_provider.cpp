/*
 * Drives a virtual TAPI provider through its test control and checks what its callback receives.
 * Lines come from defaults or from subkeys written into the machine hive, and calls are rung,
 * dialled, answered and dropped from both ends. Events are queued and reach the callback only when
 * the event loop runs. Each test creates a TestEnvironment first, then a Phone holding the
 * provider, its control and the recorded events. init() must come before TapiLineOpen, and drain()
 * before any check on events.
 */
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "platform/telephony/VirtualPhoneControl.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace kestrin::telephony;
using kestrin::registry::Root;

namespace {

// A provider with its control and a callback that records what arrives.
struct Phone {
    // Declared before control, which is built from it: members are constructed in declaration
    // order, so the provider exists when control takes it.
    VirtualTapiProvider provider;
    VirtualPhoneControl control{provider};
    // Every event the callback delivered, in delivery order; tests clear it to look only at what
    // follows.
    QList<TapiEvent> events;
    // Set by TapiLineInitEx through its reference parameter; the tests read the number of lines
    // from it after init().
    qint32 lineCount = 0;

    // The callback appends to events through this; a result of 0 is what every test expects for
    // success.
    qint32 init() { return provider.TapiLineInitEx([this](const TapiEvent& e) { events.append(e); }, lineCount, "Kestrin"); }
    void initAndOpen(qint32 privileges, qint32 line = 0)
    {
        // QCOMPARE returns from this helper on failure, not from the calling test, so the caller
        // runs on after the failure has been recorded.
        QCOMPARE(init(), 0);
        QCOMPARE(provider.TapiLineOpen(line, MediaModeInteractiveVoice, privileges, 27, 0), 0);
    }
    // Lets every queued event arrive.
    void drain()
    {
        // Runs the deliveries already posted once; QTRY_COMPARE then keeps turning the loop until
        // the control reports no event left, or fails after its timeout.
        QCoreApplication::processEvents();
        QTRY_COMPARE(control.pendingEvents(), 0);
    }
    QList<qint32> states() const
    {
        // Only call-state messages count, so a caller-id message among the events does not shift
        // the list.
        QList<qint32> result;
        for (const TapiEvent& e : events) {
            if (e.messageType == MessageCallState)
                result.append(e.callState);
        }
        return result;
    }
};

void writeLine(const QString& subkey, const QList<QPair<QString, QString>>& values)
{
    // A backslash joins key and subkey: subkey "a" gives LinesKey followed by "\a".
    const QString key = QString::fromLatin1(VirtualTapiProvider::LinesKey) + '\\' + subkey;
    kestrin::registry::hive(Root::LocalMachine).createKey(key);
    for (const auto& [name, text] : values)
        kestrin::registry::RegSetText(Root::LocalMachine, key, name, text);
}

} // namespace

class TestVirtualTapiProvider : public QObject {
    Q_OBJECT
private slots:
    void defaultLinesWithoutKey()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        QCOMPARE(phone.init(), 0);
        QCOMPARE(phone.lineCount, 2);
        QCOMPARE(phone.provider.getDeviceName(0), QString("Virtual Line 1"));
        QCOMPARE(phone.provider.getDeviceName(1), QString("Virtual Line 2"));
        QCOMPARE(phone.provider.getMediaModes(1), 4);
        QCOMPARE(phone.provider.getAdvancedFeatures(0, 0, 6, 0), AdvancedFeatureCanDial);
    }

    void linesFromMachineHive()
    {
        kestrin::testing::TestEnvironment env;
        // Subkey "b" is written before "a" yet read after it, and its name keeps its blanks.
        writeLine("b", {{"Name", "  Modem "}, {"MediaModes", "20"}, {"CanDial", "0"}});
        writeLine("a", {{"Name", "ISDN"}, {"OwnNumber", "4711"}});
        Phone phone;
        QCOMPARE(phone.init(), 0);
        QCOMPARE(phone.lineCount, 2);
        // Listing order of the subkeys, names untrimmed, defaults for missing values.
        QCOMPARE(phone.provider.getDeviceName(0), QString("ISDN"));
        QCOMPARE(phone.provider.getDeviceName(1), QString("  Modem "));
        // Line "a" has no MediaModes value, so it gets 4 like a default line; line "b" gets its
        // 20, and its CanDial of 0 gives features 0 where line "a" gives 8.
        QCOMPARE(phone.provider.getMediaModes(0), 4);
        QCOMPARE(phone.provider.getMediaModes(1), 20);
        QCOMPARE(phone.provider.getAdvancedFeatures(0, 0, 6, 0), 8);
        QCOMPARE(phone.provider.getAdvancedFeatures(1, 0, 6, 0), 0);
        // The lookup finds "Modem" although the stored name is "  Modem ", while getDeviceName
        // returns the name untrimmed.
        QCOMPARE(phone.provider.getDeviceIdFromName("Modem"), 1);
        QCOMPARE(phone.provider.getDeviceIdFromName("Nowhere"), -1);
        // Media mode 16 needs the line's bit 16.
        QCOMPARE(phone.provider.TapiLineOpen(0, MediaModeDataModem, 6, 27, 0), qint32(TapiErrMediaModeUnsupported));
        QCOMPARE(phone.provider.TapiLineOpen(1, MediaModeDataModem, 6, 27, 0), 0);
        QCOMPARE(phone.provider.TapiLineOpen(2, MediaModeInteractiveVoice, 6, 27, 0), qint32(TapiErrBadLine));
        // The own number is the called id of an offer and the caller id of a dialled call.
        const qint32 handle = phone.control.ring(0, {"0301234", {}, {}});
        QCOMPARE(phone.control.calls().constLast().calledId, QString("4711"));
        QVERIFY(handle > 1);
    }

    void dialDeliversDialingThenRingbackAfterReturn()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        // One line whose last field, 4711, turns up below as the caller id of the dialled call.
        phone.control.setLines({{"Line", 4, true, "4711"}});
        phone.initAndOpen(PrivilegeOwnerAndMonitor);
        // The dial succeeds with a positive value, but its events are only queued, as the next
        // check shows.
        QVERIFY(phone.provider.TapiLineDial(0, "0301234", 0, 0, 4, 1, 1, "") > 0);
        QVERIFY(phone.events.isEmpty());
        phone.drain();
        QCOMPARE(phone.states(), (QList<qint32>{CallStateDialing, CallStateRingback}));
        const TapiEvent ringback = phone.events.last();
        QCOMPARE(phone.provider.getCallRelevantInfos(0, ringback.callRef, ItemCallerId), QString("4711"));
        QCOMPARE(phone.provider.getCallRelevantInfos(0, ringback.callRef, ItemCalledId), QString("0301234"));
        // Items are read by call reference, never by handle.
        QCOMPARE(phone.provider.getCallRelevantInfos(0, ringback.handle, ItemCalledId), QString());
        QCOMPARE(phone.provider.getActiveCallFeatures(0, ringback.handle), qint32(CallFeatureDrop));

        // The control acts as the far end: answer, then busy, both succeed on the same call, and
        // after drain their states follow dialing and ringback.
        QCOMPARE(phone.control.answer(ringback.handle), 0);
        QCOMPARE(phone.control.busy(ringback.handle), 0);
        phone.drain();
        QCOMPARE(phone.states().mid(2), (QList<qint32>{CallStateConnected, CallStateBusy}));
        // A number made of one blank counts as empty.
        QCOMPARE(phone.provider.TapiLineDial(0, " ", 0, 0, 4, 1, 1, ""), qint32(TapiErrEmptyNumber));
    }

    void outgoingCallNobodyAnswersEnds()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        // Shortens how long a dialled call may go unanswered, so the test waits only 50 ms.
        phone.provider.setUnansweredTimeout(std::chrono::milliseconds(50));
        phone.initAndOpen(PrivilegeOwnerAndMonitor);
        QVERIFY(phone.provider.TapiLineDial(0, "0301234", 0, 0, 4, 1, 1, "") > 0);
        // A second call, dialled by the far end and answered, must survive the timeout that ends
        // the first.
        const qint32 answered = phone.control.dial(0, "0407");
        QCOMPARE(phone.control.answer(answered), 0);
        // QTRY waits until the unanswered call is removed; only the answered call is left, and one
        // disconnected and one idle state were delivered.
        QTRY_COMPARE(phone.control.calls().size(), 1);
        QCOMPARE(phone.control.calls().constFirst().handle, answered);
        QCOMPARE(phone.states().count(CallStateDisconnected), 1);
        QCOMPARE(phone.states().count(CallStateIdle), 1);
    }

    void answerThenDropArriveInOrder()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        phone.initAndOpen(PrivilegeOwnerAndMonitor);
        const qint32 handle = phone.control.ring(0, {"0301234", "999", "Jane"});
        phone.drain();
        // Clears the offering so that only the states caused by answer and drop are compared.
        phone.events.clear();
        QVERIFY(phone.provider.TapiLineAnswer(0, handle) > 0);
        QVERIFY(phone.provider.TapiLineDrop(0, handle) > 0);
        // Both requests return before any event is delivered; drain then delivers connected before
        // idle, in the order they were requested.
        QVERIFY(phone.events.isEmpty());
        phone.drain();
        QCOMPARE(phone.states(), (QList<qint32>{CallStateConnected, CallStateIdle}));
        // The call is gone once its idle event was delivered.
        QVERIFY(phone.control.calls().isEmpty());
        // The handle of a removed call is refused.
        QCOMPARE(phone.provider.TapiLineDrop(0, handle), qint32(TapiErrUnknownHandle));
    }

    void remoteHangUpIsDisconnectedThenIdle()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        // A line opened with monitor privilege alone still receives the offering and the remote
        // hang-up.
        phone.initAndOpen(PrivilegeMonitor);
        const qint32 handle = phone.control.ring(0, {"0301234", {}, {}});
        // hangUp acts as the far end ending the call: the line sees disconnected, then idle, and
        // every event carries the rung handle.
        QCOMPARE(phone.control.hangUp(handle), 0);
        phone.drain();
        QCOMPARE(phone.states(), (QList<qint32>{CallStateOffering, CallStateDisconnected, CallStateIdle}));
        for (const TapiEvent& e : phone.events)
            QCOMPARE(e.handle, handle);
    }

    void handlerThatTurnsTheLoopGetsTheNextEventNested()
    {
        kestrin::testing::TestEnvironment env;
        VirtualTapiProvider provider;
        VirtualPhoneControl control(provider);
        QStringList trace;
        int depth = 0;
        qint32 lines = 0;
        // The callback records state@depth, and for an offering it turns the event loop while
        // depth is 1.
        provider.TapiLineInitEx(
            [&](const TapiEvent& e) {
                trace.append(QString("%1@%2").arg(e.callState).arg(depth));
                ++depth;
                if (e.callState == CallStateOffering)
                    QCoreApplication::processEvents();
                --depth;
            },
            lines, "Kestrin");
        provider.TapiLineOpen(0, 4, 6, 27, 0);
        const qint32 handle = control.ring(0, {"1", {}, {}});
        control.answer(handle);
        QCoreApplication::processEvents();
        // The offering (2) arrives at depth 0 and the next event (256) at depth 1, so a handler
        // that processes events receives the next one inside itself.
        QCOMPARE(trace, (QStringList{"2@0", "256@1"}));
    }

    void handlerMayDeleteTheProvider()
    {
        kestrin::testing::TestEnvironment env;
        // QPointer turns null once the provider is deleted, which is what the final check waits
        // for.
        QPointer<VirtualTapiProvider> provider = new VirtualTapiProvider;
        VirtualPhoneControl control(*provider);
        qint32 lines = 0;
        provider->TapiLineInitEx(
            [&](const TapiEvent& e) {
                // Deletes the provider while it is delivering this event; the test passes only if
                // delivery survives that.
                if (e.callState == CallStateIdle)
                    delete provider;
            },
            lines, "Kestrin");
        provider->TapiLineOpen(0, 4, 6, 27, 0);
        // Hanging up a ringing call queues offering, disconnected and idle; the idle event
        // triggers the deletion.
        control.hangUp(control.ring(0, {"1", {}, {}}));
        QTRY_VERIFY(provider.isNull());
    }

    void features_data()
    {
        // Each row gives the privileges to open with, whether to answer before checking, whether
        // to move to an unknown handle, the expected features, and the expected answer result,
        // where 1 stands for any positive value.
        QTest::addColumn<int>("privileges");
        QTest::addColumn<bool>("answerFirst");
        QTest::addColumn<bool>("unknownCall");
        QTest::addColumn<int>("features");
        QTest::addColumn<int>("answerResult");
        QTest::newRow("owner, offering") << 6 << false << false << 132 << 1;
        QTest::newRow("monitor, offering") << 2 << false << false << 0 << int(TapiErrNotOwner);
        // Once answered, the call reports 128 instead of 132, and a second answer fails with wrong
        // state.
        QTest::newRow("owner, connected") << 6 << true << false << 128 << int(TapiErrWrongState);
        QTest::newRow("unknown handle") << 6 << false << true << 0 << int(TapiErrUnknownHandle);
    }

    void features()
    {
        QFETCH(int, privileges);
        QFETCH(bool, answerFirst);
        QFETCH(bool, unknownCall);
        QFETCH(int, features);
        QFETCH(int, answerResult);
        kestrin::testing::TestEnvironment env;
        Phone phone;
        phone.initAndOpen(privileges);
        qint32 handle = phone.control.ring(0, {"0301234", {}, {}});
        if (answerFirst)
            QVERIFY(phone.provider.TapiLineAnswer(0, handle) > 0);
        if (unknownCall)
            handle += 1000;
        QCOMPARE(phone.provider.getActiveCallFeatures(0, handle), features);
        QCOMPARE(phone.provider.getActiveCallFeatures(7, handle), 0); // unknown line
        const qint32 answered = phone.provider.TapiLineAnswer(0, handle);
        // A positive expectation is met by any positive result; an error expectation must match
        // exactly.
        QCOMPARE(answerResult > 0 ? answered > 0 : answered == answerResult, true);
    }

    void closingALineNeverOpenedIsHarmless()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        QCOMPARE(phone.provider.TapiLineClose(0), qint32(TapiErrNotInitialised));
        QCOMPARE(phone.init(), 0);
        QCOMPARE(phone.provider.TapiLineClose(1), 0);
    }

    void offerOnAClosedLineDeliversNothing()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        phone.initAndOpen(PrivilegeOwnerAndMonitor, 1);
        phone.control.ring(0, {"0301234", {}, {}});
        const qint32 handle = phone.control.ring(1, {"0301234", {}, {}});
        QCOMPARE(phone.provider.TapiLineClose(1), 0); // closed before delivery
        phone.drain();
        QVERIFY(phone.events.isEmpty());
        QCOMPARE(phone.provider.TapiLineAnswer(1, handle), qint32(TapiErrNotOpen));
    }

    void shutDownDropsQueuedEvents()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        phone.initAndOpen(PrivilegeOwnerAndMonitor);
        const qint32 handle = phone.control.ring(0, {"0301234", {}, {}});
        // Shut-down discards the queued offering, and every call after it reports not-initialised,
        // including a second shut-down.
        QCOMPARE(phone.provider.TapiLineShutDown(), 0);
        phone.drain();
        QVERIFY(phone.events.isEmpty());
        QCOMPARE(phone.provider.TapiLineOpen(0, 4, 6, 27, 0), qint32(TapiErrNotInitialised));
        QCOMPARE(phone.provider.TapiLineAnswer(0, handle), qint32(TapiErrNotInitialised));
        QCOMPARE(phone.provider.TapiLineShutDown(), qint32(TapiErrNotInitialised));
    }

    void reinitialisingDeliversEachEventOnceToTheNewCallback()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        phone.initAndOpen(PrivilegeOwnerAndMonitor);
        phone.control.ring(0, {"0301234", {}, {}});
        QList<TapiEvent> second;
        qint32 lines = 0;
        // Initialising again while the offering is queued sends that event once, to the new
        // callback; the first callback gets nothing.
        QCOMPARE(phone.provider.TapiLineInitEx([&](const TapiEvent& e) { second.append(e); }, lines, "Kestrin"), 0);
        phone.drain();
        QVERIFY(phone.events.isEmpty());
        QCOMPARE(second.size(), 1);
    }

    void itemsAndHandles()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        phone.initAndOpen(PrivilegeOwnerAndMonitor);
        // With the fourth field true, two events arrive: the offering and then a caller-id
        // message.
        const qint32 handle = phone.control.ring(0, {"0301234", "999", "Jane Doe", true});
        QVERIFY(handle > 1);
        phone.drain();
        QCOMPARE(phone.events.size(), 2);
        const TapiEvent offering = phone.events[0];
        const TapiEvent callerId = phone.events[1];
        QCOMPARE(offering.callState, qint32(CallStateOffering));
        QCOMPARE(callerId.messageType, qint32(MessageCallerId));
        QCOMPARE(callerId.number, QString("0301234"));
        QCOMPARE(callerId.name, QString("Jane Doe"));
        // Items are addressed by callRef, which differs from the handle.
        QVERIFY(offering.callRef != offering.handle);
        auto item = [&](qint32 item) { return phone.provider.getCallRelevantInfos(0, offering.callRef, item); };
        QCOMPARE(item(ItemCallerId), QString("0301234"));
        QCOMPARE(item(ItemCalledId), QString("999"));
        QCOMPARE(item(ItemCallerName), QString("Jane Doe"));
        // Items come back as text: state 2 for an offering, and features 132, which
        // getStrFromValue names "answer, drop".
        QCOMPARE(item(ItemCallState), QString("2"));
        QCOMPARE(item(ItemCallFeatures), QString("132"));
        QCOMPARE(item(ItemCallPrivilege), QString("4"));
        QCOMPARE(item(ItemCallReason), QString("1"));
        // The call id only has to be non-empty; the connected id stays empty until the control
        // sets it through the handle.
        QCOMPARE(item(ItemCallId).isEmpty(), false);
        QCOMPARE(item(ItemConnectedId), QString());
        QCOMPARE(phone.control.setItem(handle, ItemConnectedId, "42"), 0);
        QCOMPARE(item(ItemConnectedId), QString("42"));
        QCOMPARE(phone.provider.getStrFromValue(ValueKindCallState, CallStateConnected), QString("connected"));
        QCOMPARE(phone.provider.getStrFromValue(ValueKindCallFeatures, 132), QString("answer, drop"));

        // A test may choose a handle, even one in use.
        phone.control.ring(0, {"1", {}, {}, false, handle});
        // Ringing again with the same handle replaces the call: one call is left, and it carries
        // the new caller id.
        QCOMPARE(phone.control.calls().size(), 1);
        QCOMPARE(phone.control.calls().first().callerId, QString("1"));
    }

    void anyStateOrEventCanBePosted()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        phone.initAndOpen(PrivilegeOwnerAndMonitor);
        // A state for a handle that no call has is refused, unless a third argument is given; with
        // 0 the state is queued anyway.
        QCOMPARE(phone.control.postState(1, CallStateOnHold), qint32(TapiErrUnknownHandle));
        QCOMPARE(phone.control.postState(1, CallStateOnHold, 0), 0);
        // Any message type, even 99, may be posted, and both posted events arrive in posting
        // order.
        phone.control.postEvent({0, 99, 0, 0, 5, "x", "y"});
        phone.drain();
        QCOMPARE(phone.events.size(), 2);
        QCOMPARE(phone.events[0].handle, 1);
        QCOMPARE(phone.events[0].callState, qint32(CallStateOnHold));
        QCOMPARE(phone.events[1].messageType, 99);
    }

    void failNextAndJournal()
    {
        kestrin::testing::TestEnvironment env;
        Phone phone;
        QCOMPARE(phone.init(), 0);
        // Arms a one-off failure for TapiLineOpen; arming one for getDeviceName is refused.
        QVERIFY(phone.control.failNext("TapiLineOpen", TapiErrNotOwner));
        QVERIFY(!phone.control.failNext("getDeviceName", -1));
        // The spy is attached after init, so it counts only the two opens below.
        QSignalSpy journaled(&phone.provider, &VirtualTapiProvider::routineCalled);
        QCOMPARE(phone.provider.TapiLineOpen(0, 4, 6, 27, 0), qint32(TapiErrNotOwner));
        // The failed open leaves no line open, and the next open is not failed again.
        QVERIFY(phone.control.openLines().isEmpty());
        QCOMPARE(phone.provider.TapiLineOpen(0, 4, 6, 27, 0), 0);
        QCOMPARE(phone.control.openLines().size(), 1);
        QCOMPARE(journaled.size(), 2);
        const JournalEntry last = phone.control.journal().last();
        QCOMPARE(last.routine, QString("TapiLineOpen"));
        QCOMPARE(last.arguments, (QStringList{"0", "4", "6", "27", "0"}));
        QCOMPARE(last.result, QString("0"));
        // The first journal entry is the TapiLineInitEx call made by init(), and its text argument
        // is recorded in quotes.
        QCOMPARE(phone.control.journal().first().arguments.last(), QString("\"Kestrin\""));
    }
};

// Runs with a QCoreApplication and no GUI, so processEvents in the tests turns a real event loop.
QTEST_GUILESS_MAIN(TestVirtualTapiProvider)
#include "tst_virtual_tapi_provider.moc"
