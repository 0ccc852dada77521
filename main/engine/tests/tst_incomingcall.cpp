/*
 * Drives IncomingCallPipeline against a PipelineBench, which supplies the host, a virtual phone
 * line, the call database and recorded message boxes. init builds a fresh bench and pipeline for
 * each test and sends every window the host creates into m_windows. It also records server pushes
 * and automation events and installs a fake sound player. cleanup undoes this, pipeline first and
 * bench last. The tests check what an IncomingCall pass stores, logs, pushes, plays and shows, and
 * how IncomingCallHandling looks up a caller by row id. They also cover a call that changes or
 * ends while the pass waits.
 */
#include "main/engine/CCall.h"
#include "main/engine/CallDatabase.h"
#include "main/engine/ColCalls.h"
#include "main/engine/IncomingCallPipeline.h"
#include "main/engine/CallPipelineParts.h"
#include "main/engine/MainOptions.h"
#include "main/engine/devices/ColDevices.h"
#include "main/lookup/LookupNumber.h"
#include "platform/outlook/OutlookItems.h"

#include "common/Base64.h"
#include "common/FileSystem.h"
#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/Sound.h"
#include "common/TextHelpers.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/tests/CallPipelineBench.h"
#include "main/engine/tests/RecordingNotificationWindow.h"
#include "common/wire/WireCallIdentity.h"
#include "common/wire/WireDate.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/SqlValues.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

using namespace kestrin;

namespace {

using testing::FakeConnectionPlugin;
using testing::Push;
using testing::TestHost;

// A notification plug-in that offers fixed actions, or fails when asked.
class FakeNotificationPlugin : public testing::StubNotificationPlugin {
public:
    // The offer is returned as the action text on each call; the offer "!" makes IncomingCall fail
    // instead.
    explicit FakeNotificationPlugin(QString offer)
        : m_offer(std::move(offer))
    {
    }
    // The call ID is recorded before the offer is checked, so a failing plug-in still appears in
    // askedFor. Failure returns a PluginError with code 5 and leaves CallActions untouched.
    sdk::PluginResult<bool> IncomingCall(qint32 CallID, QString& CallActions) noexcept override
    {
        askedFor.append(CallID);
        if (m_offer == u"!")
            return sdk::PluginError{5, QStringLiteral("plug-in failed"), QStringLiteral("Fake")};
        CallActions = m_offer;
        return true;
    }

    // Every CallID this plug-in was asked about, in order.
    QList<qint32> askedFor;

private:
    QString m_offer;
};

} // namespace

class IncomingCallTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void passOutcome_data();
    void passOutcome();
    void knownCallerRunsTheWholePass();
    void settingsAndLastCallFollowTheClientsAndTheWindow();
    void handlingByRowId();
    void reverseLookupThroughTheHost();
    void passWaitsForTheReverseLookup_data();
    void passWaitsForTheReverseLookup();
    void outlookLookupKeepsItsContact();
    void actionText_data();
    void actionText();
    void pushedFields_data();
    void pushedFields();
    void pluginCallTakesItsPluginsOptions();
    void callEndedInsideThePass_data();
    void callEndedInsideThePass();
    void secondPassReplacesTheWindow();
    void outlookContact_data();
    void outlookContact();

private:
    // The lines' provider call with these numbers; returns its handle.
    qint32 ring(qint32 line, bool canAnswer);
    void useContactsTable() { m_bench->useContactsTable(); }
    QSqlRecord row(qint32 dbCallID) { return m_bench->row(dbCallID); }
    int rowCount() { return m_bench->rowCount(); }
    QList<QPointer<testing::RecordingNotificationWindow>> openWindows() const;

    std::unique_ptr<testing::PipelineBench> m_bench;
    // These point into m_bench and stay valid only until cleanup resets it.
    testing::TestEnvironment* m_env = nullptr;
    telephony::VirtualPhoneControl* m_phone = nullptr;
    TestHost* m_host = nullptr;
    std::unique_ptr<IncomingCallPipeline> m_pipeline;
    // QPointer, so a window already deleted reads as null instead of dangling.
    QList<QPointer<testing::RecordingNotificationWindow>> m_windows;
    QList<Push> m_pushes;
    QList<qint32> m_events;
    std::shared_ptr<FakeSoundPlayer> m_sound;
};

void IncomingCallTest::init()
{
    m_bench = std::make_unique<testing::PipelineBench>();
    // A bench that failed to set up ends the test here, before any pointer into it is taken.
    QVERIFY(m_bench->ready());
    m_env = &m_bench->env;
    m_phone = &m_bench->phone;
    m_host = &m_bench->host;
    MainOptions& options = m_host->opts;
    // Every test starts with popups on and with windows hidden at the end of a call; single tests
    // override these.
    options.cbPopup.setValue(true);
    options.cbHideNotificationOnEndOfCall.setValue(true);

    // Each window the host asks for is created here and remembered. Tests can then read what it
    // showed, and cleanup can delete the ones still open.
    m_bench->host.records.windows = [this] {
        auto* window = new testing::RecordingNotificationWindow;
        m_windows.append(window);
        return window;
    };

    m_sound = std::make_shared<FakeSoundPlayer>();
    setSoundPlayer(m_sound);

    m_pipeline = std::make_unique<IncomingCallPipeline>(*m_host);
    m_host->server.onPush = [this](const QString& keyword, const QStringList& fields, const QString& number,
                                   const QString& callId, bool logMisses) {
        m_pushes.append({keyword, fields, number, callId, logMisses});
    };
    QObject::connect(&m_host->events, &CallEvents::evtIncomingCall, [this](qint32 id) { m_events.append(id); });
}

