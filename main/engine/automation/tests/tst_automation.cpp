/*
 * Runs the automation server end to end. Each test builds a loaded engine on virtual telephone
 * lines whose Automation object serves a private D-Bus, with a generated proxy as client on a
 * second connection to that same bus. Calls go out through the proxy or as hand-built messages and
 * are awaited in the shared thread's event loop. The tests then check replies, signals the proxy
 * receives, main-log lines, message boxes and rows of the Calls table. Helpers map a picture table
 * as the contact source and store calls directly, so picture files can be compared byte for byte;
 * a few tests build KestApplication or MainForm alone.
 */
#include "main/engine/automation/Automation.h"
#include "main/engine/automation/AutomationObjects.h"
#include "main/engine/automation/AutomationServer.h"
#include "main/engine/automation/KestApplication.h"

#include "kestrin_automation_proxy.h"

#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/Settings.h"
#include "common/TextHelpers.h"
#include "common/testsupport/PrivateDBus.h"
#include "common/testsupport/SqliteFiles.h"
#include "main/engine/tests/EngineOnVirtualLines.h"
#include "platform/outlook/testsupport/FakeOutlook.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrin;
using ApplicationProxy = ComDulcamoKestrinApplicationInterface;
using HelperProxy = ComDulcamoKestrinHelperInterface;

namespace {

// Twenty seconds per reply by default; the test with the oversized message passes its own, longer
// bound.
constexpr int replyTimeoutMs = 20000;

// Server and client share the test's thread: a reply is awaited in the event loop.
template <class Call>
Call awaited(Call call, int timeoutMs = replyTimeoutMs)
{
    // qWaitFor spins the event loop, so the server's handler on this same thread can run and send
    // its reply; a blocking wait would never see it finish. On timeout only a warning is printed
    // and the unfinished call is returned, so the caller's own checks of validity or value then
    // fail.
    if (!QTest::qWaitFor([&call] { return call.isFinished(); }, timeoutMs))
        qWarning("no reply in time");
    return call;
}

// A loaded engine whose automation server serves a private bus, and a client on that bus.
struct ServedEngine : testing::EngineOnVirtualLines {
    // A bus of the test's own: its address feeds both connections, so no session bus or other
    // program takes part.
    testing::PrivateDBus bus;
    // Built with an empty name only so the member exists; the constructor replaces it with a named
    // connection to the private bus.
    QDBusConnection serverBus{QString()};
    QDBusConnection clientBus{QString()};
    Automation* automation = nullptr;
    std::unique_ptr<ApplicationProxy> application;

    ServedEngine()
    {
        // The counter gives each fixture distinct connection names, as connectToBus returns the
        // connection already open under a name in use rather than opening a new one; for example,
        // the third fixture uses "server-3" and "client-3".
        static int count = 0;
        ++count;
        serverBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("server-%1").arg(count));
        clientBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("client-%1").arg(count));
        SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
        form = std::make_unique<MainForm>(tapi, QStringList());
        // Automation gets the form and the server connection before Form_Load, so registration
        // happens while the form loads; the registration test reads its outcome in the log right
        // after Form_Load.
        automation = new Automation(*form, serverBus);
        // Calls handed to the outgoing-call handler are written to the journal and accepted;
        // failingHandlerGivesMinusOne swaps in a handler that throws.
        outgoingCalls.onCall = [this](const std::shared_ptr<CCall>& call) {
            journal << "OutgoingCall " + call->CalledID();
            return true;
        };
        form->setOutgoingCallHandler(outgoingCalls);
        form->Form_Load();
        // The proxy is made only after loading, once the server has had its chance to take the
        // service name.
        application = std::make_unique<ApplicationProxy>(AutomationServer::ServiceName,
                                                         AutomationServer::ApplicationPath, clientBus);
    }

    ~ServedEngine()
    {
        // Proxy first, then the form, then both named connections, so neither connection is left
        // open for a later fixture.
        application.reset();
        form.reset();
        QDBusConnection::disconnectFromBus(serverBus.name());
        QDBusConnection::disconnectFromBus(clientBus.name());
    }

    // The server-side object itself, for tests that call it or spy on its signals without going
    // over the bus.
    KestApplication& app() const { return *automation->application(); }

    // A call of the Application object with any arguments, as a client's own script makes it.
    QDBusPendingCall callWith(const QString& member, const QVariantList& arguments)
    {
        // Built by hand rather than through the proxy, so wrong counts, wrong types and oversized
        // values reach the server exactly as given.
        QDBusMessage call = QDBusMessage::createMethodCall(
            AutomationServer::ServiceName, AutomationServer::ApplicationPath, "com.dulcamo.Kestrin.Application", member);
        call.setArguments(arguments);
        // asyncCall returns at once; callers wrap the result in awaited.
        return clientBus.asyncCall(call);
    }
    QStringList logLines() const { return form->mainLog().model()->lines(); }

    // Reads a property through the standard Properties interface; a failed read gives an invalid
    // QVariant, which then shows up as a mismatch in the caller's comparison.
    QVariant property(const QString& name)
    {
        const QDBusMessage get = QDBusMessage::createMethodCall(
            AutomationServer::ServiceName, AutomationServer::ApplicationPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        QDBusPendingReply<QDBusVariant> reply =
            awaited(QDBusPendingReply<QDBusVariant>(clientBus.asyncCall(
                QDBusMessage(get) << QStringLiteral("com.dulcamo.Kestrin.Application") << name)));
        return reply.isValid() ? reply.value().variant() : QVariant();
    }

    QList<QVariantList> calls(const QString& columns)
    {
        QList<QVariantList> rows;
        // Uses the form's own calls connection, so rows the server writes are seen at once.
        QSqlQuery query(form->gCallsConnection().database());
        // columns is spliced into the SQL as given: tests pass fixed lists and expressions such as
        // "CallEnd IS NOT NULL". Ordering by CallID lets tests pair rows with events by position.
        query.exec("SELECT " + columns + " FROM Calls ORDER BY CallID");
        while (query.next()) {
            QVariantList row;
            // Every column is copied, so a row compares against a QVariantList of the same length.
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            rows << row;
        }
        return rows;
    }
};

