/*
 * Drives the server connection plugin through a LinkFixture, which has three parts: a local server
 * that records what the plugin sends and sends bytes back, a host that collects log lines, handled
 * calls and a Calls database, and a sink that records each event the plugin raises. Most tests
 * connect first, then use eventsOf to send bytes and wait until they have been handled. The tests
 * cover splitting and checking messages as they arrive, saving call pictures, refusals and lost
 * links, outgoing requests and logging. They also cover how calls the host holds across a lost
 * link or a server restart are matched with rows of the Calls table.
 */
#include "ServerConnectionFixture.h"

#include "plugins/serverconnection/ServerCallColumn.h"

#include "common/Settings.h"
#include "common/wire/WirePicture.h"
#include "common/wire/WireDate.h"
#include "common/wire/WireRecords.h"
#include "platform/database/SqlValues.h"

#include <QtTest>

using namespace kestrin;
using namespace kestrin::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// A wrapper that makes the bytes the server would send: the keyword and its fields encoded as one
// wire message.
QByteArray message(const QString& keyword, const QStringList& fields = {})
{
    return wire::encodeMessage(keyword, fields);
}

// The fields in order are: call id, caller number, called number, called name, caller name, the
// flag CanReject reports, and the text CallerExtra returns.
const QStringList SevenFields{"7", "0301234", "5551", "Called Name", "Caller Name", "1", "Extra"};
// The event puts the caller name before an empty slot and the called number and name after it, so
// it differs in order from the fields.
const QString SevenFieldsEvent = QStringLiteral("incoming/7/0301234/Caller Name//5551/Called Name");

// Gives an empty array when the file cannot be opened, so a missing picture compares equal to an
// empty expectation.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sends bytes, then a marker call, and gives the events the bytes raised once the marker came.
QStringList eventsOf(LinkFixture& f, const QList<QByteArray>& writes)
{
    // Clearing first leaves only the events these writes raise in the result.
    f.sink.events.clear();
    for (const QByteArray& bytes : writes) {
        f.server.send(bytes);
        // The short wait after each write lets the plugin read each write on its own, so a message
        // split across writes really arrives in parts.
        QTest::qWait(1);
    }
    // The answered 999 marker goes last on the same connection, so once its event shows up every
    // earlier byte has been read and handled.
    f.server.send(message("answered", {"999"}));
    if (!QTest::qWaitFor([&] { return f.sink.events.contains("answered 999"); }, 30000))
        return {QStringLiteral("marker missing")};
    // The marker is removed so that only the events raised by the writes are compared.
    f.sink.events.removeAll("answered 999");
    return f.sink.events;
}

// Used where only the start of a log line is fixed, such as a line that ends with a number or a
// reason.
bool anyLineStartsWith(const QStringList& lines, const QString& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(start); });
}

} // namespace

class TestServerLink : public QObject {
    Q_OBJECT
private slots:
    void arrival_data();
    void arrival();
    void incomingCall_data();
    void incomingCall();
    void callStateIsReadableInsideTheHandler();
    void outgoingCallTakesItsPictureFromField17();
    void outgoingDevicesAreFetchedOnce();
    void refusals_data();
    void refusals();
    void lossOfAnUpLink_data();
    void lossOfAnUpLink();
    void closedPortFailsAtOnce();
    void missingServerIsAnErrorAndNothingElse();
    void oversizedMessageDropsTheLink();
    void requestsGoOutAsMessages();
    void logsMaskThePasswordByPosition();
    void noSendingOrReceivedLinesWithLogOff();
    void connectReplaysMissedCalls();
    void callsOfALostLink();
    void callToldAgainAfterItsEnd();
    void callHeldBeforeARestartKeepsOneRow_data();
    void callHeldBeforeARestartKeepsOneRow();
    void answeredCallIsNotTakenForTheNextCallOfARestartedServer();
    void callNamedAnewKeepsItsRow();
    void callLearntOfLateHasTheServersTimes_data();
    void callLearntOfLateHasTheServersTimes();
    void listenAsksFromTheOldestCallHeldOpen();
    void hostDisconnectingInsideAHandlerStopsTheRest();
    void hostDisconnectingOnConnectedFailsConnect();
    void membersWithoutALink();
    void brokenMessageStaysWithItsLink();
    void initWithoutTheHostsLocalizationFails();
};