void IncomingCallTest::cleanup()
{
    // The pipeline was built on *m_host, which the bench owns, so it must go before the bench
    // does.
    m_pipeline.reset();
    setSoundPlayer(nullptr);
    // Only windows never unloaded are deleted here.
    qDeleteAll(openWindows());
    m_windows.clear();
    m_pushes.clear();
    m_events.clear();
    m_bench.reset();
}

qint32 IncomingCallTest::ring(qint32 line, bool canAnswer)
{
    telephony::VirtualPhoneControl::Offer offer;
    offer.caller = QStringLiteral("0301234");
    offer.called = QStringLiteral("5551");
    const qint32 handle = m_phone->ring(line, offer);
    // Without the answer feature the call offers no Reject action, as the actionText rows show.
    m_phone->setFeatures(handle, canAnswer ? telephony::CallFeatureAnswer : 0);
    return handle;
}

QList<QPointer<testing::RecordingNotificationWindow>> IncomingCallTest::openWindows() const
{
    QList<QPointer<testing::RecordingNotificationWindow>> open;
    for (const QPointer<testing::RecordingNotificationWindow>& window : m_windows) {
        // A window is open while it exists and has never been unloaded.
        if (window && *window->unloads == 0)
            open.append(window);
    }
    return open;
}

void IncomingCallTest::passOutcome_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("called");
    QTest::addColumn<int>("minLength"); // 0: no minimum
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("cutCalled");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("shownCalled"); // "": no window
    QTest::addColumn<QString>("logLine");

    // 1234 has four digits against a minimum of 5, so the call is dropped before any row is
    // stored.
    QTest::newRow("too short") << "1234" << "5551" << 5 << "" << "" << false << 0 << ""
                               << "[7] Ignoring call: too short (1234 <- 5)";
    QTest::newRow("long enough") << "12345" << "5551" << 5 << "" << "" << true << 1 << "5551"
                                 << "[7] Incoming call from: 12345. Callee: 5551";
    // A callee outside the filter makes the pass return false, yet its row has already been
    // stored.
    QTest::newRow("filter refuses, row stays")
        << "0301234" << "5553" << 0 << "5551;5552" << "" << false << 1 << ""
        << "[7] Call from: 0301234. Callee: 5553 not accepted by filter";
    // 55521 begins with 5552 but is no whole entry of the filter.
    QTest::newRow("filter compares whole entries")
        << "0301234" << "55521" << 0 << "5551;5552" << "" << false << 1 << ""
        << "[7] Call from: 0301234. Callee: 55521 not accepted by filter";
    QTest::newRow("filter accepts a listed number") << "0301234" << "5552" << 0 << "5551;5552" << "" << true << 1
                                                    << "5552" << "[7] Incoming call from: 0301234. Callee: 5552";
    // The cut rules 0;0 turn 005552 into 5552 before the filter is checked, so the call passes and
    // 5552 is shown.
    QTest::newRow("rules applied before the filter") << "0301234" << "005552" << 0 << "5551;5552" << "0;0" << true
                                                     << 1 << "5552" << "[7] Incoming call from: 0301234. Callee: 5552";
    // With no called number, the device's name Line A takes its place in the window, in the push
    // and against the filter.
    QTest::newRow("no called number: the device's name")
        << "0301234" << "" << 0 << "Line A" << "" << true << 1 << "Line A"
        << "[7] Incoming call from: 0301234. Callee: Line A";
}

void IncomingCallTest::passOutcome()
{
    QFETCH(QString, caller);
    QFETCH(QString, called);
    QFETCH(int, minLength);
    QFETCH(QString, filter);
    QFETCH(QString, cutCalled);
    QFETCH(bool, result);
    QFETCH(int, rows);
    QFETCH(QString, shownCalled);
    QFETCH(QString, logLine);

    CDevice& line = *m_host->devices.Item(0);
    // The minimum-length check is switched on only when the row gives a minimum.
    line.bCheckMinLength = minLength > 0;
    line.iCallerIDMinLength = qint16(minLength);
    line.CutCalled = cutCalled;
    m_host->opts.txtAcceptedNumber.setValue(filter);
    // The server is on so that a shown call is also pushed, with the shown callee as its tested
    // number.
    m_host->opts.cbKestServer.setValue(true);

    QCOMPARE(m_pipeline->IncomingCall(m_bench->newCall(caller, called)), result);

    QVERIFY2(m_host->log.contains(logLine), qPrintable(m_host->log.join(u'\n')));
    QCOMPARE(rowCount(), rows);
    const QList<QPointer<testing::RecordingNotificationWindow>> windows = openWindows();
    QCOMPARE(windows.size(), shownCalled.isEmpty() ? 0 : 1);
    if (!shownCalled.isEmpty()) {
        QCOMPARE(windows[0]->shown[1], shownCalled);
        QCOMPARE(m_pushes.size(), 1);
        QCOMPARE(m_pushes[0].testedNumber, shownCalled);
    } else {
        QVERIFY(m_pushes.isEmpty());
    }
    QVERIFY(m_env->boxes().requests.isEmpty());
    // Ignored or not, the pass saves the settings.
    QCOMPARE(m_host->settingsSaved, 1);
}