// The explicit length 16 keeps the bytes after the embedded zero, which the constructor without a
// size would drop; a file cut off at that zero would not compare equal.
const QByteArray pictureBytes("\x89PNG\r\n\x1a\n\0picture", 16);

// Contacts k1 (pictureBytes) and k2 ("other") in a table of pictures, the contact source.
void mapPictureTable(ServedEngine& engine, const QString& table = "People", const QString& primKey = "ContactGUID")
{
    const QString contacts = engine.env.path("contacts.db");
    // The table is always People with column ContactGUID; only the settings take the table and
    // primKey arguments, so a mismatch there makes the lookup find nothing, which contactPicture's
    // failing rows rely on.
    testing::executeSql(contacts, "CREATE TABLE People (ContactGUID TEXT, Picture BLOB)");
    testing::executeSql(contacts, "INSERT INTO People VALUES (?, ?)", {QStringLiteral("k1"), pictureBytes});
    testing::executeSql(contacts, "INSERT INTO People VALUES (?, ?)", {QStringLiteral("k2"), QByteArray("other")});
    // The data source of the connect string is the SQLite file created above.
    SaveUserSetting("Data", "ConnectString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    SaveUserSetting("Data", "DBTable", table);
    SaveUserSetting("Data", "PrimKey", primKey);
    SaveUserSetting("Data", "Picture", "Picture");
    // Switching the options to the database source makes contact pictures come from this table.
    engine.form->options().cmbDataConnection.setCurrentIndex(MainOptions::DataSourceDatabase);
}

// The row id of a new stored call of the contact with this key.
qint32 storedCall(MainForm& form, const QString& contactKey)
{
    // SaveCall fills DBCallID; caller-ID and contact key are set first so the stored row carries
    // both.
    CCall stored(form.callRecords());
    stored.setCallerID("0301234");
    stored.CallerGUID = contactKey;
    stored.SaveCall();
    return stored.DBCallID;
}

QByteArray contentOf(const QString& path)
{
    // A missing or unreadable file gives empty bytes, so the byte comparison fails instead of the
    // test stopping.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest runs each private slot as a test after initTestCase; a _data slot supplies rows for the
// slot of the same name, which then runs once per row.
class AutomationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void roundTrips();
    void startCallAnnouncesFirstAndLogsNothing();
    void callEventsWaitForTheEventLoop();
    void historyOffGivesRowZero();
    void recordOfAStoredCall();
    void contactPicture_data();
    void contactPicture();
    void vntUniversalAnswersBeforeItsBox();
    void reportedCalls();
    void failingHandlerGivesMinusOne();
    void wrongArgumentsStoreNothing_data();
    void wrongArgumentsStoreNothing();
    void foreignUserIsRefused();
    void goneSenderAdmittedOnlyOnAnOwnerOnlyBus_data();
    void goneSenderAdmittedOnlyOnAnOwnerOnlyBus();
    void senderIsLearnedWhenItAppears();
    void startCallRefusesOverlongNumbers_data();
    void startCallRefusesOverlongNumbers();
    void oversizedArgumentIsRefused_data();
    void oversizedArgumentIsRefused();
    void callLargerThanTheLibrarysReadBoundLeavesTheBusServing();
    void oneReplacedPictureFilePerCall();
    void mailClientContactPicture();
    void eventsWithoutConnection();
    void registration();
    void exitReachesClients();
};

void AutomationTest::initTestCase()
{
    // If no private bus can be started, QSKIP in initTestCase skips every test with the reason
    // instead of letting each fixture fail on its connections.
    const testing::PrivateDBus probe;
    if (!probe.isRunning())
        QSKIP(qPrintable(probe.errorString()));
}

void AutomationTest::roundTrips()
{
    ServedEngine engine;
    // registered is true only when the service name was taken on the private bus during loading.
    QVERIFY(engine.automation->server() && engine.automation->server()->registered());

    // The helper object hands out the Application object's path, which must equal the path the
    // proxy was built on.
    HelperProxy helper(AutomationServer::ServiceName, AutomationServer::HelperPath, engine.clientBus);
    const QDBusPendingReply<QDBusObjectPath> path = awaited(helper.GetApplication());
    QVERIFY2(path.isValid(), qPrintable(path.error().message()));
    QCOMPARE(path.value().path(), AutomationServer::ApplicationPath);

    const QVariant apiVersion = engine.property("APIVersion");
    // The property must cross the bus as a 16-bit integer, matching the qint16 ApiVersion.
    QCOMPARE(apiVersion.typeId(), QMetaType::Short);
    QCOMPARE(apiVersion.toInt(), 2);
    QCOMPARE(engine.property("Version").toString(), AppVersionText());

    const QDBusPendingReply<bool> connected = awaited(engine.application->Connect("MyScript"));
    QVERIFY2(connected.isValid(), qPrintable(connected.error().message()));
    QVERIFY(connected.value());
    // Connect logs one line ending with the application name in parentheses.
    QVERIFY(engine.logLines().last().endsWith(": API connection established (MyScript)"));

    // evtLog arrives as a bus signal that may be delivered after the reply to Log, hence the
    // polling QTRY_COMPARE.
    QSignalSpy logged(engine.application.get(), &ApplicationProxy::evtLog);
    const QDBusPendingReply<> log = awaited(engine.application->Log("x"));
    QVERIFY(log.isValid());
    QTRY_COMPARE(logged.size(), 1);
    // The event carries the whole main-log line, including what precedes ": x", not only the text
    // sent.
    QCOMPARE(logged.at(0).at(0).toString(), engine.logLines().last());
    QVERIFY(engine.logLines().last().endsWith(": x"));
}

void AutomationTest::startCallAnnouncesFirstAndLogsNothing()
{
    ServedEngine engine;
    QSignalSpy logged(engine.application.get(), &ApplicationProxy::evtLog);
    const QStringList before = engine.logLines();

    const QDBusPendingReply<bool> started = awaited(engine.application->StartCall("030"));
    QVERIFY2(started.isValid(), qPrintable(started.error().message()));
    // Monitoring is stopped: the main window's StartCall refuses, after the announcement.
    QVERIFY(!started.value());
    QTRY_VERIFY(!logged.isEmpty());
    // The announcement reaches clients as an evtLog event but is never written to the main log, as
    // the loop below checks.
    QCOMPARE(logged.at(0).at(0).toString(), QStringLiteral("API StartCall: NumberToDial: 030"));
    for (const QString& line : engine.logLines())
        QVERIFY(!line.contains("API StartCall"));
    // The log may have gained other lines, but none were removed.
    QVERIFY(engine.logLines().size() >= before.size());
}

void AutomationTest::callEventsWaitForTheEventLoop()
{
    ServedEngine engine;
    QSignalSpy raised(&engine.app(), &KestApplication::evtIncomingCall);
    QSignalSpy received(engine.application.get(), &ApplicationProxy::evtIncomingCall);

    // Called directly on the server object in the test's thread, not over the bus; evtIncomingCall
    // must not be emitted during the call itself.
    QCOMPARE(engine.app().ShowIncomingCall("Script", "0301234", "Ann", "5551", "Office"), 0);
    engine.form->pluginCallEvents().handleIncomingCall("Other", 7, "0407777", "Bob", {}, {}, "5552", {});
    // Neither call has raised its event yet: both wait for the event loop.
    QCOMPARE(raised.size(), 0);

    // Two rows, one for the script's call and one for the plugin's call.
    const QList<QVariantList> rows = engine.calls("CallID");
    QCOMPARE(rows.size(), 2);
    // Waiting here runs the event loop, which raises both events; they reach the client in row
    // order, each carrying its row's CallID.
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(raised.size(), 2);
    QCOMPARE(received.at(0).at(0).toInt(), rows.at(0).at(0).toInt());
    QCOMPARE(received.at(1).at(0).toInt(), rows.at(1).at(0).toInt());
}

void AutomationTest::historyOffGivesRowZero()
{
    ServedEngine engine;
    // With call history off no row is written, so the event reports CallID 0.
    engine.form->options().cbAddToCallHist.setValue(false);
    QSignalSpy received(engine.application.get(), &ApplicationProxy::evtIncomingCall);

    QCOMPARE(awaited(engine.application->ShowIncomingCall("Script", "0301234", "Ann", "5551", "Office")).value(), 0);
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toInt(), 0);

    // Row 0 yields the initial values: a default PluginCall as automationRecord turns it into a
    // map of 19 entries.
    const QDBusPendingReply<QVariantMap> record = awaited(engine.application->GetCallByID(0));
    QVERIFY2(record.isValid(), qPrintable(record.error().message()));
    QCOMPARE(record.value(), automationRecord(sdk::PluginCall{}));
    QCOMPARE(record.value().size(), 19);
}