void TestServerLink::arrival_data()
{
    // Each row gives the raw writes, the events they should raise, and a line the host log should
    // gain; an empty line is not checked.
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("logged"); // a line the host's log gains; empty: none

    const QByteArray incoming = message("incomingcall", SevenFields);
    // One call split at byte 10 and byte 25 checks that the reader joins the parts of a message
    // across three writes.
    QTest::newRow("one call in three writes")
        << QList<QByteArray>{incoming.left(10), incoming.mid(10, 15), incoming.mid(25)} << QStringList{SevenFieldsEvent}
        << QString();
    // A message is a keyword, then CRLF before each field, and it ends with a NUL byte. Two whole
    // messages in one write must both be handled.
    QTest::newRow("two messages in one write") << QList<QByteArray>{"answered\r\n1\0disconnect\r\n1\0"_ba}
                                               << QStringList{"answered 1", "disconnect 1"} << QString();
    // Two bare terminators make empty messages, which raise no event and leave the link up.
    QTest::newRow("empty messages") << QList<QByteArray>{"\0\0"_ba} << QStringList{} << QString();
    QTest::newRow("unknown keyword") << QList<QByteArray>{message("hello", {"x"})} << QStringList{}
                                     << "Kestrin Server sent an unknown command: hello";
    // The first message holds a byte sequence that is not valid UTF-8. It is logged and skipped,
    // and the message after it in the same write is still handled.
    QTest::newRow("no UTF-8: skipped, next handled")
        << QList<QByteArray>{"answered\r\n\xC3\x28\0answered\r\n2\0"_ba} << QStringList{"answered 2"}
        << "Kestrin Server sent a message that is no valid text; it was skipped";
    QTest::newRow("call id not a number") << QList<QByteArray>{message("answered", {"abc"})} << QStringList{}
                                          << "Kestrin Server sent an invalid call id: abc";
    // 4294967296 is 2^32, one more than the largest unsigned 32-bit value, so the whole call is
    // refused as having an invalid id.
    QTest::newRow("call id past 32 bits")
        << QList<QByteArray>{message("incomingcall", QStringList{"4294967296"} + SevenFields.mid(1))} << QStringList{}
        << "Kestrin Server sent an invalid call id: 4294967296";
    // A negative id passes the check and is reported as it came.
    QTest::newRow("negative call id") << QList<QByteArray>{message("disconnect", {"-5"})}
                                      << QStringList{"disconnect -5"} << QString();
    // As many fields as a call with the largest picture has, and one more.
    const QStringList mostFields = SevenFields + QStringList(wire::MaxCallMessageFields - SevenFields.size(), QString());
    QTest::newRow("fields of the largest picture") << QList<QByteArray>{message("incomingcall", mostFields)}
                                                   << QStringList{SevenFieldsEvent} << QString();
    QTest::newRow("one field more: skipped, next handled")
        << QList<QByteArray>{message("incomingcall", mostFields + QStringList{QString()}) + message("answered", {"2"})}
        << QStringList{"answered 2"}
        << QStringLiteral("Kestrin Server sent a message of more than %1 fields; it was skipped")
               .arg(wire::MaxCallMessageFields);
}

void TestServerLink::arrival()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QStringList, expected);
    QFETCH(QString, logged);
    LinkFixture f;
    QVERIFY(f.connect());
    // Clearing the log after connecting leaves only the lines that the writes cause.
    f.host.log.clear();
    QCOMPARE(eventsOf(f, writes), expected);
    // No row's bad input may drop the link.
    QVERIFY(f.plugin.IsConnected().value());
    if (!logged.isEmpty())
        QVERIFY2(f.host.log.contains(logged), qPrintable(f.host.log.join(u'\n')));
}

void TestServerLink::incomingCall_data()
{
    QTest::addColumn<QStringList>("pictureFields");
    // An empty expected picture means that no file may be reported.
    QTest::addColumn<QByteArray>("expectedPicture"); // empty: no file

    // The bytes i * 7 wrap modulo 256 and include zeros, so the saved file must match the sent
    // bytes exactly, not as text.
    QByteArray picture(200, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7);
    QTest::newRow("no picture") << QStringList{} << QByteArray();
    QTest::newRow("picture over four fields") << wire::pictureFields("jpg", picture) << picture;
    // Each of the next three rows must leave no file: an extension holding a path part, an
    // extension of 11 letters, or a picture of 8 * 1024 * 1024 + 1 = 8388609 bytes, one byte over
    // 8 MiB.
    QTest::newRow("extension climbing out") << wire::pictureFields("../x", picture) << QByteArray();
    QTest::newRow("extension of 11 letters") << wire::pictureFields("abcdefghijk", picture) << QByteArray();
    QTest::newRow("more than 8 MiB") << wire::pictureFields("bmp", QByteArray(8 * 1024 * 1024 + 1, 'x')) << QByteArray();
}

void TestServerLink::incomingCall()
{
    QFETCH(QStringList, pictureFields);
    QFETCH(QByteArray, expectedPicture);
    LinkFixture f;
    QVERIFY(f.connect());
    // A picture, saved or refused, changes nothing in the call's event.
    QCOMPARE(eventsOf(f, {message("incomingcall", SevenFields + pictureFields)}), QStringList{SevenFieldsEvent});
    // The sink records the key the plugin raised its event under.
    QCOMPARE(f.sink.comKey, "KestConnectionTapiServer.Connection");
    if (expectedPicture.isEmpty()) {
        QCOMPARE(f.sink.picture, QString());
        // When picture fields were sent but refused, the host log gains a line for call 7 that
        // starts with this text.
        if (!pictureFields.isEmpty())
            QVERIFY(anyLineStartsWith(f.host.log, "The picture of call 7 from Kestrin Server was not saved"));
    } else {
        // Only the jpg row expects a file, so the saved path keeps the extension that the call
        // gave.
        QVERIFY(f.sink.picture.endsWith(".jpg"));
        QCOMPARE(fileBytes(f.sink.picture), expectedPicture);
    }
}

void TestServerLink::callStateIsReadableInsideTheHandler()
{
    LinkFixture f;
    QVERIFY(f.connect());
    QString seen;
    // The handler reads CanReject and CallerExtra while the event is being raised, so the plugin
    // must have stored the call's fields before it raises the event.
    f.sink.onEvent = [&](const QString&) {
        seen = QStringLiteral("%1 %2").arg(f.plugin.CanReject().value()).arg(f.plugin.CallerExtra().value());
    };
    QStringList fields = SevenFields;
    eventsOf(f, {message("incomingcall", fields)});
    QCOMPARE(seen, "1 Extra");
    // "False" in the flag field makes CanReject false, and an empty extra field makes CallerExtra
    // empty, so seen becomes "0 ".
    fields[5] = "False";
    fields[6] = "";
    eventsOf(f, {message("incomingcall", fields)});
    QCOMPARE(seen, "0 ");
}