void IncomingCallTest::knownCallerRunsTheWholePass()
{
    // With the contacts table, the lookup knows 030123456 as Ann Lee of ACME with GUID {g1}.
    useContactsTable();
    // A fixed clock makes LastCall read 20240305140709. The clock is cleared right after the pass
    // so later code sees the real time.
    setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
    QString tooltip;
    QObject::connect(&m_host->events, &CallEvents::trayToolTipChanged, [&tooltip](const QString& text) { tooltip = text; });
    const QString ringTone = m_env->path(QStringLiteral("ring.wav"));
    QVERIFY(WriteTextFile(ringTone, QStringLiteral("RIFF"), true));
    m_host->devices.Item(0)->SoundFile = ringTone;
    // msnNames names the callee 5551 Office, which is stored as CalledName and shown as the second
    // window field.
    m_host->msnNames.insert(QStringLiteral("5551"), QStringLiteral("Office"));

    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("030123456"), QStringLiteral("5551"));
    QVERIFY(m_pipeline->IncomingCall(call));
    setClock(nullptr);

    QCOMPARE(m_host->settingsSaved, 1);
    QCOMPARE(m_host->currentCall, call);
    QCOMPARE(call->OriginalCallerID, QStringLiteral("030123456"));
    // The displayed caller ID is rewritten to international form, while OriginalCallerID keeps the
    // number as it arrived.
    QCOMPARE(call->CallerID(), QStringLiteral("+49 30 123456"));
    QCOMPARE(call->CallerName, QStringLiteral("Ann Lee"));
    QCOMPARE(call->CallerGUID, QStringLiteral("{g1}"));
    const QSqlRecord stored = row(call->DBCallID);
    QCOMPARE(stored.value("CallerID").toString(), QStringLiteral("+49 30 123456"));
    QCOMPARE(stored.value("CallerName").toString(), QStringLiteral("Ann Lee"));
    QCOMPARE(stored.value("CallerGUID").toString(), QStringLiteral("{g1}"));
    QCOMPARE(stored.value("CalledName").toString(), QStringLiteral("Office"));
    QCOMPARE(userText(QString(), QStringLiteral("LastCall")), QStringLiteral("20240305140709"));
    QVERIFY2(tooltip.startsWith(QStringLiteral("Kestrin\nLatest call on ")), qPrintable(tooltip));
    QVERIFY(tooltip.endsWith(QStringLiteral(" from Ann Lee (+49 30 123456)")));
    // Any sound still playing is stopped and closed before the ring tone is opened and played.
    QCOMPARE(m_sound->journal, (QStringList{"stop sound", "close sound", "open sound " + ringTone, "play sound"}));

    const QList<QPointer<testing::RecordingNotificationWindow>> windows = openWindows();
    QCOMPARE(windows.size(), 1);
    // Window fields in order: caller number, callee name, caller name, then ACME at index 4 and
    // the GUID at index 7.
    QCOMPARE(windows[0]->shown,
             (QStringList{"+49 30 123456", "Office", "Ann Lee", "", "ACME", "", "", "{g1}"}));
    // Nobody listens while the server is off.
    QVERIFY(m_pushes.isEmpty());

    // The automation event waits until the pass has returned.
    QVERIFY(m_events.isEmpty());
    QTRY_COMPARE(m_events, QList<qint32>{call->DBCallID});
}

void IncomingCallTest::settingsAndLastCallFollowTheClientsAndTheWindow()
{
    // An old LastCall, to tell apart from the one the pass writes.
    SaveUserSetting(QString(), QStringLiteral("LastCall"), QStringLiteral("20000101000000"));
    setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
    m_host->opts.cbKestServer.setValue(true);
    QStringList seen;
    // At each step, records how often settings were saved so far and what LastCall reads then.
    const auto note = [&](const QString& step) {
        seen << step + QStringLiteral(": saved ") + QString::number(m_host->settingsSaved) + QStringLiteral(", LastCall ")
                    + userText(QString(), QStringLiteral("LastCall"));
    };
    m_host->server.onPush = [&](const QString&, const QStringList&, const QString&, const QString&, bool) {
        note(QStringLiteral("push"));
    };
    m_bench->host.records.windows = [&] {
        note(QStringLiteral("window"));
        auto* window = new testing::RecordingNotificationWindow;
        m_windows.append(window);
        return window;
    };

    QVERIFY(m_pipeline->IncomingCall(m_bench->newCall(QStringLiteral("0301234"), QStringLiteral("5551"))));
    setClock(nullptr);

    // The push and the window both came before any save and before LastCall changed. So the pass
    // saves only after telling clients and showing the call.
    QCOMPARE(seen, (QStringList{"push: saved 0, LastCall 20000101000000", "window: saved 0, LastCall 20000101000000"}));
    QCOMPARE(m_host->settingsSaved, 1);
    QCOMPARE(userText(QString(), QStringLiteral("LastCall")), QStringLiteral("20240305140709"));
    QCOMPARE(openWindows().size(), 1);
}

