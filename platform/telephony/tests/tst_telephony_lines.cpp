/*
 * Tests how TelephonyLines builds one numbered list of lines from virtual lines, modems and
 * routers read from the registry, and how router lines keep their per-line options when their
 * names change. Helpers write router and modem keys under LocalMachine, and StartedLines runs one
 * program start: it creates the lines, records the names and any options moved or not moved, and
 * shuts down when destroyed. Option tests run starts in sequence: one start with the earlier
 * routers, a reconfiguration, and then starts with the later ones. Each test holds a
 * TestEnvironment for its whole body.
 */
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "platform/telephony/TelephonyLines.h"
#include "platform/telephony/VirtualPhoneControl.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <optional>

using namespace kestrin::telephony;
using kestrin::registry::Root;

namespace {

// The key is created before any value is written, so a router given no values still gets its
// subkey. Pairs are written in list order, and an empty text is passed on as it is.
void writeKey(const QString& key, const QList<QPair<QString, QString>>& values)
{
    kestrin::registry::hive(Root::LocalMachine).createKey(key);
    for (const auto& [name, text] : values)
        kestrin::registry::RegSetText(Root::LocalMachine, key, name, text);
}

// RoutersKey is a Latin-1 C string joined to the subkey with a backslash, so routerKey("box")
// gives RoutersKey followed by "\box".
QString routerKey(const QString& subkey)
{
    return QString::fromLatin1(RoutersKey) + u'\\' + subkey;
}

QString modemKey(const QString& subkey)
{
    return QString::fromLatin1(ModemsKey) + u'\\' + subkey;
}

// Per-line options are read and written under this key in CurrentUser, one subkey per line name.
const QString OptionsKey = QStringLiteral("Software\\Dulcamo\\Kestrin\\Options\\Devices");

// Routers as "<subkey> <host>:<port>[ <numbers>]", in place of the ones configured before.
void configureRouters(const QStringList& routers)
{
    // The whole tree is deleted first, so routers from the earlier configuration cannot stay
    // beside the new ones.
    kestrin::registry::hive(Root::LocalMachine).deleteTree(QString::fromLatin1(RoutersKey));
    for (const QString& router : routers) {
        const QStringList parts = router.split(u' ');
        writeKey(routerKey(parts[0]), {{"Host", parts[1].section(u':', 0, 0)}, {"Port", parts[1].section(u':', 1)},
                                       {"Numbers", parts.value(2)}});
    }
}

// The lines of the configured routers, started as a program would.
struct StartedLines {
    // Declared before lines so it is built first; the member initializer of lines passes it to
    // makeTelephonyLines.
    VirtualTapiProvider virtualProvider;
    std::unique_ptr<TelephonyLines> lines = makeTelephonyLines(virtualProvider, OptionsKey);
    // Device names in line order, filled once by the constructor; ticked() and saveOptions() walk
    // this list.
    QStringList names;
    // Each entry is "<from> -> <to>", in the order lineOptionsMoved was emitted.
    QStringList moved;
    // Each entry is "<router>: <from> -> <to>", from lineOptionsNotMoved.
    QStringList notMoved;

    StartedLines()
    {
        // Both signals are connected before TapiLineInitEx, because the moves are reported during
        // that call.
        QObject::connect(lines.get(), &TelephonyLines::lineOptionsMoved,
                         [this](const QString& from, const QString& to) { moved.append(from + " -> " + to); });
        QObject::connect(lines.get(), &TelephonyLines::lineOptionsNotMoved,
                         [this](const QString& router, const QString& from, const QString& to) {
                             notMoved.append(router + ": " + from + " -> " + to);
                         });
        qint32 count = 0;
        // Events are dropped here; the call sets count, which bounds the getDeviceName loop.
        lines->TapiLineInitEx([](const TapiEvent&) {}, count, "Kestrin");
        for (qint32 line = 0; line < count; ++line)
            names.append(lines->getDeviceName(line));
    }
    // Shuts the lines down, so resetting or leaving a StartedLines ends that start before the next
    // one begins.
    ~StartedLines() { lines->TapiLineShutDown(); }

