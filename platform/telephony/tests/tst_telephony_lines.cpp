#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "platform/telephony/TelephonyLines.h"
#include "platform/telephony/VirtualPhoneControl.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace kestrin::telephony;
using kestrin::registry::Root;

namespace {

void writeKey(const QString& key, const QList<QPair<QString, QString>>& values)
{
    kestrin::registry::hive(Root::LocalMachine).createKey(key);
    for (const auto& [name, text] : values)
        kestrin::registry::RegSetText(Root::LocalMachine, key, name, text);
}

QString routerKey(const QString& subkey)
{
    return QString::fromLatin1(RoutersKey) + u'\\' + subkey;
}

QString modemKey(const QString& subkey)
{
    return QString::fromLatin1(ModemsKey) + u'\\' + subkey;
}

} // namespace

class TestTelephonyLines : public QObject {
    Q_OBJECT
private slots:
    // Virtual lines first, then modems, then the routers' lines; events and routines speak the
    // joined ids.
    void virtualThenModemThenRouterLines()
    {
        kestrin::testing::TestEnvironment env;
        QTcpServer router;
        QVERIFY(router.listen(QHostAddress::LocalHost));
        QPointer<QTcpSocket> client;
        connect(&router, &QTcpServer::newConnection, [&] { client = router.nextPendingConnection(); });
        writeKey(routerKey("box"), {{"Host", "127.0.0.1"}, {"Port", QString::number(router.serverPort())},
                                    {"Numbers", "5551; ;5552"}});
        writeKey(routerKey("no host"), {{"Port", "1012"}});
        writeKey(routerKey("bad port"), {{"Host", "192.0.2.1"}, {"Port", "70000"}, {"Name", "Office"}});
        writeKey(modemKey("usb"), {{"Device", "/dev/serial/by-id/usb-modem"}, {"RingGap", "soon"}, {"Speed", "12345"}});
        writeKey(modemKey("no device"), {{"Name", "Fax"}});

        VirtualTapiProvider virtualProvider;
        VirtualPhoneControl control(virtualProvider);
        const auto lines = makeTelephonyLines(virtualProvider);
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
        QCOMPARE(lines->getDeviceIdFromName("Office"), 3);
        QCOMPARE(lines->getAdvancedFeatures(2, 0, 6, 0), 0);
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
        QTRY_COMPARE(events.size(), 2);
        QList<qint32> eventLines{events[0].line, events[1].line};
        std::sort(eventLines.begin(), eventLines.end());
        QCOMPARE(eventLines, (QList<qint32>{0, 5}));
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
        QTest::addColumn<QList<QStringList>>("routers"); // subkey, host, port, name, numbers
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("two routers on one host")
            << QList<QStringList>{{"a", "127.0.0.1", "1012", "", ""}, {"b", "127.0.0.1", "1013", "", "5551"}}
            << QStringList{"Router call monitor (127.0.0.1)", "Router call monitor (127.0.0.1:1013)",
                           "Router call monitor (127.0.0.1:1013) 5551"}
            << QStringList{};
        QTest::newRow("one Name twice")
            << QList<QStringList>{{"a", "192.0.2.1", "1012", "Office", ""}, {"b", "192.0.2.2", "1012", "office", ""}}
            << QStringList{"Office", "office"}
            << QStringList{"Routers\\a and Software\\Telephony\\Routers\\b: the line name \"office\" is given twice"};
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
        writeKey(QString::fromLatin1(VirtualTapiProvider::SwitchKey), {{"Enabled", "0"}});
        for (const QStringList& router : routers)
            writeKey(routerKey(router[0]),
                     {{"Host", router[1]}, {"Port", router[2]}, {"Name", router[3]}, {"Numbers", router[4]}});
        VirtualTapiProvider virtualProvider;
        const auto lines = makeTelephonyLines(virtualProvider);
        QStringList messages;
        connect(lines.get(), &TelephonyLines::message, [&](const QString& m) { messages.append(m); });
        qint32 count = 0;
        QCOMPARE(lines->TapiLineInitEx([](const TapiEvent&) {}, count, "Kestrin"), 0);
        QStringList listed;
        for (qint32 line = 0; line < count; ++line)
            listed.append(lines->getDeviceName(line));
        QCOMPARE(listed, names);
        QCOMPARE(messages.size(), problems.size());
        for (qsizetype i = 0; i < problems.size(); ++i)
            QVERIFY2(messages[i].contains(problems[i]), qPrintable(messages[i]));
        QCOMPARE(lines->TapiLineShutDown(), 0);
    }

    void virtualLinesSwitchedOff()
    {
        kestrin::testing::TestEnvironment env;
        writeKey(QString::fromLatin1(VirtualTapiProvider::SwitchKey), {{"Enabled", "0"}});
        writeKey(routerKey("box"), {{"Host", "127.0.0.1"}});
        VirtualTapiProvider virtualProvider;
        const auto lines = makeTelephonyLines(virtualProvider);
        qint32 count = 0;
        QCOMPARE(lines->TapiLineInitEx([](const TapiEvent&) {}, count, "Kestrin"), 0);
        QCOMPARE(count, 1);
        QCOMPARE(lines->getDeviceName(0), QString("Router call monitor (127.0.0.1)"));
        QVERIFY(virtualProvider.lines().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTelephonyLines)
#include "tst_telephony_lines.moc"