void IncomingCallTest::handlingByRowId()
{
    useContactsTable();
    // A row answered long ago whose end was never stored: handling it is no end of a call.
    setClock([] { return QDateTime(QDate(2020, 1, 2), QTime(9, 0)); });
    auto stored = m_bench->newCall(QStringLiteral("030123456"), QStringLiteral("5551"));
    stored->AnswerCall();
    setClock(nullptr);
    const qint32 id = stored->DBCallID;

    QString number = QStringLiteral("030123456");
    // With no call object given, handling loads the stored row as a new CCall. It rewrites number
    // in place to its looked-up form and stores the caller's name.
    const std::shared_ptr<CCall> handled = m_pipeline->IncomingCallHandling(number, id);
    QVERIFY(handled && handled != stored);
    QCOMPARE(handled->DBCallID, id);
    QCOMPARE(number, QStringLiteral("+49 30 123456"));
    QCOMPARE(row(id).value("CallerName").toString(), QStringLiteral("Ann Lee"));
    // CallEnd and CallDuration stay null: handling a stored call must not end it.
    QVERIFY(row(id).value("CallEnd").isNull());
    QVERIFY(row(id).value("CallDuration").isNull());
    QCOMPARE(rowCount(), 1);
    QVERIFY(m_windows.isEmpty() && m_pushes.isEmpty());

    // An unknown number keeps its form and names nobody.
    number = QStringLiteral("0309999");
    // When a call is passed in, that same call is returned and used.
    QCOMPARE(m_pipeline->IncomingCallHandling(number, id, stored), stored);
    QCOMPARE(number, QStringLiteral("0309999"));
    QVERIFY(stored->CallerName.isEmpty());

    // A row id that is not stored is reported and adds no row.
    number = QStringLiteral("030123456");
    // A call object still comes back, and one message box reports the missing row.
    QVERIFY(m_pipeline->IncomingCallHandling(number, id + 100));
    QCOMPARE(m_env->boxes().requests.size(), 1);
    QCOMPARE(rowCount(), 1);
    // Letting queued events run shows that none of these handlings raised evtIncomingCall.
    QTest::qWait(0);
    QVERIFY(m_events.isEmpty());
}

void IncomingCallTest::reverseLookupThroughTheHost()
{
    QStringList asked;
    // The host's reverse lookup receives the number by reference and fills in the name and extra
    // text.
    m_host->reverse.onQuery = [&asked](QString& number, QString& name, QString&, QString& extra) {
        asked.append(number);
        name = QStringLiteral("Bob");
        extra = QStringLiteral("Germany");
        return true;
    };
    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("anonymous"), QStringLiteral("5551"));
    QString number = call->CallerID();

    // Reverse lookup is not switched on yet, so nothing is asked, even for an anonymous caller.
    m_pipeline->IncomingCallHandling(number, 0, call);
    QVERIFY(asked.isEmpty());
    QVERIFY(call->CallerName.isEmpty());

    m_host->opts.cbReverseLookup.setValue(true);
    m_pipeline->IncomingCallHandling(number, 0, call);
    // Once switched on, the host is asked with the caller ID exactly as the call holds it.
    QCOMPARE(asked, QStringList{"anonymous"});
    QCOMPARE(call->CallerName, QStringLiteral("Bob"));
    QCOMPARE(call->CallerExtra, QStringLiteral("Germany"));
}

// Each row names what happens to the call while the lookup is held. It then gives the push
// keywords, the push's can-reject field, and whether the tone plays and the plug-in is asked. Last
// come each open window's actions and whether the row gets the name.
void IncomingCallTest::passWaitsForTheReverseLookup_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QStringList>("pushed"); // keywords, in order
    QTest::addColumn<QString>("canReject");  // field 6 of the push
    QTest::addColumn<bool>("rings");
    QTest::addColumn<QStringList>("shownActions"); // of the window shown; none: no window
    QTest::addColumn<bool>("named");              // the row got the name

    QTest::newRow("still ringing") << "" << QStringList{"incomingcall"} << "1" << true << QStringList{"Reject|A"}
                                   << true;
    // Answered while waiting: the incomingcall push carries 0 for can-reject and is followed by
    // answered. The window shows no actions.
    QTest::newRow("answered") << "answered" << QStringList{"incomingcall", "answered"} << "0" << false
                              << QStringList{""} << true;
    // Ended while waiting: disconnect follows the incomingcall push. With hide on end set by init,
    // no window stays open.
    QTest::newRow("ended") << "ended" << QStringList{"incomingcall", "disconnect"} << "0" << false << QStringList{}
                           << true;
    QTest::newRow("answered and ended") << "answered and ended" << QStringList{"incomingcall", "answered", "disconnect"}
                                        << "0" << false << QStringList{} << true;
    // A second pass starts on the same call while the first waits. Once both lookups are answered,
    // there is only one push and one window.
    QTest::newRow("rung again: the new pass goes on") << "again" << QStringList{"incomingcall"} << "1" << true
                                                      << QStringList{"Reject|A"} << true;
    // While the program is ending, the answer leads nowhere: nothing is pushed, shown or named,
    // and no event is raised.
    QTest::newRow("program ending") << "ending" << QStringList{} << "" << false << QStringList{} << false;
}