void AutomationTest::recordOfAStoredCall()
{
    ServedEngine engine;
    QCOMPARE(awaited(engine.application->ShowIncomingCall("Script", "0301234", "Ann", "5551", "Office")).value(), 0);
    // The last row by CallID is the one ShowIncomingCall just wrote.
    const qint32 row = engine.calls("CallID").last().at(0).toInt();

    const QVariantMap record = awaited(engine.application->GetCallByID(row)).value();
    QCOMPARE(record.size(), 19);
    QCOMPARE(record.value("CallerID").toString(), QStringLiteral("0301234"));
    QCOMPARE(record.value("CallerName").toString(), QStringLiteral("Ann"));
    QCOMPARE(record.value("DBCallID").toInt(), row);
    // Types matter to clients: the id crosses as a 32-bit int and Outgoing as a boolean.
    QCOMPARE(record.value("DBCallID").typeId(), QMetaType::Int);
    QCOMPARE(record.value("Outgoing").typeId(), QMetaType::Bool);
    // CallStart is text in the format given here, and CallEnd stays empty while the call has not
    // ended.
    QVERIFY(QDateTime::fromString(record.value("CallStart").toString(), "yyyy-MM-ddTHH:mm:ss").isValid());
    QCOMPARE(record.value("CallEnd").toString(), QString());

    // An unknown row gives the initial values, not an error.
    QCOMPARE(awaited(engine.application->GetCallByID(99999)).value(), automationRecord(sdk::PluginCall{}));
}