    // The lines whose options are ticked, each as "<line>=<PrependIncoming>".
    QStringList ticked() const
    {
        QStringList found;
        for (const QString& name : names) {
            const QString options = OptionsKey + u'\\' + name;
            // A line counts as ticked only when Monitor reads exactly "1". A missing or "0" value
            // leaves it out.
            if (kestrin::registry::RegGetValue(Root::CurrentUser, options, "Monitor").toString() == "1")
                found.append(name + u'=' + kestrin::registry::RegGetValue(Root::CurrentUser, options, "PrependIncoming").toString());
        }
        return found;
    }

    // As the program saves at exit: every line's options under its name, untouched ones as
    // their defaults.
    void saveOptions() const
    {
        for (const QString& name : names) {
            const QString options = OptionsKey + u'\\' + name;
            // Only missing values are written, so options set earlier are never overwritten with
            // the defaults.
            if (!kestrin::registry::RegGetValue(Root::CurrentUser, options, "Monitor").isValid())
                kestrin::registry::RegSetText(Root::CurrentUser, options, "Monitor", "0");
            if (!kestrin::registry::RegGetValue(Root::CurrentUser, options, "PrependIncoming").isValid())
                kestrin::registry::RegSetText(Root::CurrentUser, options, "PrependIncoming", "");
        }
    }
};

} // namespace

class TestTelephonyLines : public QObject {
    Q_OBJECT
private slots:
    // Virtual lines first, then modems, then the routers' lines; events and routines speak the
    // joined ids.
    void virtualThenModemThenRouterLines()
    {
        // Two virtual lines are expected without any configuration, since only the later tests
        // switch them off through SwitchKey.
        kestrin::testing::TestEnvironment env;
        QTcpServer router;
        QVERIFY(router.listen(QHostAddress::LocalHost));
        QPointer<QTcpSocket> client;
        // The router line connects out to this server; client stays null until that connection
        // arrives.
        connect(&router, &QTcpServer::newConnection, [&] { client = router.nextPendingConnection(); });
        // The blank entry between the two numbers yields no line: only 5551 and 5552 get their own
        // lines.
        writeKey(routerKey("box"), {{"Host", "127.0.0.1"}, {"Port", QString::number(router.serverPort())},
                                    {"Numbers", "5551; ;5552"}});
        writeKey(routerKey("no host"), {{"Port", "1012"}});
        // Port 70000 is out of range, so 1012 is used, and Name sets the line name to "Office".
        writeKey(routerKey("bad port"), {{"Host", "192.0.2.1"}, {"Port", "70000"}, {"Name", "Office"}});
        // Both values are invalid: RingGap falls back to 8 and Speed to 115200, and each gets its
        // own message.
        writeKey(modemKey("usb"), {{"Device", "/dev/serial/by-id/usb-modem"}, {"RingGap", "soon"}, {"Speed", "12345"}});
        // With no Device the modem is skipped, and its Name does not matter.
        writeKey(modemKey("no device"), {{"Name", "Fax"}});

        VirtualTapiProvider virtualProvider;
        VirtualPhoneControl control(virtualProvider);
        const auto lines = makeTelephonyLines(virtualProvider, OptionsKey);
        QStringList messages;
        connect(lines.get(), &TelephonyLines::message, [&](const QString& m) { messages.append(m); });
        QList<TapiEvent> events;
        qint32 count = 0;
        QCOMPARE(lines->TapiLineInitEx([&](const TapiEvent& e) { events.append(e); }, count, "Kestrin"), 0);
        // Each entry not taken, named, in subkey order.
        QCOMPARE(messages.size(), 5);
        QVERIFY(messages[0].contains("Modems\\no device skipped: it names no Device"));
        QVERIFY(messages[1].contains("Modems\\usb: RingGap \"soon\" is not valid, 8 used"));
        QVERIFY(messages[2].contains("Modems\\usb: Speed \"12345\" is not valid, 115200 used"));
        QVERIFY(messages[3].contains("Routers\\bad port: Port \"70000\" is not valid, 1012 used"));
        QVERIFY(messages[4].contains("Routers\\no host skipped"));

        // 7 = 2 virtual + 1 modem + "Office" + the box router's own line + one line for each of
        // its two numbers; "no host" adds nothing.
        QCOMPARE(count, 7);
        const QStringList names{"Virtual Line 1",
                                "Virtual Line 2",
                                "Modem (usb-modem)",
                                "Office",
                                "Router call monitor (127.0.0.1)",
                                "Router call monitor (127.0.0.1) 5551",
                                "Router call monitor (127.0.0.1) 5552"};
        for (qint32 line = 0; line < count; ++line)
            QCOMPARE(lines->getDeviceName(line), names[line]);
        // Name-to-id lookup is the inverse of getDeviceName: "Office" is at index 3.
        QCOMPARE(lines->getDeviceIdFromName("Office"), 3);
        QCOMPARE(lines->getAdvancedFeatures(2, 0, 6, 0), 0);
        // Index 7 is one past the last line, so it has an empty name and opening it fails with
        // TapiErrBadLine.
        QCOMPARE(lines->getDeviceName(7), QString());
        QCOMPARE(lines->TapiLineOpen(7, MediaModeInteractiveVoice, PrivilegeMonitor, 27, 0), TapiErrBadLine);
        // A modem's line opens with either media mode, and is waited for when its device is absent.
        QCOMPARE(lines->TapiLineOpen(2, MediaModeDataModem, PrivilegeOwnerAndMonitor, 27, 0), 0);
        QCOMPARE(messages.size(), 6);
        QVERIFY(messages[5].contains("Modem (usb-modem): waiting for /dev/serial/by-id/usb-modem"));

        QCOMPARE(lines->TapiLineOpen(0, MediaModeInteractiveVoice, PrivilegeOwnerAndMonitor, 27, 0), 0);
        QCOMPARE(lines->TapiLineOpen(5, MediaModeInteractiveVoice, PrivilegeMonitor, 27, 0), 0);
        QTRY_VERIFY(client);
        VirtualPhoneControl::Offer offer;
        offer.caller = "0301234";
        control.ring(0, offer);
        client->write("d;RING;0;0309999;5551;SIP0;\n");
        // Both calls must arrive, but not in a fixed order, so the line ids are sorted before
        // comparing.
        QTRY_COMPARE(events.size(), 2);
        QList<qint32> eventLines{events[0].line, events[1].line};
        std::sort(eventLines.begin(), eventLines.end());
        QCOMPARE(eventLines, (QList<qint32>{0, 5}));
        // Calls on different lines get different handles.
        QVERIFY(events[0].handle != events[1].handle);
        for (const TapiEvent& e : events) {
            QCOMPARE(lines->getCallRelevantInfos(e.line, e.callRef, ItemCallerId),
                     e.line == 0 ? QString("0301234") : QString("0309999"));
        }
        QCOMPARE(lines->TapiLineShutDown(), 0);
    }