// While a reverse-lookup plug-in asks its directory the pass waits, other events run; when the
// answer comes the pass goes on with the call as it then is.
void IncomingCallTest::passWaitsForTheReverseLookup()
{
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, pushed);
    QFETCH(QString, canReject);
    QFETCH(bool, rings);
    QFETCH(QStringList, shownActions);
    QFETCH(bool, named);
    MainOptions& options = m_host->opts;
    options.cbReverseLookup.setValue(true);
    options.cbKestServer.setValue(true);
    // answerLater holds each query until answerHeld is called, so the pass waits inside the
    // lookup.
    m_host->reverse.answerLater = true;
    m_host->reverse.onQuery = [](QString&, QString& name, QString&, QString&) {
        name = QStringLiteral("Bob");
        return true;
    };
    auto plugin = std::make_shared<FakeNotificationPlugin>(QStringLiteral("A"));
    m_host->notificationPlugins.Add(QStringLiteral("Fake.Plugin"), plugin);
    // The plug-in is registered and checked in the options list under Fake, so the pass asks it
    // for actions.
    options.lstNotificationPlugins.setChecked(options.lstNotificationPlugins.addItem(QStringLiteral("Fake")), true);
    const QString ringTone = m_env->path(QStringLiteral("ring.wav"));
    QVERIFY(WriteTextFile(ringTone, QStringLiteral("RIFF"), true));
    m_host->devices.Item(0)->SoundFile = ringTone;

    // The line can answer, so Reject leads the actions of a window shown while still ringing.
    const qint32 handle = ring(0, true);
    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("0301234"), QStringLiteral("5551"), 0, handle);
    QVERIFY(m_pipeline->IncomingCall(call));

    // Stored and logged, the settings saved; nothing told or shown yet.
    QCOMPARE(m_host->reverse.heldQueries(), 1);
    QVERIFY(call->DBCallID > 0);
    QCOMPARE(m_host->settingsSaved, 1);
    QVERIFY(m_host->log.contains(QStringLiteral("[%1] Incoming call from: 0301234. Callee: 5551").arg(handle)));
    QVERIFY(m_pushes.isEmpty());
    QVERIFY(m_windows.isEmpty());
    QVERIFY(m_sound->journal.isEmpty());
    // Running queued events shows the automation event is not raised before the lookup returns.
    QTest::qWait(0);
    QVERIFY(m_events.isEmpty());

    if (meanwhile.startsWith(u"answered"))
        call->AnswerCall();
    if (meanwhile.endsWith(u"ended")) {
        call->setIsConnected(false);
        call->SaveCall();
    } else if (meanwhile == u"again") {
        QVERIFY(m_pipeline->IncomingCall(call));
        QCOMPARE(m_host->reverse.heldQueries(), 2);
    } else if (meanwhile == u"ending") {
        setProgramEnding(true);
    }
    // Releases the held answers. The program-ending flag is cleared right after, so it leaves no
    // trace in later tests.
    m_host->reverse.answerHeld();
    setProgramEnding(false);

    QStringList keywords;
    for (const Push& push : std::as_const(m_pushes))
        keywords << push.keyword;
    QCOMPARE(keywords, pushed);
    // Field 4 of the first push is the looked-up name; field 5 says whether the call can still be
    // rejected.
    if (!pushed.isEmpty()) {
        QCOMPARE(m_pushes[0].fields.value(4), QStringLiteral("Bob"));
        QCOMPARE(m_pushes[0].fields.value(5), canReject);
    }
    // An end told late carries the end its row stores (none for a call never answered), so the
    // clients keep the server's times.
    if (pushed.contains(QStringLiteral("disconnect"))) {
        // CallStateEndField minus one gives the list index of the end field.
        const QString end = m_pushes.constLast().fields.value(wire::CallStateEndField - 1);
        QCOMPARE(end, wire::FormatCallDate(dateTimeFromSql(row(call->DBCallID).value("CallEnd")), true));
        QCOMPARE(end.isEmpty(), !call->Answered());
    }
    QCOMPARE(row(call->DBCallID).value("CallerName").toString(), named ? QStringLiteral("Bob") : QString());
    // The ring tone and the plug-in request happen only when the call is still ringing as the
    // answer comes.
    QCOMPARE(!m_sound->journal.isEmpty(), rings);
    QCOMPARE(plugin->askedFor.size(), rings ? 1 : 0);
    QStringList actions;
    for (const QPointer<testing::RecordingNotificationWindow>& window : openWindows())
        actions << window->shown.value(6);
    QCOMPARE(actions, shownActions);
    QTRY_COMPARE(m_events.size(), named ? 1 : 0);
    QVERIFY(m_env->boxes().requests.isEmpty());
}