void TestServerLink::outgoingCallTakesItsPictureFromField17()
{
    LinkFixture f;
    QVERIFY(f.connect());
    const QByteArray picture = QByteArray(300, 'p') + "end";
    // An outgoing call has five fields here, so the picture's extension lands at index 15 of the
    // list; the check on the next line holds that place fixed.
    const QStringList fields = QStringList{"8", "5551", "Me", "0301234", "Them"} + wire::pictureFields("png", picture);
    QCOMPARE(fields.indexOf("png"), 15); // field 16
    // The event starts with "outgoing", and its fields are reordered the same way as for an
    // incoming call.
    QCOMPARE(eventsOf(f, {message("outgoingcall", fields)}), QStringList{"outgoing/8/5551/Me//0301234/Them/"});
    QCOMPARE(fileBytes(f.sink.picture), picture);
}

void TestServerLink::outgoingDevicesAreFetchedOnce()
{
    LinkFixture f;
    // The server answers the device request with three records, separated by the byte 0xFF, with
    // fields separated by '|'. The record whose id "noid" is no number is left out, so the count
    // is 2.
    f.server.reply = [&](const wire::WireMessage& m) {
        if (m.keyword() == "getoutgoingdevices")
            f.server.send("outgoingdevices\r\n501|Line A (Kestrin Server)\xFF|noid\xFF" "2|Dev|x\xFF\0"_ba);
    };
    QVERIFY(f.connect());
    const auto devices = f.plugin.OutgoingCallDevices().value();
    QCOMPARE(devices->Count(), 2);
    // Items are counted from 1.
    QCOMPARE(devices->Item(1).value().DeviceID(), 501);
    QCOMPARE(devices->Item(1).value().Name(), "Line A (Kestrin Server)");
    QCOMPARE(devices->Item(2).value().Name(), "Dev");
    // The second call answers from the list already kept, so the server saw the request only once.
    QCOMPARE(f.plugin.OutgoingCallDevices().value()->Count(), 2);
    QCOMPARE(f.server.keywords().count("getoutgoingdevices"), 1);

    (void)f.plugin.Disconnect();
    // Disconnect drops the kept list, so the count falls to 0 without a new request.
    QCOMPARE(f.plugin.OutgoingCallDevices().value()->Count(), 0);
}

void TestServerLink::refusals_data()
{
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<bool>("afterConnect");
    QTest::addColumn<QString>("box");
    // box is text the single message box must contain. final means Connect's error must be
    // ErrLinkRefused.
    QTest::addColumn<bool>("final"); // trying again cannot help

    const QString password = "The Kestrin server rejected the password";
    // In the box texts, "\r" breaks the line.
    const QString full = "The maximum number of clients has reached.\rPlease try again later.";
    QTest::newRow("wrong password during Connect") << message("wrongpass") << false << password << true;
    QTest::newRow("wrong password after Connect") << message("wrongpass") << true << password << true;
    QTest::newRow("server full during Connect") << message("maxreached") << false << full << false;
    QTest::newRow("other protocol after Connect")
        << message("wrongprotocol", {"9.9"}) << true
        << "Wrong protocol version (Client: 3.1 vs. Server: 9.9).\rPlease make sure that the server and the client "
           "have the same version of Kestrin installed."
        << true;
}

void TestServerLink::refusals()
{
    QFETCH(QByteArray, refusal);
    QFETCH(bool, afterConnect);
    QFETCH(QString, box);
    QFETCH(bool, final);
    LinkFixture f;
    // The wrong-protocol box reports this saved version as the client's.
    SaveMachineSetting({}, "InstalledVersion", "3.1");
    if (!afterConnect)
        f.server.acceptedReply = refusal;
    QVERIFY(f.plugin.Init(&f.events).valueOr(false));
    sdk::PluginResult<bool> connected = f.plugin.Connect();
    // Connect succeeds only when the refusal comes after it.
    QCOMPARE(connected.valueOr(false), afterConnect);
    if (afterConnect) {
        f.server.send(refusal);
        // A refusal after Connect arrives on its own, so the test waits for its box.
        QVERIFY(QTest::qWaitFor([&] { return !f.env.boxes().texts().isEmpty(); }, 30000));
        // Refused after it counted as up, the next Connect answers without asking again.
        const int logins = f.server.keywords().count("listen");
        connected = f.plugin.Connect();
        QCOMPARE(f.server.keywords().count("listen"), logins);
    }
    QCOMPARE(f.env.boxes().texts().size(), 1);
    QVERIFY2(f.env.boxes().texts().first().contains(box), qPrintable(f.env.boxes().texts().first()));
    QVERIFY(!f.plugin.IsConnected().value());
    // A final refusal is Connect's answer, so the host does not retry it; the box said it all.
    QCOMPARE(connected.error().number, final ? sdk::ErrLinkRefused : 0);
    // "disconnected" is raised only when the link had already counted as up.
    QCOMPARE(f.sink.events.contains("disconnected"), afterConnect);
}

void TestServerLink::lossOfAnUpLink_data()
{
    QTest::addColumn<bool>("serverCloses");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("server stopped") << true << "Kestrin Server was stopped";
    QTest::newRow("kicked") << false << "Kestrin Server kicked me (timeout)";
}