    // Routers on one host are told apart by the port; lines that still share a name are said.
    void realLineNames_data()
    {
        // One row per router: subkey, host, port, Name, Numbers; an empty Name leaves the built
        // name in use.
        QTest::addColumn<QList<QStringList>>("routers"); // subkey, host, port, name, numbers
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("two routers on one host")
            << QList<QStringList>{{"a", "127.0.0.1", "1012", "", ""}, {"b", "127.0.0.1", "1013", "", "5551"}}
            << QStringList{"Router call monitor (127.0.0.1:1012)", "Router call monitor (127.0.0.1:1013)",
                           "Router call monitor (127.0.0.1:1013) 5551"}
            << QStringList{};
        // "Office" and "office" count as the same name, yet both lines are still listed; the
        // single message names both routers.
        QTest::newRow("one Name twice")
            << QList<QStringList>{{"a", "192.0.2.1", "1012", "Office", ""}, {"b", "192.0.2.2", "1012", "office", ""}}
            << QStringList{"Office", "office"}
            << QStringList{"Routers\\a and Software\\Telephony\\Routers\\b: the line name \"office\" is given twice"};
        // A repeated number still gets its line, so "Home 5551" appears twice and is reported
        // once.
        QTest::newRow("a number twice")
            << QList<QStringList>{{"a", "192.0.2.1", "1012", "Home", "5551;5552;5551"}}
            << QStringList{"Home", "Home 5551", "Home 5552", "Home 5551"}
            << QStringList{"Routers\\a: the line name \"Home 5551\" is given twice"};
    }
    void realLineNames()
    {
        QFETCH(QList<QStringList>, routers);
        QFETCH(QStringList, names);
        QFETCH(QStringList, problems);
        kestrin::testing::TestEnvironment env;
        // With virtual lines switched off, the listed lines begin with the routers'.
        writeKey(QString::fromLatin1(VirtualTapiProvider::SwitchKey), {{"Enabled", "0"}});
        for (const QStringList& router : routers)
            writeKey(routerKey(router[0]),
                     {{"Host", router[1]}, {"Port", router[2]}, {"Name", router[3]}, {"Numbers", router[4]}});
        VirtualTapiProvider virtualProvider;
        const auto lines = makeTelephonyLines(virtualProvider, OptionsKey);
        QStringList messages;
        connect(lines.get(), &TelephonyLines::message, [&](const QString& m) { messages.append(m); });
        qint32 count = 0;
        QCOMPARE(lines->TapiLineInitEx([](const TapiEvent&) {}, count, "Kestrin"), 0);
        QStringList listed;
        for (qint32 line = 0; line < count; ++line)
            listed.append(lines->getDeviceName(line));
        QCOMPARE(listed, names);
        // Messages are compared by count and in order, each only by containing its expected text.
        QCOMPARE(messages.size(), problems.size());
        for (qsizetype i = 0; i < problems.size(); ++i)
            QVERIFY2(messages[i].contains(problems[i]), qPrintable(messages[i]));
        QCOMPARE(lines->TapiLineShutDown(), 0);
    }