void IncomingCallTest::outlookLookupKeepsItsContact()
{
    // Outlook is the data source, and contacts for unknown callers would be created even without a
    // name. The probe records any creation and each journal entry.
    MainOptions& options = m_host->opts;
    options.cmbDataConnection.addItem(QStringLiteral("Outlook"));
    options.cmbDataConnection.setCurrentIndex(MainOptions::DataSourceOutlook);
    SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("CreateNewContact"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("CreateIfName"), QStringLiteral("0"));
    testing::OutlookProbe probe(*m_host, QString());
    const auto found = std::make_shared<outlook::ContactItem>(QStringLiteral("Contacts/ann.vcf"), nullptr);
    QStringList asked;
    // The Outlook lookup gets the bare number. It answers with a formatted number, a name, and the
    // contact with its entry ID.
    m_host->outlook.onLookup = [&](const QString& pureNumber, LookupResult& result) {
        asked.append(pureNumber);
        result.number = QStringLiteral("+49 30 123456");
        result.name = QStringLiteral("Ann Lee");
        result.guid = found->EntryID();
        result.contact = found;
        return true;
    };
    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("030123456"), QStringLiteral("5551"));
    QString number = call->CallerID();
    m_pipeline->IncomingCallHandling(number, call->DBCallID, call);

    QCOMPARE(asked, QStringList{"030123456"});
    QCOMPARE(call->OutlookContact, found);
    QVERIFY(probe.asked.isEmpty()); // no second contact for a caller Outlook knows
    QCOMPARE(probe.journals, 1);
    QCOMPARE(row(call->DBCallID).value("CallerGUID").toString(), found->EntryID());
    QCOMPARE(row(call->DBCallID).value("CallerID").toString(), QStringLiteral("+49 30 123456"));
}

void IncomingCallTest::actionText_data()
{
    QTest::addColumn<bool>("canAnswer");
    // What each plug-in offers; "!" fails, "-" is not checked.
    QTest::addColumn<QStringList>("plugins");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QStringList>("holders"); // each holder's actions afterwards, all "old" before

    // The line can answer, so Reject comes first, then each checked plug-in's offer in list order,
    // joined by |.
    QTest::newRow("reject and two plug-ins")
        << true << QStringList{"A|B", "C"} << "Reject|A|B|C" << QStringList{"A|B", "C"};
    QTest::newRow("nothing to offer") << false << QStringList{""} << "" << QStringList{""};
    // The failing plug-in's holder ends up with empty actions rather than keeping old.
    QTest::newRow("a failing plug-in offers nothing")
        << false << QStringList{"A", "!", "C"} << "A|C" << QStringList{"A", "", "C"};
    // The unchecked plug-in is never asked, so its holder keeps old and its offer X never appears.
    QTest::newRow("an unchecked plug-in is not asked")
        << true << QStringList{"-", "C"} << "Reject|C" << QStringList{"old", "C"};
}

void IncomingCallTest::actionText()
{
    QFETCH(bool, canAnswer);
    QFETCH(QStringList, plugins);
    QFETCH(QString, actions);
    QFETCH(QStringList, holders);

    // Plug-in keys are numbered by position: Fake.Plugin0, Fake.Plugin1 and so on.
    ColNotificationPlugins list;
    for (const QString& offer : plugins) {
        const auto holder =
            list.Add(QStringLiteral("Fake.Plugin") + QString::number(list.Count()),
                     std::make_shared<FakeNotificationPlugin>(offer == u"-" ? QStringLiteral("X") : offer));
        holder->CallActions = QStringLiteral("old");
        const int entry = m_host->opts.lstNotificationPlugins.addItem(holder->ComKey);
        // Each holder is listed in the options by its ComKey and checked unless marked "-".
        m_host->opts.lstNotificationPlugins.setChecked(entry, offer != u"-");
    }
    m_host->notificationPlugins = list;

    const qint32 handle = ring(0, canAnswer);
    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("0301234"), QStringLiteral("5551"), 0, handle);
    QVERIFY(m_pipeline->IncomingCall(call));

    const QList<QPointer<testing::RecordingNotificationWindow>> windows = openWindows();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows[0]->shown[6], actions);
    QCOMPARE(m_pipeline->shownActions(*call), actions);
    QStringList kept;
    for (const auto& holder : list.items()) {
        kept.append(holder->CallActions);
        const auto* plugin = static_cast<const FakeNotificationPlugin*>(holder->objPlugin.get());
        // A plug-in whose holder still reads old must never have been asked. Every other one was
        // asked once, with the line handle.
        QCOMPARE(plugin->askedFor, holder->CallActions == u"old" ? QList<qint32>{} : QList<qint32>{handle});
    }
    QCOMPARE(kept, holders);
    QVERIFY(m_env->boxes().requests.isEmpty());
}

// Without a picture a push has 8 fields. A picture adds 9 empty fields, the file extension, and
// the base64 text in lines of 76 characters. abc is 3 bytes, or 4 base64 characters on one line: 8
// + 9 + 1 + 1 = 19. 100 bytes make 136 characters, split into lines of 76 and 60, giving 20
// fields.
void IncomingCallTest::pushedFields_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QByteArray>("picture"); // null: no picture file
    QTest::addColumn<int>("fieldCount");

    QTest::newRow("server off") << false << QByteArray() << 0;
    QTest::newRow("no picture") << true << QByteArray() << 8;
    QTest::newRow("3-byte picture") << true << QByteArray("abc") << 19;
    QTest::newRow("picture over two lines") << true << QByteArray(100, 'x') << 20;
}