void TestServerLink::lossOfAnUpLink()
{
    QFETCH(bool, serverCloses);
    QFETCH(QString, logLine);
    LinkFixture f;
    QVERIFY(f.connect());
    // The link is ended either by closing the server's socket or by the server's "timeout"
    // message, and each way logs its own line.
    if (serverCloses)
        f.server.client->close();
    else
        f.server.send(message("timeout"));
    QVERIFY(QTest::qWaitFor([&] { return f.sink.events.contains("disconnected"); }, 30000));
    QVERIFY(f.host.log.contains(logLine));
    QVERIFY(!f.plugin.IsConnected().value());
    // The lost link must raise exactly one disconnected event and show no box.
    QCOMPARE(f.sink.events.count("disconnected"), 1);
    QCOMPARE(f.env.boxes().texts(), QStringList());
}

void TestServerLink::closedPortFailsAtOnce()
{
    LinkFixture f;
    quint16 closedPort = 0;
    {
        // The probe takes a free port from the system and closes it on leaving the block, so
        // nothing listens there when the plugin tries it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    f.setServer("127.0.0.1", closedPort);
    QVERIFY(!f.connect());
    QVERIFY(f.host.log.contains("Unable to connect to Server!\rIs Kestrin Server running on 127.0.0.1?"));
    QVERIFY(f.host.log.contains("KestConnectionTapiServer.Connection: Timed out trying to connect"));
    // A failed Connect still raises disconnected once, and it raises no other event.
    QCOMPARE(f.sink.events, QStringList{"disconnected"});
}

void TestServerLink::missingServerIsAnErrorAndNothingElse()
{
    LinkFixture f;
    // An empty server name fails before any attempt to connect.
    f.setServer("", 5773);
    QVERIFY(f.plugin.Init(&f.events).value());
    const auto answer = f.plugin.Connect();
    QVERIFY(!answer.ok());
    // The error number is -1, and its text is Connect's answer. Nothing is logged, raised or shown
    // in a box.
    QCOMPARE(answer.error().number, -1);
    QCOMPARE(answer.error().description, "No Kestrin server entered!\rPlease enter a server to connect to.");
    QCOMPARE(f.host.log, QStringList());
    QCOMPARE(f.sink.events, QStringList());
    QCOMPARE(f.env.boxes().texts(), QStringList());
}

void TestServerLink::oversizedMessageDropsTheLink()
{
    LinkFixture f;
    QVERIFY(f.connect());
    // 33 chunks of 1 MiB each carry no terminator, so they build one message of up to 33 MiB. The
    // loop stops once the fixture has no client socket left.
    const QByteArray chunk(1024 * 1024, 'a');
    for (int i = 0; i < 33 && f.server.client; ++i)
        f.server.send(chunk);
    QVERIFY(QTest::qWaitFor([&] { return f.sink.events.contains("disconnected"); }, 20000));
    QVERIFY(anyLineStartsWith(f.host.log, "Kestrin Server sent a message longer than"));
    QVERIFY(!f.plugin.IsConnected().value());
}

void TestServerLink::requestsGoOutAsMessages()
{
    LinkFixture f;
    QVERIFY(f.connect());
    // RejectCall and DropCall answer false and StartCall answers true. Each one still goes out as
    // a message with the call id as its first field.
    QCOMPARE(f.plugin.RejectCall(5).value(), false);
    QCOMPARE(f.plugin.DropCall(6).value(), false);
    QCOMPARE(f.plugin.StartCall(1, "0301234").value(), true);
    QVERIFY(f.plugin.SendData("ping", {}));
    QVERIFY(QTest::qWaitFor([&] { return f.server.keywords().contains("ping"); }, 30000));
    QStringList seen;
    // mid(1) skips the first message received, which is the login that Connect sent.
    for (const wire::WireMessage& m : f.server.received.mid(1))
        seen << QStringList{m.keyword(), m.field(1), m.field(2)}.join(u'/');
    QCOMPARE(seen, (QStringList{"rejectcall/5/", "dropcall/6/", "startcall/1/0301234", "ping//"}));

    (void)f.plugin.Disconnect();
    // After Disconnect, StartCall answers false and sends nothing.
    QCOMPARE(f.plugin.StartCall(1, "0301234").value(), false);
    QVERIFY(!f.plugin.IsConnected().value());
    QCOMPARE(f.sink.events.count("disconnected"), 0); // the host asked for it
}

void TestServerLink::logsMaskThePasswordByPosition()
{
    LinkFixture f;
    // The Log setting turns on the Sending and Received lines; noSendingOrReceivedLinesWithLogOff
    // checks the same path with it off.
    SaveMachineSetting({}, "Log", "1");
    SaveUserSetting(serverconnection::pluginSection(), "Password", "5551", true);
    QVERIFY(f.connect());
    // The server gets the real password in field 2 of listen. In the log, field 1, which is also
    // 5551, stays visible, while field 2 shows as five asterisks. So the mask follows the field's
    // place and not its value, and a four-character password does not show its length.
    QCOMPARE(f.server.received.first().field(2), "5551");
    const QString sent = f.host.log.filter("Sending: listen").value(0);
    QVERIFY2(sent.startsWith("Sending: listen\r\n5551\r\n*****\r\n"), qPrintable(sent));
    QVERIFY(f.host.log.contains("Received: accepted\r\n"));
    QVERIFY(f.plugin.SendData("ping", {}));
    // The ping sent with SendData leaves no log line, even with Log on.
    QVERIFY(f.host.log.filter("ping").isEmpty());

    f.host.log.clear();
    // The received message is 301 characters long ("x" and 300 "y"). It is logged cut to its first
    // 256 characters, followed by "...".
    f.server.send(message("x" + QString(300, 'y')));
    // The unknown keyword adds a second line, so the test waits for two lines before reading the
    // first.
    QVERIFY(QTest::qWaitFor([&] { return f.host.log.size() >= 2; }, 30000));
    QCOMPARE(f.host.log.first(), "Received: x" + QString(255, 'y') + "...");
}

void TestServerLink::noSendingOrReceivedLinesWithLogOff()
{
    LinkFixture f;
    QVERIFY(f.connect());
    eventsOf(f, {message("answered", {"1"})});
    // With no Log setting there are no Sending or Received lines, but the line about connecting is
    // still written.
    QVERIFY(!anyLineStartsWith(f.host.log, "Sending:"));
    QVERIFY(!anyLineStartsWith(f.host.log, "Received:"));
    QVERIFY(f.host.log.contains("Connected to 127.0.0.1"));
}

void TestServerLink::connectReplaysMissedCalls()
{
    LinkFixture f;
    CallsDatabase calls(f.host);
    wire::RecordList records;
    // The accepted reply carries one call record. Connect hands it to the host, which handles one
    // incoming call from 0301234 and asks for one reverse lookup.
    records.append({"20070315143005", "20070315143105", "Server (1001)", "0301234", "Anna", "", "5551", "", "", "1", "1"});
    // The record list rides in the login answer, so it arrives during Connect.
    f.server.acceptedReply = wire::encodeMessage("accepted", records);
    QVERIFY(f.connect());
    QCOMPARE(f.host.handled, QStringList{"in 0301234 1 lookup 0"});
    QVERIFY(f.host.log.contains("Connected to 127.0.0.1"));
    QCOMPARE(f.host.reverseLookup, 1);
}

// Told on a link that is lost: the next link's server tells of a call still going on again,
// before its list (the host holds it: nothing is reported twice); a call its list carries and
// that it does not tell of again has ended there; of a call the list does not carry it knows
// nothing.
void TestServerLink::callsOfALostLink()
{
    LinkFixture f;
    CallsDatabase calls(f.host);
    QSqlQuery insert(f.host.database);
    // Rows 1 to 3 stand for the three calls the host held before the link was lost. Rows 1 and 2
    // start at 09:00:02 and 09:00:03, and row 3 starts an hour earlier.
    QVERIFY(insert.exec("INSERT INTO Calls (CallID, CallDate, CallerID, CalledID, Incoming, Answered) VALUES"
                        " (1, '2024-05-06 09:00:02', '0301111', '5551', 1, 1),"
                        " (2, '2024-05-06 09:00:03', '0302222', '5551', 1, 0),"
                        " (3, '2024-05-06 08:00:00', '0303333', '5551', 1, 0)"));
    for (const auto& [id, row] : QList<std::pair<int, int>>{{7, 1}, {8, 2}, {9, 3}}) {
        // The host holds call ids 7, 8 and 9 on rows 1, 2 and 3.
        f.host.holdCall(id, row);
    }
    QVERIFY(f.connect());
    const auto call = [](const QString& id, const QString& caller) {
        return message("incomingcall", {id, caller, "5551", "Own", "", "0", ""});
    };
    // On the first link the server tells all three calls and answers call 7.
    QCOMPARE(eventsOf(f, {call("7", "0301111"), call("8", "0302222"), call("9", "0303333"), message("answered", {"7"})}),
             (QStringList{"incoming/7/0301111///5551/Own", "incoming/8/0302222///5551/Own", "incoming/9/0303333///5551/Own",
                          "answered 7"}));

    f.server.client->close();
    QVERIFY(QTest::qWaitFor([&] { return f.sink.events.contains("disconnected"); }, 30000));
    wire::RecordList list;
    // The next link's list carries the 0301111 call with no end and the 0302222 call with an end.
    // It does not carry 0303333.
    list.append({"20240506090000", "", "Line 1", "0301111", "", "", "5551", "", "", "1", "1"});
    list.append({"20240506090000", "20240506090100", "Line 1", "0302222", "", "", "5551", "", "", "1", "1"});
    // Before its list, the server tells call 7 again and answers it again.
    f.server.acceptedReply = call("7", "0301111") + message("answered", {"7"}) + wire::encodeMessage("accepted", list);
    f.sink.events.clear();
    QVERIFY(f.plugin.Connect().value());

    // Only call 8 is reported ended, because the list carries it and the server did not tell it
    // again. Call 7 told again raises nothing, and call 9 is left alone.
    QCOMPARE(f.sink.events, (QStringList{"connected", "disconnect 8"}));
    // Sending nothing but the marker checks that no event comes after Connect.
    QCOMPARE(eventsOf(f, {}), QStringList());
    // None of the calls went to the host as a new call.
    QCOMPARE(f.host.handled, QStringList());
    // Call 7 keeps its row, with the server's start; call 8's row has the server's end.
    QSqlQuery rows(f.host.database);
    QVERIFY(rows.exec("SELECT CallDate, CallEnd IS NOT NULL, Answered FROM Calls ORDER BY CallID"));
    QStringList found;
    while (rows.next())
        found << QStringList{rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString()}.join('|');
    // Row 1 takes the server's start of 09:00:00 instead of 09:00:02 and stays open. Row 2 gets an
    // end and Answered becomes 1. Row 3 keeps its values.
    QCOMPARE(found, (QStringList{"2024-05-06 09:00:00|0|1", "2024-05-06 09:00:03|1|1", "2024-05-06 08:00:00|0|0"}));
}

// The server tells a call again once its directory named the caller; here the call had ended
// meanwhile: its row takes the caller, and the host hears of no second call (the end told again
// changes nothing there).
void TestServerLink::callToldAgainAfterItsEnd()
{
    LinkFixture f;
    CallsDatabase calls(f.host);
    // The host's row 1 holds call 7 with no caller yet.
    QVERIFY(QSqlQuery(f.host.database).exec("INSERT INTO Calls (CallID, CallDate, Incoming) VALUES (1, '2024-05-06 09:00:00', 1)"));
    f.host.holdCall(7, 1);
    QVERIFY(f.connect());
    // An identity is the server's row number, then '/', then the call's start stamp.
    const QString identity = "41/20240506090000";
    // The call is told with no caller, then ends, then is told again with caller, name and
    // identity, then ends again. Only one incoming event and two disconnect events are raised.
    QCOMPARE(eventsOf(f, {message("incomingcall", {"7", "", "5551", "Own", "", "0", ""}), message("disconnect", {"7", identity}),
                          message("incomingcall", {"7", "0301111", "5551", "Own", "Slow Name", "0", "", identity}),
                          message("disconnect", {"7", identity})}),
             (QStringList{"incoming/7////5551/Own", "disconnect 7", "disconnect 7"}));
    QSqlQuery row(f.host.database);
    QVERIFY(row.exec("SELECT CallerID, CallerName, ServerCall FROM Calls") && row.next());
    // Row 1 takes the caller, the caller name, and the identity in its ServerCall column.
    QCOMPARE((QStringList{row.value(0).toString(), row.value(1).toString(), row.value(2).toString()}),
             (QStringList{"0301111", "Slow Name", identity}));
    // The call is handled once, with the caller it was told again with.
    QCOMPARE(f.host.handled, QStringList{"in 0301111 1 lookup 1"});
}

void TestServerLink::callHeldBeforeARestartKeepsOneRow_data()
{
    // The row held before: "start|end|caller|identity"; the rows left: "CallID|ServerCall".
    QTest::addColumn<QString>("held");
    // Each rows entry is "CallID|ServerCall" for a row left after the call is told again.
    QTest::addColumn<QStringList>("rows");
    const QString identity = "42/20240506090000";
    // Row 1 carries the identity, so it goes, and row 2, the one held now, takes the identity.
    QTest::newRow("it names the call") << "09:00:01||0301111|" + identity << QStringList{"2|" + identity};
    // Row 1 has no identity but has the same caller and nearly the same start, so it goes as well.
    QTest::newRow("it names no call, started like it (stopped before its name came)")
        << "09:00:01||0301111|" << QStringList{"2|" + identity};
    // What a server names removes no other call.
    QTest::newRow("it names the call, but ended") << "09:00:01|09:00:05|0301111|" + identity
                                                  << QStringList{"1|" + identity, "2|" + identity};
    QTest::newRow("it names the call, but of another caller") << "09:00:01||0309999|" + identity
                                                              << QStringList{"1|" + identity, "2|" + identity};
}

// Killed during a call and back while it goes on: the server tells it again, the host stores it
// anew, and the row it held of the call before goes.
void TestServerLink::callHeldBeforeARestartKeepsOneRow()
{
    QFETCH(QString, held);
    QFETCH(QStringList, rows);
    LinkFixture f;
    CallsDatabase calls(f.host);
    const QString identity = "42/20240506090000";
    const QStringList before = held.split('|');
    QSqlQuery insert(f.host.database);
    // Row 1 is the row held before the restart. Row 2, from 09:00:20, is the row the host holds
    // for the call now.
    insert.prepare("INSERT INTO Calls (CallID, CallDate, CallEnd, CallerID, Incoming) VALUES"
                   " (1, ?, ?, ?, 1), (2, '2024-05-06 09:00:20', NULL, '0301111', 1)");
    insert.addBindValue("2024-05-06 " + before[0]);
    // When no end is given, the bound value is a null of string type, so CallEnd stays NULL.
    insert.addBindValue(before[1].isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant("2024-05-06 " + before[1]));
    insert.addBindValue(before[2]);
    QVERIFY(insert.exec());
    // Row 1's identity is stored through ServerCallColumn, and it is left empty for the rows that
    // give none.
    serverconnection::ServerCallColumn(f.host.database).store(1, before[3]);
    f.host.holdCall(7, 2);
    QVERIFY(f.connect());
    // The restarted server tells call 7 again with its identity, and the host gets one incoming
    // event.
    QCOMPARE(eventsOf(f, {message("incomingcall", {"7", "0301111", "5551", "Own", "", "0", "", identity})}),
             QStringList{"incoming/7/0301111///5551/Own"});
    QSqlQuery left(f.host.database);
    QVERIFY(left.exec("SELECT CallID, ServerCall FROM Calls ORDER BY CallID"));
    QStringList found;
    while (left.next())
        found << left.value(0).toString() + '|' + left.value(1).toString();
    QCOMPARE(found, rows);
}

// An older server (it names no calls) that restarted during an answered withheld call gives its
// call id to the next caller: the host hears of the held call's end before the new call, so it
// does not take the new caller for the held call's caller id.
void TestServerLink::answeredCallIsNotTakenForTheNextCallOfARestartedServer()
{
    LinkFixture f;
    QVERIFY(f.connect());
    // The server is older, so none of these messages carries an identity.
    const auto call = [](const QString& caller) { return message("incomingcall", {"7", caller, "5551", "Own", "", "0", ""}); };
    // First a withheld call on id 7 is answered.
    QCOMPARE(eventsOf(f, {call(""), message("answered", {"7"})}), (QStringList{"incoming/7////5551/Own", "answered 7"}));
    f.server.client->close();
    QVERIFY(QTest::qWaitFor([&] { return f.sink.events.contains("disconnected"); }, 30000));
    // After the restart the server tells a new caller on the same id 7 before its list, and the
    // list is one empty field.
    f.server.acceptedReply = call("0302222") + wire::encodeMessage("accepted", QStringList{QString()});
    f.sink.events.clear();
    QVERIFY(f.plugin.Connect().value());
    // The filter leaves only disconnect and incoming events. The held call must end before the new
    // call is reported.
    QCOMPARE(f.sink.events.filter(QRegularExpression("^(disconnect|incoming)")),
             (QStringList{"disconnect 7", "incoming/7/0302222///5551/Own"}));
}

// The server's first message named the row it had reserved for the call, which another writer
// took before the call's row was written; its later messages name the row the call got, with the
// same start. The host hears of the call's answer and end, and the row keeps the later name.
void TestServerLink::callNamedAnewKeepsItsRow()
{
    LinkFixture f;
    CallsDatabase calls(f.host);
    QVERIFY(QSqlQuery(f.host.database).exec("INSERT INTO Calls (CallID, CallDate, Incoming) VALUES (1, '2024-05-06 09:00:00', 1)"));
    f.host.holdCall(7, 1);
    QVERIFY(f.connect());
    // The first message names row 5. The answer and the end name row 6 with the same start.
    QCOMPARE(eventsOf(f, {message("incomingcall", {"7", "0301111", "5551", "Own", "", "0", "", "5/20240506090000"}),
                          message("answered", {"7", "6/20240506090000"}), message("disconnect", {"7", "6/20240506090000"})}),
             (QStringList{"incoming/7/0301111///5551/Own", "answered 7", "disconnect 7"}));
    QSqlQuery row(f.host.database);
    QVERIFY(row.exec("SELECT ServerCall FROM Calls") && row.next());
    // Row 1 keeps the name that came last, row 6.
    QCOMPARE(row.value(0).toString(), "6/20240506090000");
}

void TestServerLink::callLearntOfLateHasTheServersTimes_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered and ended before it was told") << true;
    QTest::newRow("ended before it was told, never answered") << false;
}