    // A router's line keeps its tick and rules, whatever its name becomes: another router joins
    // its host or leaves it, or its own address is edited. Ticked lines are "<line>=<prefix>".
    void routerLinesKeepTheirOptions_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("ticked");
        // When set, its text is stored as RouterLine in the first ticked line's options before the
        // later start.
        QTest::addColumn<QString>("formerOwner"); // whose the first ticked line is, as an earlier version said
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("moved");
        QTest::addColumn<QStringList>("tickedAfter");
        // Another program holds the settings through the start after the edit: nothing moves
        // then, and the program saves its lines' options under their names at exit.
        QTest::addColumn<bool>("heldAtFirstStart");
        const QString plain = "Router call monitor (127.0.0.1)";
        const QString home = "Router call monitor (127.0.0.1:1013)";
        const QString attic = "Router call monitor (127.0.0.1:1014)";
        const QString moved = "Router call monitor (127.0.0.1:1015)";
        const QString otherHost = "Router call monitor (127.0.0.2)";
        // A lone router on a host is named by the host alone, and by host:port once it shares the
        // host; its options follow it to the new name.
        QTest::newRow("added before")
            << QStringList{"Home 127.0.0.1:1013"} << QStringList{plain + "=H"} << QString()
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1013"} << QStringList{attic, home}
            << QStringList{plain + " -> " + home} << QStringList{home + "=H"} << false;
        QTest::newRow("added after")
            << QStringList{"Home 127.0.0.1:1013"} << QStringList{plain + "=H"} << QString()
            << QStringList{"Home 127.0.0.1:1013", "Zoo 127.0.0.1:1014"} << QStringList{home, attic}
            << QStringList{plain + " -> " + home} << QStringList{home + "=H"} << false;
        QTest::newRow("removed")
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1013"} << QStringList{home + "=H"} << QString()
            << QStringList{"Home 127.0.0.1:1013"} << QStringList{plain} << QStringList{home + " -> " + plain}
            << QStringList{plain + "=H"} << false;
        // The router that now has the name takes the options of one that is gone, as when its
        // key was renamed or the box was replaced.
        QTest::newRow("the one ticked removed")
            << QStringList{"Home 127.0.0.1:1013"} << QStringList{plain + "=H"} << QString()
            << QStringList{"Attic 127.0.0.1:1014"} << QStringList{plain} << QStringList{}
            << QStringList{plain + "=H"} << false;
        // Options follow the subkey, but here the port and so the name stay the same, so nothing
        // moves.
        QTest::newRow("key renamed")
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1013"} << QStringList{home + "=H"} << QString()
            << QStringList{"Attic 127.0.0.1:1014", "House 127.0.0.1:1013"} << QStringList{attic, home}
            << QStringList{} << QStringList{home + "=H"} << false;
        QTest::newRow("own numbers follow")
            << QStringList{"Home 127.0.0.1:1013 5551"} << QStringList{plain + "=H", plain + " 5551=N"} << QString()
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1013 5551"} << QStringList{attic, home, home + " 5551"}
            << QStringList{plain + " -> " + home, plain + " 5551 -> " + home + " 5551"}
            << QStringList{home + "=H", home + " 5551=N"} << false;
        QTest::newRow("on other hosts")
            << QStringList{"Home 127.0.0.1:1013"} << QStringList{plain + "=H"} << QString()
            << QStringList{"Attic 127.0.0.2:1013", "Home 127.0.0.1:1013"} << QStringList{otherHost, plain}
            << QStringList{} << QStringList{plain + "=H"} << false;
        // A lone router's name has no port, so editing the port leaves the name and its options as
        // they are.
        QTest::newRow("port edited")
            << QStringList{"Home 127.0.0.1:1013"} << QStringList{plain + "=H"} << QString()
            << QStringList{"Home 127.0.0.1:1015"} << QStringList{plain} << QStringList{} << QStringList{plain + "=H"} << false;
        QTest::newRow("host edited")
            << QStringList{"Home 127.0.0.1:1013 5551"} << QStringList{plain + "=H", plain + " 5551=N"} << QString()
            << QStringList{"Home 127.0.0.2:1013 5551"} << QStringList{otherHost, otherHost + " 5551"}
            << QStringList{plain + " -> " + otherHost, plain + " 5551 -> " + otherHost + " 5551"}
            << QStringList{otherHost + "=H", otherHost + " 5551=N"} << false;
        QTest::newRow("port edited beside another")
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1013"} << QStringList{home + "=H"} << QString()
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1015"} << QStringList{attic, moved}
            << QStringList{home + " -> " + moved} << QStringList{moved + "=H"} << false;
        // The options swap names because each follows its own subkey, not the port.
        QTest::newRow("ports swapped")
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1013"} << QStringList{home + "=H", attic + "=A"}
            << QString() << QStringList{"Attic 127.0.0.1:1013", "Home 127.0.0.1:1014"} << QStringList{home, attic}
            << QStringList{attic + " -> " + home, home + " -> " + attic} << QStringList{home + "=A", attic + "=H"} << false;
        // A port edited to that of a router gone: the options under that name are the line's, as
        // for a router added there; its own, never written over, stay behind.
        QTest::newRow("edited onto a gone router's port")
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1013", "Zoo 127.0.0.1:1015"}
            << QStringList{home + "=H", moved + "=Z"} << QString()
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1015"} << QStringList{attic, moved}
            << QStringList{} << QStringList{moved + "=Z"} << false;
        // Options of the plain name that do not say whose they are were the first router's.
        QTest::newRow("kept by an older version")
            << QStringList{} << QStringList{plain + "=H"} << QString()
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1013"} << QStringList{attic, home}
            << QStringList{plain + " -> " + attic} << QStringList{attic + "=H"} << false;
        // An earlier version named the owner by its line: its router keeps them when another
        // joins, and when its own port was edited.
        QTest::newRow("owner by line, another added")
            << QStringList{} << QStringList{plain + "=H"} << home
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1013"} << QStringList{attic, home}
            << QStringList{plain + " -> " + home} << QStringList{home + "=H"} << false;
        QTest::newRow("owner by line, port edited")
            << QStringList{} << QStringList{plain + "=H"} << home << QStringList{"Home 127.0.0.1:1015"}
            << QStringList{plain} << QStringList{} << QStringList{plain + "=H"} << false;
        QTest::newRow("port edited beside another, settings held")
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1013"} << QStringList{home + "=H"} << QString()
            << QStringList{"Attic 127.0.0.1:1014", "Home 127.0.0.1:1015"} << QStringList{attic, moved}
            << QStringList{home + " -> " + moved} << QStringList{moved + "=H"} << true;
        QTest::newRow("host edited, settings held")
            << QStringList{"Home 127.0.0.1:1013 5551"} << QStringList{plain + "=H", plain + " 5551=N"} << QString()
            << QStringList{"Home 127.0.0.2:1013 5551"} << QStringList{otherHost, otherHost + " 5551"}
            << QStringList{plain + " -> " + otherHost, plain + " 5551 -> " + otherHost + " 5551"}
            << QStringList{otherHost + "=H", otherHost + " 5551=N"} << true;
    }
    void routerLinesKeepTheirOptions()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, ticked);
        QFETCH(QString, formerOwner);
        QFETCH(QStringList, after);
        QFETCH(QStringList, names);
        QFETCH(QStringList, moved);
        QFETCH(QStringList, tickedAfter);
        QFETCH(bool, heldAtFirstStart);
        kestrin::testing::TestEnvironment env;
        writeKey(QString::fromLatin1(VirtualTapiProvider::SwitchKey), {{"Enabled", "0"}});
        configureRouters(before);
        // Rows without earlier routers skip the first start; their ticks are written straight into
        // the options.
        std::optional<StartedLines> first;
        if (!before.isEmpty())
            first.emplace();
        for (const QString& tick : ticked) {
            const QString name = tick.section(u'=', 0, 0);
            // Each ticked name must be a line of the first start, when there was one.
            QVERIFY(!first || first->names.contains(name));
            kestrin::registry::RegSetText(Root::CurrentUser, OptionsKey + u'\\' + name, "Monitor", "1");
            kestrin::registry::RegSetText(Root::CurrentUser, OptionsKey + u'\\' + name, "PrependIncoming",
                                          tick.section(u'=', 1));
        }
        if (!formerOwner.isEmpty()) {
            kestrin::registry::RegSetText(Root::CurrentUser, OptionsKey + u'\\' + ticked[0].section(u'=', 0, 0),
                                          "RouterLine", formerOwner);
        }
        // Shuts the first start down before the routers are reconfigured, since StartedLines'
        // destructor ends the lines.
        first.reset();
        configureRouters(after);
        if (heldAtFirstStart) {
            // The held start runs inside a transaction on the user hive. The test requires
            // transaction to return false, which is what the lambda returns.
            kestrin::registry::Hive holder(kestrin::registry::userHivePath());
            std::optional<StartedLines> held;
            QVERIFY(!holder.transaction([&] {
                held.emplace();
                return false;
            }));
            QCOMPARE(held->names, names);
            QVERIFY(held->moved.isEmpty());
            QStringList notMoved;
            // Every move expected later is reported here as not made, under the subkey "Home".
            for (const QString& move : moved)
                notMoved.append("Home: " + move);
            QCOMPARE(held->notMoved, notMoved);
            // Writing defaults under the new names does not stop the next start from moving the
            // options there, as the second start checks.
            held->saveOptions();
        }
        {
            StartedLines second;
            QCOMPARE(second.names, names);
            QCOMPARE(second.moved, moved);
            QCOMPARE(second.ticked(), tickedAfter);
            // What only said whose options they were does not stay behind the routers gone.
            for (const QString& line : kestrin::registry::hive(Root::CurrentUser).subkeys(OptionsKey)) {
                QVERIFY2(second.names.contains(line)
                             || kestrin::registry::RegGetValue(Root::CurrentUser, OptionsKey + u'\\' + line, "Monitor").isValid(),
                         qPrintable(line));
            }
        }
        // Once only.
        StartedLines third;
        QCOMPARE(third.names, names);
        QVERIFY(third.moved.isEmpty());
        QCOMPARE(third.ticked(), tickedAfter);
    }

    void virtualLinesSwitchedOff()
    {
        kestrin::testing::TestEnvironment env;
        writeKey(QString::fromLatin1(VirtualTapiProvider::SwitchKey), {{"Enabled", "0"}});
        // The router gives the only line; the virtual provider lists no lines at all.
        writeKey(routerKey("box"), {{"Host", "127.0.0.1"}});
        VirtualTapiProvider virtualProvider;
        const auto lines = makeTelephonyLines(virtualProvider, OptionsKey);
        qint32 count = 0;
        QCOMPARE(lines->TapiLineInitEx([](const TapiEvent&) {}, count, "Kestrin"), 0);
        QCOMPARE(count, 1);
        QCOMPARE(lines->getDeviceName(0), QString("Router call monitor (127.0.0.1)"));
        QVERIFY(virtualProvider.lines().isEmpty());
    }
};

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTelephonyLines)
#include "tst_telephony_lines.moc"