void IncomingCallTest::pushedFields()
{
    QFETCH(bool, server);
    QFETCH(QByteArray, picture);
    QFETCH(int, fieldCount);

    m_host->opts.cbKestServer.setValue(server);
    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("0301234"), QStringLiteral("5551"));
    call->CallerName = QStringLiteral("Ann");
    call->CallerExtra = QStringLiteral("ACME");
    if (!picture.isNull()) {
        call->PictureFilename = m_env->path(QStringLiteral("face.jpg"));
        QFile file(call->PictureFilename);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size());
    }

    QVERIFY(m_pipeline->IncomingCall(call));

    if (!server) {
        QVERIFY(m_pushes.isEmpty());
        return;
    }
    QCOMPARE(m_pushes.size(), 1);
    const Push& push = m_pushes[0];
    QCOMPARE(push.keyword, QStringLiteral("incomingcall"));
    QCOMPARE(push.testedNumber, QStringLiteral("5551"));
    QCOMPARE(push.callId, QStringLiteral("7"));
    QVERIFY(push.logMisses);
    QCOMPARE(push.fields.size(), fieldCount);
    // Fields 0 to 6: call number, caller, the callee twice, caller name, a can-reject flag of 0
    // and the extra text.
    QCOMPARE(push.fields.mid(0, 7), (QStringList{"7", "0301234", "5551", "5551", "Ann", "0", "ACME"}));
    // Which of the server's calls it is, in the first of the fields a picture's extension follows.
    QCOMPARE(push.fields[7], clientCallIdentity(*call));
    QVERIFY(!push.fields[7].isEmpty());
    if (picture.isNull())
        return;
    QCOMPARE(push.fields.mid(8, 9), QStringList(9, QString()));
    QCOMPARE(push.fields[17], QStringLiteral("jpg"));
    // Every base64 line but the last must be 76 characters long. mid stops one short of the end so
    // that the last line is left out.
    for (const QString& line : push.fields.mid(18, push.fields.size() - 19))
        QCOMPARE(line.size(), 76);
    QCOMPARE(Base64Class::DecodeToByteArray(push.fields.mid(18).join(QString())), picture);
}

void IncomingCallTest::pluginCallTakesItsPluginsOptions()
{
    // Options stored for plug-in device 1001 cut the leading 0 from incoming numbers and prepend
    // 49, so 0301234 becomes 49301234.
    CDevice options(1001, QStringLiteral("Kest.Server"));
    options.CutIncoming = QStringLiteral("0");
    options.PrependIncoming = QStringLiteral("49");
    QVERIFY(options.Save());
    auto plugin = std::make_shared<FakeConnectionPlugin>();
    // Registered under 1001, the same id the calls below name as their device.
    m_host->connectionPlugins.insert(1001, {QStringLiteral("Kest.Server"), plugin});
    m_host->opts.cbKestServer.setValue(true);

    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("0301234"), QStringLiteral("5551"), 1001);
    QVERIFY(m_pipeline->IncomingCall(call));
    QCOMPARE(call->CallerID(), QStringLiteral("49301234"));
    QCOMPARE(call->CallerExtra, QStringLiteral("Berlin office"));
    QCOMPARE(openWindows().size(), 1);
    // The plug-in lets the call be rejected: Reject is the window's action, and push field 5 reads
    // 1.
    QCOMPARE(openWindows()[0]->shown[6], QStringLiteral("Reject"));
    QCOMPARE(m_pushes.size(), 1);
    QCOMPARE(m_pushes[0].fields[5], QStringLiteral("1"));

    // A plug-in failing mid-pass is reported; the pass counts as done and shows nothing.
    plugin->failCanReject = true;
    // A second call, handle 8, on the same device: the pass returns true although the plug-in
    // fails.
    QVERIFY(m_pipeline->IncomingCall(m_bench->newCall(QStringLiteral("0301234"), QStringLiteral("5551"), 1001, 8)));
    QCOMPARE(m_env->boxes().requests.size(), 1);
    QVERIFY(m_env->boxes().requests[0].text.contains(QStringLiteral("link lost")));
    QCOMPARE(openWindows().size(), 1);
}

void IncomingCallTest::callEndedInsideThePass_data()
{
    QTest::addColumn<bool>("hideOnEnd");
    QTest::newRow("hide on end") << true;
    QTest::newRow("keep windows") << false;
}