// The server's directory held the call's first message back until after its end: the host's row
// has the server's start, and, when it was answered, its end, not a row of no length stamped
// after the end.
void TestServerLink::callLearntOfLateHasTheServersTimes()
{
    QFETCH(bool, answered);
    LinkFixture f;
    CallsDatabase calls(f.host);
    const QDateTime now = QDateTime::currentDateTime();
    // The start is 8 seconds ago and the end 3 seconds ago, so the call lasts 5 seconds.
    const QDateTime start = now.addSecs(-8);
    const QDateTime end = now.addSecs(-3);
    const auto stored = [&](const QDateTime& moment) { return moment.toString("yyyy-MM-dd HH:mm:ss"); };
    // The host's row of the call, at its own time; it ends it when told.
    QSqlQuery insert(f.host.database);
    insert.prepare("INSERT INTO Calls (CallID, CallDate, CallerID, Incoming) VALUES (1, ?, '0301111', 1)");
    insert.addBindValue(stored(now));
    QVERIFY(insert.exec());
    f.host.holdCall(7, 1);
    // The handler acts as the host ending its row when told. It stamps the current time, which is
    // later than the server's end, and marks the call answered.
    f.sink.onEvent = [&](const QString& event) {
        if (event == "disconnect 7" && answered)
            QSqlQuery(f.host.database).exec("UPDATE Calls SET Answered = 1, CallEnd = '" + stored(now) + "' WHERE CallID = 1");
    };
    QVERIFY(f.connect());
    // The identity is row 51 with the server's start stamp.
    const QString identity = "51/" + wire::FormatCallDate(start, true);
    QList<QByteArray> told{message("incomingcall", {"7", "0301111", "5551", "Own", "", "0", "", identity})};
    if (answered)
        told << message("answered", {"7", identity});
    // The disconnect carries the server's end only when the call was answered.
    told << message("disconnect", {"7", identity, answered ? wire::FormatCallDate(end, true) : QString()});
    QVERIFY(eventsOf(f, told).contains("disconnect 7"));
    QSqlQuery row(f.host.database);
    QVERIFY(row.exec("SELECT CallDate, CallEnd, CallDuration FROM Calls") && row.next());
    // The row is compared in whole seconds, because the stored text drops fractions.
    QCOMPARE(dateTimeFromSql(row.value(0)), wholeSeconds(start));
    if (answered) {
        QCOMPARE(dateTimeFromSql(row.value(1)), wholeSeconds(end));
        // CallDuration is kept in days, so 5 seconds is 5 / 86400 ≈ 0.0000579, which times 86400
        // rounds to 5.
        QCOMPARE(qRound(row.value(2).toDouble() * 86400), 5);
    } else {
        QVERIFY(row.value(1).isNull());
    }
}