void AutomationTest::contactPicture_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("primKey");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("pictureWanted");

    QTest::newRow("stored key") << "People" << "ContactGUID" << "k1" << true;
    // A key holding quotes must not widen the lookup: no contact matches, so no file is given.
    QTest::newRow("key with quotes") << "People" << "ContactGUID" << "x' OR '1'='1" << false;
    // The settings name a key column the table does not have.
    QTest::newRow("key column unmapped") << "People" << "Nope" << "k1" << false;
    // A table name carrying a second statement matches no table in the schema, so nothing is read;
    // mapPictureTable still creates People.
    QTest::newRow("table not in schema") << "People; DROP TABLE People" << "ContactGUID" << "k1" << false;
}

void AutomationTest::contactPicture()
{
    QFETCH(QString, table);
    QFETCH(QString, primKey);
    QFETCH(QString, key);
    QFETCH(bool, pictureWanted);

    ServedEngine engine;
    mapPictureTable(engine, table, primKey);
    const qint32 row = storedCall(*engine.form, key);
    // A row id above zero shows the call was stored.
    QVERIFY(row > 0);

    const QDBusPendingReply<QVariantMap> reply = awaited(engine.application->GetCallByID(row));
    QVERIFY2(reply.isValid(), qPrintable(reply.error().message()));
    const QVariantMap record = reply.value();
    // The key comes back unchanged, whatever its content.
    QCOMPARE(record.value("CallerGUID").toString(), key);
    const QString file = record.value("PictureFilename").toString();
    if (!pictureWanted) {
        QCOMPARE(file, QString());
        return;
    }
    // A wanted picture is a .tmp file in the run's temporary folder holding the table's exact
    // bytes.
    QVERIFY(file.startsWith(GetTempFolder()));
    QVERIFY(file.endsWith(".tmp"));
    QCOMPARE(contentOf(file), pictureBytes);
}

namespace {

// A box the user leaves open until the client holds its answer; records whether it came.
class BoxWaitingForReply : public MessageBoxBackend {
public:
    explicit BoxWaitingForReply(const QDBusPendingCall& reply)
        : m_reply(reply)
    {
    }
    // Stays inside show, as a modal box would, while spinning the event loop for up to 30 seconds;
    // replied records whether the client's reply finished meanwhile.
    MessageBoxAnswer show(const MessageBoxRequest& request) override
    {
        texts << request.text;
        replied = QTest::qWaitFor([this] { return m_reply.isFinished(); }, 30000);
        return {vbOK, false};
    }

    QStringList texts;
    bool replied = false;

private:
    QDBusPendingCall m_reply;
};

} // namespace

void AutomationTest::vntUniversalAnswersBeforeItsBox()
{
    ServedEngine engine;
    // The call is sent before the box backend is installed; the server handles it only once
    // awaited spins the event loop.
    const QDBusPendingReply<QDBusVariant> pending = engine.application->vntUniversal("abc", {});
    const auto box = std::make_shared<BoxWaitingForReply>(pending);
    setMessageBoxBackend(box);

    // The reply, an empty string, must finish while the box is being shown; box->replied proves it
    // did so within show.
    const QDBusPendingReply<QDBusVariant> reply = awaited(pending);
    QVERIFY2(reply.isValid(), qPrintable(reply.error().message()));
    QCOMPARE(reply.value().variant(), QVariant(QString()));
    // The box text names the key in parentheses.
    QTRY_COMPARE(box->texts, QStringList{"(abc): Not implemented"});
    QVERIFY(box->replied);
}

void AutomationTest::reportedCalls()
{
    ServedEngine engine;
    QSignalSpy answered(engine.application.get(), &ApplicationProxy::evtCallAnswered);
    for (int line : {0, 1}) {
        engine.form->colDevices().Item(line)->bOwner = true;
        engine.form->options().lstTapiDevices.setChecked(line, true);
    }
    engine.form->btnStartStop_Click();
    telephony::VirtualPhoneControl::Offer offer;
    offer.caller = "0407777";
    const qint32 handle = engine.control.ring(0, offer);
    // The ring is handled in the event loop, so the call's arrival is polled for.
    QTRY_VERIFY(engine.form->colCalls().ItemExact(handle));
    QVERIFY(engine.form->colCalls().ItemExact(handle)->IsConnected());
    // The number of calls before the script's own, compared against after each script step.
    const int lineCalls = engine.form->colCalls().Count();

    QCOMPARE(awaited(engine.application->ShowIncomingCall("Script", "0301234", "Ann", "5551", "Office")).value(), 0);
    // SetCallAnswered answers false, yet the row is marked answered and evtCallAnswered goes out.
    const QDBusPendingReply<bool> answer = awaited(engine.application->SetCallAnswered(0));
    QVERIFY2(answer.isValid(), qPrintable(answer.error().message()));
    QVERIFY(!answer.value());
    QTRY_COMPARE(answered.size(), 1);
    // A second script call under the same live id 0 ends the first: the rows below show the first
    // answered and ended, the second neither.
    QCOMPARE(awaited(engine.application->ShowIncomingCall("Script", "0309999", "Eve", "5551", "Office")).value(), 0);

    QList<QVariantList> rows = engine.calls("CallerID, Answered, CallEnd IS NOT NULL");
    // The line call's row is dropped so only the script's two rows are compared.
    rows.removeIf([](const QVariantList& row) { return row.at(0).toString() == "0407777"; });
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0), (QVariantList{"0301234", 1, 1}));
    QCOMPARE(rows.at(1), (QVariantList{"0309999", 0, 0}));

    // Ending live id 0 leaves the line call untouched: still connected in colCalls, and its row
    // has no end.
    QVERIFY(!awaited(engine.application->SetCallDisconnected(0)).value());
    QCOMPARE(engine.form->colCalls().Count(), lineCalls + 1);
    QVERIFY(engine.form->colCalls().ItemExact(handle)->IsConnected());
    const QVariantList lineCall = engine.calls("CallerID, CallEnd IS NOT NULL").constFirst();
    QCOMPARE(lineCall, (QVariantList{"0407777", 0}));

    // An event's row id names no live call: nothing is created.
    const int rowId = engine.calls("CallID").last().at(0).toInt();
    // The row id names no live call, so the count of calls stays as it was.
    QVERIFY(!awaited(engine.application->SetCallAnswered(rowId)).value());
    QCOMPARE(engine.form->colCalls().Count(), lineCalls + 1);
}