void IncomingCallTest::callEndedInsideThePass()
{
    QFETCH(bool, hideOnEnd);
    m_host->opts.cbHideNotificationOnEndOfCall.setValue(hideOnEnd);
    m_host->opts.cbKestServer.setValue(true);

    // The live list holds the call; an idle queued before the pass ends and drops it while the
    // push lets pending events run.
    ColCalls live(m_host->records);
    const qint32 id = 42;
    {
        const std::shared_ptr<CCall> call = live.Item(id);
        call->setCallerID(QStringLiteral("0301234"));
        call->setCalledID(QStringLiteral("5551"));
        call->setIsConnected(true);
    }
    qint32 dbCallID = 0;
    // Queued with no delay, this runs only when something processes events, here the push handler
    // inside the pass.
    QTimer::singleShot(0, [&live, &dbCallID, id, hideOnEnd] {
        const std::shared_ptr<CCall> call = live.Item(id);
        dbCallID = call->DBCallID;
        call->AnswerCall();
        call->setIsConnected(false);
        call->SaveCall();
        if (hideOnEnd)
            call->HideNotification();
        live.Remove(id);
    });
    // Pushing processes pending events, so the queued idle runs in the middle of the pass.
    m_host->server.onPush = [](const QString&, const QStringList&, const QString&, const QString&, bool) {
        QCoreApplication::processEvents();
    };

    // A weak pointer shows whether the call is freed once the list's and the current-call
    // references are gone.
    std::weak_ptr<CCall> watched = live.Item(id);
    QVERIFY(m_pipeline->IncomingCall(live.Item(id)));

    QCOMPARE(live.Count(), 0);
    // Only the current-call reference outlives the pass.
    m_host->currentCall.reset();
    QVERIFY(watched.expired());
    // With hide on end, the idle closed the window; otherwise it stays open.
    QCOMPARE(openWindows().size(), hideOnEnd ? 0 : 1);
    QVERIFY(dbCallID > 0);
    QVERIFY(!row(dbCallID).value("CallEnd").isNull());
    QVERIFY(m_env->boxes().requests.isEmpty());
}

void IncomingCallTest::secondPassReplacesTheWindow()
{
    // The same call twice: the second pass makes a new window and unloads the first, and the call
    // points at the newer one.
    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("0301234"), QStringLiteral("5551"));
    QVERIFY(m_pipeline->IncomingCall(call));
    QVERIFY(m_pipeline->IncomingCall(call));
    QCOMPARE(m_windows.size(), 2);
    QCOMPARE(openWindows().size(), 1);
    QCOMPARE(call->frmNotification.data(), m_windows[1].data());
}

void IncomingCallTest::outlookContact_data()
{
    // -1 leaves that Outlook setting unstored.
    QTest::addColumn<int>("createNew");
    QTest::addColumn<int>("createIfName");
    QTest::addColumn<QString>("reverseName");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QStringList>("created"); // last name, number, display; empty: none

    QTest::newRow("off by default") << -1 << -1 << "" << "0301234" << QStringList{};
    // Creating without a name gives the unknown caller the last name Unknown caller 0301234, then
    // the number.
    QTest::newRow("unknown caller, names not needed")
        << 1 << 0 << "" << "0301234" << QStringList{"Unknown caller 0301234", "0301234", "0"};
    QTest::newRow("unknown caller, a name needed") << 1 << 1 << "" << "0301234" << QStringList{};
    // The reverse lookup's name Bob becomes the last name.
    QTest::newRow("named caller") << 1 << 1 << "Bob" << "0301234" << QStringList{"Bob", "0301234", "0"};
    // With no number and no name, no contact is created.
    QTest::newRow("neither number nor name") << 1 << 0 << "" << "" << QStringList{};
}

void IncomingCallTest::outlookContact()
{
    QFETCH(int, createNew);
    QFETCH(int, createIfName);
    QFETCH(QString, reverseName);
    QFETCH(QString, caller);
    QFETCH(QStringList, created);

    MainOptions& options = m_host->opts;
    options.cmbDataConnection.addItem(QStringLiteral("Outlook"));
    options.cmbDataConnection.setCurrentIndex(MainOptions::DataSourceOutlook);
    options.cbReverseLookup.setValue(true);
    if (createNew >= 0)
        SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("CreateNewContact"), QString::number(createNew));
    if (createIfName >= 0)
        SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("CreateIfName"), QString::number(createIfName));

    testing::OutlookProbe probe(*m_host, reverseName);

    const std::shared_ptr<CCall> call = m_bench->newCall(caller, QStringLiteral("5551"));
    call->OutlookContact = probe.item; // of an earlier pass: replaced
    call->SaveCall();
    QString number = caller;
    m_pipeline->IncomingCallHandling(number, call->DBCallID, call);

    QCOMPARE(probe.asked, created);
    QCOMPARE(probe.journals, 1);
    // OutlookContact ends up null whenever no contact was created.
    QCOMPARE(call->OutlookContact != nullptr, !created.isEmpty());
    // E1 is the entry ID the probe gives a created contact; the row stores the same GUID as the
    // call.
    QCOMPARE(call->CallerGUID, created.isEmpty() ? QString() : QStringLiteral("E1"));
    QCOMPARE(row(call->DBCallID).value("CallerGUID").toString(), call->CallerGUID);
    const bool logged = m_host->log.contains(QStringLiteral("[7] Outlook contact created for ") +
                                             FormatNumberWithName(caller, reverseName));
    QCOMPARE(logged, !created.isEmpty());
}

QTEST_GUILESS_MAIN(IncomingCallTest)
#include "tst_incomingcall.moc"