// A call held open that began before the last call handled here brings its end with the next
// link's list, should it have ended while the link was down.
void TestServerLink::listenAsksFromTheOldestCallHeldOpen()
{
    LinkFixture f;
    // LastCall is saved as 10 minutes ago. The named lambda then gives "row/stamp", with the stamp
    // a number of minutes before that.
    const QDateTime lastCall = QDateTime::currentDateTime().addSecs(-10 * 60);
    const auto named = [&](int row, int minutesBefore) {
        return QString::number(row) + '/' + wire::FormatCallDate(lastCall.addSecs(-60 * minutesBefore), true);
    };
    SaveUserSetting(QString(), "LastCall", wire::FormatCallDate(lastCall, true));
    QVERIFY(f.connect());
    // Call 7 starts 40 minutes before LastCall and stays open. Call 8 starts 50 minutes before but
    // ends. Call 9 has a start in 1900.
    QCOMPARE(eventsOf(f, {message("incomingcall", {"7", "0301111", "5551", "Own", "", "0", "", named(5, 40)}),
                          message("incomingcall", {"8", "0302222", "5551", "Own", "", "0", "", named(6, 50)}),
                          message("disconnect", {"8", named(6, 50)}),
                          // A start years away from this installation's time of the call is a
                          // broken server's: it asks for no older calls.
                          message("incomingcall", {"9", "0303333", "5551", "Own", "", "0", "", "7/19000101000000"})}),
             (QStringList{"incoming/7/0301111///5551/Own", "incoming/8/0302222///5551/Own", "disconnect 8",
                          "incoming/9/0303333///5551/Own"}));
    f.server.client->close();
    QVERIFY(QTest::qWaitFor([&] { return f.sink.events.contains("disconnected"); }, 30000));
    // Reconnecting sends a second listen, whose field 4 is the time to ask from.
    QVERIFY(f.plugin.Connect().value());
    QStringList asked;
    for (const wire::WireMessage& sent : f.server.received) {
        if (sent.keyword() == "listen")
            asked << sent.field(4);
    }
    // The first listen asks from 10 seconds before LastCall. The second asks from call 7's start,
    // because mid(2) drops "5/". Call 8 is older but ended, and call 9's start is ignored.
    QCOMPARE(asked, (QStringList{wire::FormatCallDate(lastCall.addSecs(-10), true), named(5, 40).mid(2)}));
}