void AutomationTest::failingHandlerGivesMinusOne()
{
    ServedEngine engine;
    // The handler throws instead of returning: the server shows the Error's text in one box and
    // answers -1, not a bus error.
    engine.outgoingCalls.onCall = [](const std::shared_ptr<CCall>&) -> bool {
        throw Error(5, "the pipeline broke");
    };
    const QDBusPendingReply<int> reply = awaited(engine.application->ShowOutgoingCall("Script", "5551", "Me", "030", "Ann"));
    QVERIFY2(reply.isValid(), qPrintable(reply.error().message()));
    QCOMPARE(reply.value(), -1);
    QCOMPARE(engine.env.boxes().texts().size(), 1);
    QVERIFY(engine.env.boxes().texts().at(0).contains("the pipeline broke"));
}

void AutomationTest::wrongArgumentsStoreNothing_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariantList>("arguments");
    // Two of five arguments: the signature matches no method, so the call never reaches the
    // engine.
    QTest::newRow("too few") << "ShowIncomingCall" << QVariantList{"Script", "0301234"};
    // A number where text is expected.
    QTest::newRow("wrong type") << "ShowIncomingCall" << QVariantList{"Script", 301234, "Ann", "5551", "Office"};
    // Text where an int id is expected.
    QTest::newRow("id as text") << "SetCallAnswered" << QVariantList{"0"};
}

void AutomationTest::wrongArgumentsStoreNothing()
{
    QFETCH(QString, member);
    QFETCH(QVariantList, arguments);
    ServedEngine engine;
    const QDBusPendingCall reply = awaited(engine.callWith(member, arguments));
    // Either refusal counts, as an unmatched signature may be reported as an unknown method or as
    // invalid arguments.
    QVERIFY(reply.isError());
    QVERIFY2(reply.error().type() == QDBusError::UnknownMethod || reply.error().type() == QDBusError::InvalidArgs,
             qPrintable(reply.error().name()));
    // Refused calls store no row.
    QCOMPARE(engine.calls("CallID").size(), 0);
}

void AutomationTest::foreignUserIsRefused()
{
    ServedEngine engine;
    QStringList asked;
    // Every sender is reported as user 4242; each call below is then refused with AccessDenied.
    engine.automation->server()->callerCheck().setUidLookup([&asked](const QString& sender) {
        asked << sender;
        return std::optional<uint>(4242);
    });
    const QStringList linesBefore = engine.logLines();

    const QDBusPendingReply<int> shown = awaited(engine.application->ShowIncomingCall("Script", "0301234", "Ann", "5551", "Office"));
    QCOMPARE(shown.error().type(), QDBusError::AccessDenied);
    const QDBusPendingReply<> logged = awaited(engine.application->Log("intruder"));
    QCOMPARE(logged.error().type(), QDBusError::AccessDenied);
    const QDBusPendingReply<bool> connected = awaited(engine.application->Connect("Intruder"));
    QCOMPARE(connected.error().type(), QDBusError::AccessDenied);

    QCOMPARE(engine.calls("CallID").size(), 0);
    // Log and Connect would each add a line if served; refused, they leave the log unchanged.
    QCOMPARE(engine.logLines(), linesBefore);
    // Three calls, one lookup, about the client's unique name: the answer is kept per sender.
    QCOMPARE(asked, QStringList{engine.clientBus.baseService()});
}

void AutomationTest::goneSenderAdmittedOnlyOnAnOwnerOnlyBus_data()
{
    QTest::addColumn<QString>("address"); // %1: a folder of the test's own
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("admitted");
    // Only a socket path in a folder of mode 0700, on a bus whose addresses are all such paths,
    // admits a sender whose user cannot be looked up; each later row widens access in one way: a
    // folder others may enter (0711), a TCP address beside the socket, an abstract socket.
    QTest::newRow("socket in a folder only the user enters") << "unix:path=%1/bus,guid=0123" << 0700 << true;
    QTest::newRow("socket in a folder others may enter") << "unix:path=%1/bus" << 0711 << false;
    QTest::newRow("one of two addresses over TCP") << "unix:path=%1/bus;tcp:host=127.0.0.1,port=1" << 0700 << false;
    QTest::newRow("abstract socket") << "unix:abstract=%1/bus" << 0700 << false;
}