void TestServerLink::hostDisconnectingInsideAHandlerStopsTheRest()
{
    LinkFixture f;
    QVERIFY(f.connect());
    f.sink.onEvent = [&](const QString& event) {
        if (event == "answered 1")
            (void)f.plugin.Disconnect();
    };
    // Two answered messages arrive in one write, and the handler disconnects at the first.
    f.server.send("answered\r\n1\0answered\r\n2\0"_ba);
    QVERIFY(QTest::qWaitFor([&] { return f.sink.events.contains("answered 1"); }, 30000));
    // Processing pending events gives any leftover handling its chance before the test checks that
    // answered 2 never came.
    QCoreApplication::processEvents();
    // mid(1) skips the connected event that connect raised.
    QCOMPARE(f.sink.events.mid(1), QStringList{"answered 1"});
    QVERIFY(!f.plugin.IsConnected().value());
}

void TestServerLink::hostDisconnectingOnConnectedFailsConnect()
{
    LinkFixture f;
    // Calling Disconnect from within the connected event makes connect fail, with no disconnected
    // event and no log line.
    f.sink.onEvent = [&](const QString& event) {
        if (event == "connected")
            (void)f.plugin.Disconnect();
    };
    QVERIFY(!f.connect());
    QVERIFY(!f.plugin.IsConnected().value());
    // With the link ended by the host, StartCall answers false.
    QCOMPARE(f.plugin.StartCall(1, "0301234").value(), false);
    QCOMPARE(f.sink.events, QStringList{"connected"}); // the host ended it: no report back
    QCOMPARE(f.host.log, QStringList());
}

void TestServerLink::membersWithoutALink()
{
    LinkFixture f;
    QVERIFY(f.plugin.HasSettings().value());
    QCOMPARE(f.plugin.Disconnect().value(), false);
    QVERIFY(!f.plugin.IsConnected().value());
    QVERIFY(f.plugin.Init(&f.events).value());
    // Both the empty key and an unknown key answer ok with an invalid QVariant. The unknown key
    // also gets a box that names it.
    for (const QString& key : {QString(), QStringLiteral("anything")}) {
        const auto answer = f.plugin.vntUniversal(key, QVariant());
        QVERIFY(answer.ok());
        QVERIFY(!answer.value().isValid());
    }
    QCOMPARE(f.env.boxes().texts().size(), 2);
    QVERIFY(f.env.boxes().texts().at(1).contains("Unknown call to vntUniversal: anything"));
    // ShowAbout adds a third box, whose text starts with the plugin's title.
    QVERIFY(f.plugin.ShowAbout().ok());
    QVERIFY(f.env.boxes().texts().at(2).startsWith("Kestrin-Plugin for Kestrin Server Connection.\n\nDulcamo Software"));
    QCOMPARE(f.sink.events, QStringList());
}

void TestServerLink::brokenMessageStaysWithItsLink()
{
    LinkFixture f;
    QVERIFY(f.connect());
    // The call arrives with its start, so the reader holds the broken rest when the link ends.
    f.server.send("answered\r\n5\0incomingcall\r\n7\r\n030"_ba);
    QVERIFY(QTest::qWaitFor([&] { return f.sink.events.contains("answered 5"); }, 30000));
    (void)f.plugin.Disconnect();
    QVERIFY(f.plugin.Connect().value());
    QCOMPARE(eventsOf(f, {message("answered", {"1"})}), QStringList{"answered 1"});
}

void TestServerLink::initWithoutTheHostsLocalizationFails()
{
    testing::TestEnvironment env;
    sdk::KestrinHostBase host; // answers every member with error 438
    sdk::KestConnEventObject events;
    events.setHostForm(&host);
    serverconnection::Connection plugin;
    // Init still answers ok, but with false, and it shows one box when the host cannot give its
    // localization.
    const auto answer = plugin.Init(&events);
    QVERIFY(answer.ok());
    QVERIFY(!answer.value());
    QCOMPARE(env.boxes().texts().size(), 1);
}

QTEST_MAIN(TestServerLink)
#include "tst_serverlink.moc"