// A one-way call from a client that has exited before its user could be asked.
void AutomationTest::goneSenderAdmittedOnlyOnAnOwnerOnlyBus()
{
    QFETCH(QString, address);
    QFETCH(int, folderMode);
    QFETCH(bool, admitted);
    ServedEngine engine;
    const QString folder = engine.env.path("bus");
    QVERIFY(QDir().mkpath(folder));
    // The folder's mode is what separates the first two rows.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    CallerCheck& check = engine.automation->server()->callerCheck();
    check.setBusAddress(address.arg(folder));
    // The lookup finds no user, as for a sender that has already gone.
    check.setUidLookup([](const QString&) { return std::optional<uint>(); });

    const QDBusPendingReply<> logged = awaited(engine.application->Log("ds-1"));

    QCOMPARE(logged.isError(), !admitted);
    // Admitted, the text is logged; refused, one line names the refused call instead.
    QCOMPARE(engine.logLines().filter(QRegularExpression(": ds-1$")).size(), admitted ? 1 : 0);
    QCOMPARE(engine.logLines().filter(": Automation call Log refused: ").size(), admitted ? 0 : 1);
}

void AutomationTest::senderIsLearnedWhenItAppears()
{
    bool present = true;
    QStringList asked;
    ServedEngine engine;
    CallerCheck& check = engine.automation->server()->callerCheck();
    // A TCP address never admits a sender of unknown user, so the call below can only succeed on a
    // user learned earlier.
    check.setBusAddress("tcp:host=127.0.0.1,port=1");
    check.setUidLookup([&](const QString& sender) {
        asked << sender;
        return present ? std::optional<uint>(::getuid()) : std::nullopt;
    });
    {
        QDBusConnection late = QDBusConnection::connectToBus(engine.bus.address(), "late");
        // Connecting alone makes the server look up the new sender; the test waits until it has.
        QTRY_VERIFY(asked.contains(late.baseService()));
        // From now on the bus could not tell any more.
        present = false;
        ApplicationProxy application(AutomationServer::ServiceName, AutomationServer::ApplicationPath, late);
        // The call is served on the user learned at connect time, with no second lookup.
        QVERIFY(!awaited(application.Log("late")).isError());
        QCOMPARE(asked.count(late.baseService()), 1);
        QCOMPARE(engine.logLines().filter(QRegularExpression(": late$")).size(), 1);
    }
    QDBusConnection::disconnectFromBus("late");
    check.setUidLookup({});
}

void AutomationTest::startCallRefusesOverlongNumbers_data()
{
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("dialled");
    // 255 equals MaxNumberToDialChars and is still dialled; one more is refused.
    QTest::newRow("255 digits") << 255 << true;
    QTest::newRow("256 digits") << 256 << false;
}

void AutomationTest::startCallRefusesOverlongNumbers()
{
    QFETCH(int, digits);
    QFETCH(bool, dialled);
    ServedEngine engine;
    // A line is opened so a number within bounds reaches TapiLineDial.
    QCOMPARE(engine.tapi.TapiLineOpen(0, 4, 6, 27, 0), 0);
    engine.form->options().cmbOutgoingDevice.setCurrentIndex(0);
    // Clearing the journal leaves only this test's dials to count.
    engine.control.clearJournal();

    QCOMPARE(awaited(engine.application->StartCall(QString(digits, u'1'))).value(), dialled);

    const QList<telephony::JournalEntry> journal = engine.control.journal();
    const auto dials = std::count_if(journal.cbegin(), journal.cend(),
                                     [](const telephony::JournalEntry& entry) { return entry.routine == "TapiLineDial"; });
    QCOMPARE(dials, dialled ? 1 : 0);
    // The refusal line names the length and the bound.
    QCOMPARE(engine.logLines().filter(": API StartCall refused: the number has 256 characters, more than 255").size(),
             dialled ? 0 : 1);
}

void AutomationTest::oversizedArgumentIsRefused_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("refused"); // the argument the error names; empty: the call works
    QTest::addColumn<int>("rows");
    const qsizetype bound = AutomationObject::MaxArgumentSize;
    const QString atBound(bound, u'x');
    const QString overBound(bound + 1, u'x');
    // Wraps a list as a single variant, the one Params argument of vntUniversal.
    const auto params = [](const QVariantList& values) { return QVariant::fromValue(values); };
    // Five texts for ShowIncomingCall or ShowOutgoingCall with one replaced: five(2, overBound)
    // puts the oversized text in CallerName.
    const auto five = [](int at, const QString& text) {
        QVariantList texts{"Script", "0301234", "Ann", "5551", "Office"};
        texts[at] = text;
        return texts;
    };

    // An empty refused means the call is served; Log stores no call, hence 0 rows.
    QTest::newRow("Log: Text at the bound") << "Log" << QVariantList{atBound} << "" << 0;
    QTest::newRow("Log: Text over it") << "Log" << QVariantList{overBound} << "Text" << 0;
    QTest::newRow("Connect: AppName over") << "Connect" << QVariantList{overBound} << "AppName" << 0;
    QTest::newRow("StartCall: NumberToDial over") << "StartCall" << QVariantList{overBound} << "NumberToDial" << 0;
    QTest::newRow("vntUniversal: sKey over") << "vntUniversal" << QVariantList{overBound, params({})} << "sKey" << 0;
    QTest::newRow("vntUniversal: Params at the bound")
        << "vntUniversal" << QVariantList{"abc", params({atBound})} << "" << 0;
    // Params counts as a whole: bound + 1 small integers exceed the bound though no value does
    // alone.
    QTest::newRow("vntUniversal: Params over, in small values")
        << "vntUniversal" << QVariantList{"abc", params(QVariantList(bound + 1, 7))} << "Params" << 0;
    // Nested inside a map, an oversized text still counts against Params.
    QTest::newRow("vntUniversal: Params over, in a map")
        << "vntUniversal" << QVariantList{"abc", params({QVariantMap{{"k", overBound}}})} << "Params" << 0;
    // At the bound the call is served and stores its one row.
    QTest::newRow("ShowIncomingCall: CallerName at the bound") << "ShowIncomingCall" << five(2, atBound) << "" << 1;
    QTest::newRow("ShowIncomingCall: CallerName over") << "ShowIncomingCall" << five(2, overBound) << "CallerName" << 0;
    QTest::newRow("ShowIncomingCall: DeviceName over") << "ShowIncomingCall" << five(0, overBound) << "DeviceName" << 0;
    QTest::newRow("ShowOutgoingCall: CalledName over") << "ShowOutgoingCall" << five(4, overBound) << "CalledName" << 0;
}

// A text argument, or Params as a whole, larger than the bound is refused before the call does
// anything: an error naming it and one log line, no row, no box; the next call is served.
void AutomationTest::oversizedArgumentIsRefused()
{
    QFETCH(QString, member);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, refused);
    QFETCH(int, rows);
    ServedEngine engine;

    // Sent by hand, so the arguments arrive exactly as the row gives them.
    const QDBusPendingCall reply = awaited(engine.callWith(member, arguments));

    const QString bound = QString::number(AutomationObject::MaxArgumentSize);
    if (refused.isEmpty()) {
        QVERIFY2(!reply.isError(), qPrintable(reply.error().message()));
    } else {
        QCOMPARE(reply.error().type(), QDBusError::InvalidArgs);
        // The error text names the argument and the bound.
        QCOMPARE(reply.error().message(), refused + " holds more than " + bound + " characters");
        QCOMPARE(engine.logLines()
                     .filter(": Automation call " + member + " refused: its argument " + refused + " holds more than "
                             + bound + " characters")
                     .size(),
                 1);
        // A refusal shows no box.
        QCOMPARE(engine.env.boxes().texts(), QStringList());
    }
    QCOMPARE(engine.calls("CallID").size(), rows);
    // The server keeps serving: a following Log is answered and logged.
    QVERIFY(!awaited(engine.application->Log("next")).isError());
    QCOMPARE(engine.logLines().filter(QRegularExpression(": next$")).size(), 1);
}

// A message larger than the bus library holds unhandled by default (63 MiB) is refused, and the
// next caller is served.
void AutomationTest::callLargerThanTheLibrarysReadBoundLeavesTheBusServing()
{
    ServedEngine engine;
    // Bytes, which the bus copies as they are, where it checks texts character by character;
    // 63.5 MiB, as an array may hold at most 64 MiB.
    const QVariantList params{QByteArray(127 * 512 * 1024, 'x')};
    // Moving that much takes a sanitized build on a busy machine long.
    constexpr int largeReplyTimeoutMs = 120000;
    // The proxy's own call timeout is raised too, or its reply would fail before awaited stopped
    // waiting.
    engine.application->setTimeout(largeReplyTimeoutMs);
    const QDBusPendingReply<QDBusVariant> universal =
        awaited(engine.application->vntUniversal("abc", params), largeReplyTimeoutMs);
    // The oversized call is answered as invalid arguments.
    QCOMPARE(universal.error().type(), QDBusError::InvalidArgs);
    const QDBusPendingReply<> logged = awaited(engine.application->Log("next"), largeReplyTimeoutMs);
    QVERIFY2(!logged.isError(), qPrintable(logged.error().message()));
    // The refusal showed no box.
    QCOMPARE(engine.env.boxes().texts(), QStringList());
}

// GetCallByID writes one picture file per call, replaced when asked again and removed once
// the call has ended; of calls that were not live, the latest keep their files.
void AutomationTest::oneReplacedPictureFilePerCall()
{
    ServedEngine engine;
    // Picture files of calls are named "call-" plus more, in the temporary folder.
    const auto pictureFiles = [] {
        return QDir(GetTempFolder()).entryList({"call-*"}, QDir::Files);
    };
    QCOMPARE(awaited(engine.application->ShowIncomingCall("Script", "0301234", "Ann", "5551", "Office")).value(), 0);
    // The picture table is mapped after the call is shown; the live call then gets key k1 and is
    // saved again.
    mapPictureTable(engine);
    // The script's call is the last in colCalls.
    const std::shared_ptr<CCall> live = engine.form->colCalls().calls().constLast();
    live->CallerGUID = "k1";
    live->SaveCall();
    const qint32 stored = storedCall(*engine.form, "k2");

    const QString first = awaited(engine.application->GetCallByID(live->DBCallID)).value().value("PictureFilename").toString();
    const QString again = awaited(engine.application->GetCallByID(live->DBCallID)).value().value("PictureFilename").toString();
    // Asking again returns the same name: the file is replaced, not added.
    QCOMPARE(again, first);
    QCOMPARE(contentOf(again), pictureBytes);
    const QString old = awaited(engine.application->GetCallByID(stored)).value().value("PictureFilename").toString();
    QCOMPARE(contentOf(old), QByteArray("other"));
    // Two calls asked for, two files.
    QCOMPARE(pictureFiles().size(), 2);

    // The call ends: its file goes with the event, before any further request.
    QVERIFY(!awaited(engine.application->SetCallDisconnected(0)).value());
    // Polled, as removal runs with the event, which may come after the reply.
    QTRY_VERIFY(!QFile::exists(first));
    QCOMPARE(pictureFiles(), QStringList{QFileInfo(old).fileName()});
    // The stored call's file survives and is given again.
    QCOMPARE(awaited(engine.application->GetCallByID(stored)).value().value("PictureFilename").toString(), old);

    // Of the calls asked for after their end, the latest keep their files.
    QStringList latest{old};
    // MaxStoredCallFiles more stored calls each get a file, one more than the limit counting old,
    // so old is the one removed.
    for (qsizetype i = 0; i < CallPictureFiles::MaxStoredCallFiles; ++i) {
        const qint32 row = storedCall(*engine.form, "k2");
        latest.append(awaited(engine.application->GetCallByID(row)).value().value("PictureFilename").toString());
    }
    QVERIFY(!QFile::exists(latest.takeFirst()));
    for (const QString& file : std::as_const(latest))
        QCOMPARE(contentOf(file), QByteArray("other"));
    // Exactly MaxStoredCallFiles files remain.
    QCOMPARE(pictureFiles().size(), CallPictureFiles::MaxStoredCallFiles);
}

void AutomationTest::mailClientContactPicture()
{
    // Installed before the engine starts, so the program reaches the fake mail client at its
    // start.
    outlook::testing::FakeOutlook mailClient;
    mailClient.install();
    ServedEngine engine;
    // Ann Lee with home number 0301234, the caller-ID storedCall sets; the attachment holds the
    // bytes "jpeg".
    const auto contact = mailClient.addContact("Contacts", "Ann", "Lee", {}, {{outlook::PhoneField::Home, "0301234"}});
    mailClient.addAttachment(*contact, "ContactPicture.jpg", "jpeg");
    contact->setHasPicture(true);
    // Listed as a source: the program reached the mail client at its start.
    engine.form->options().cmbDataConnection.setCurrentIndex(MainOptions::DataSourceOutlook);
    // The call's key is the contact's entry id.
    const qint32 call = storedCall(*engine.form, contact->EntryID());

    QVariantMap record = awaited(engine.application->GetCallByID(call)).value();
    QCOMPARE(contentOf(record.value("PictureFilename").toString()), QByteArray("jpeg"));

    // The id the call keeps names another person now: that one's picture is not the caller's.
    contact->setLastName("Other");
    // With name and number changed, the contact no longer matches caller 0301234, so no picture
    // file is given.
    contact->setPhone(outlook::PhoneField::Home, "040 999");
    record = awaited(engine.application->GetCallByID(storedCall(*engine.form, contact->EntryID()))).value();
    QCOMPARE(record.value("PictureFilename").toString(), QString());
}

void AutomationTest::eventsWithoutConnection()
{
    // No MainForm and no Connect, so the connected flag stays clear.
    testing::TestEnvironment env;
    KestApplication app;
    QSignalSpy logs(&app, &KestApplication::evtLog);
    QSignalSpy calls(&app, &KestApplication::evtIncomingCall);
    QSignalSpy exits(&app, &KestApplication::evtExit);

    // A report would log a line, which would come back here.
    app.FireLog("a line");
    QCOMPARE(logs.size(), 0);
    QCOMPARE(env.boxes().texts(), QStringList());

    app.FireIncomingCall(12);
    QCOMPARE(calls.size(), 0);
    // A call event is reported in a box instead of being emitted.
    QCOMPARE(env.boxes().texts(), QStringList{"API not connected\r\n"});

    app.FireExit();
    // FireExit does not depend on the flag.
    QCOMPARE(exits.size(), 1);
    // Connect throws while no main window is registered.
    QVERIFY_THROWS_EXCEPTION(Error, app.Connect("MyScript"));
    // While the flag is clear, GetCallByID gives nothing.
    QCOMPARE(app.GetCallByID(1), std::nullopt);
}

void AutomationTest::registration()
{
    testing::TestEnvironment env;
    testing::PrivateDBus bus;
    QDBusConnection other = QDBusConnection::connectToBus(bus.address(), "owner");
    // Another connection owns the service name first.
    QVERIFY(other.registerService(AutomationServer::ServiceName));

    telephony::VirtualTapiProvider tapi;
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
    {
        MainForm form(tapi, {});
        QDBusConnection server = QDBusConnection::connectToBus(bus.address(), "taken");
        // This Automation's connection cannot take the name already owned; loading still
        // completes, and the log says why no server started.
        auto* automation = new Automation(form, server);
        form.Form_Load();
        QVERIFY(form.bLoaded());
        QVERIFY(!automation->server()->registered());
        QVERIFY(form.mainLog().model()->lines().last().endsWith(
            ": Automation server not started: com.dulcamo.Kestrin is owned by another program"));
        QDBusConnection::disconnectFromBus("taken");
    }
    {
        MainForm form(tapi, {});
        // A bus address that cannot be reached: loading completes and the log names the missing
        // bus.
        auto* automation = new Automation(form, QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nobus"));
        form.Form_Load();
        QVERIFY(form.bLoaded());
        QVERIFY(!automation->server()->registered());
        QVERIFY(form.mainLog().model()->lines().last().contains(": Automation server not started: no session bus ("));
        QDBusConnection::disconnectFromBus("nobus");
    }
    QDBusConnection::disconnectFromBus("owner");
}

void AutomationTest::exitReachesClients()
{
    ServedEngine engine;
    QSignalSpy exits(engine.application.get(), &ApplicationProxy::evtExit);
    // Closing the application raises evtExit, which reaches the client proxy as a bus signal.
    engine.form->gCloseApplication();
    QTRY_COMPARE(exits.size(), 1);
}

// The tests run under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(AutomationTest)
#include "tst_automation.moc"
