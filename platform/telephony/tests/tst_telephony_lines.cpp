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

} // namespace

class TestTelephonyLines : public QObject {
    Q_OBJECT
private slots:
    // Virtual lines first, then the routers' lines; events and routines speak the joined ids.
    void virtualThenRouterLines()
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

        VirtualTapiProvider virtualProvider;
        VirtualPhoneControl control(virtualProvider);
        const auto lines = makeTelephonyLines(virtualProvider);
        QStringList messages;
        connect(lines.get(), &TelephonyLines::message, [&](const QString& m) { messages.append(m); });
        QList<TapiEvent> events;
        qint32 count = 0;
        QCOMPARE(lines->TapiLineInitEx([&](const TapiEvent& e) { events.append(e); }, count, "Kestrin"), 0);
        QCOMPARE(messages.size(), 2); // the subkey without Host and the bad port, each named
        QVERIFY(messages[0].contains("bad port")); // in subkey order
        QVERIFY(messages[1].contains("no host"));

        QCOMPARE(count, 6);
        const QStringList names{"Virtual Line 1", "Virtual Line 2", "Office", "Router call monitor (127.0.0.1)",
                                "Router call monitor (127.0.0.1) 5551", "Router call monitor (127.0.0.1) 5552"};
        for (qint32 line = 0; line < count; ++line)
            QCOMPARE(lines->getDeviceName(line), names[line]);
        QCOMPARE(lines->getDeviceIdFromName("Office"), 2);
        QCOMPARE(lines->getAdvancedFeatures(2, 0, 6, 0), 0);
        QCOMPARE(lines->getDeviceName(6), QString());
        QCOMPARE(lines->TapiLineOpen(6, MediaModeInteractiveVoice, PrivilegeMonitor, 27, 0), TapiErrBadLine);

        QCOMPARE(lines->TapiLineOpen(0, MediaModeInteractiveVoice, PrivilegeOwnerAndMonitor, 27, 0), 0);
        QCOMPARE(lines->TapiLineOpen(4, MediaModeInteractiveVoice, PrivilegeMonitor, 27, 0), 0);
        QTRY_VERIFY(client);
        VirtualPhoneControl::Offer offer;
        offer.caller = "0301234";
        control.ring(0, offer);
        client->write("d;RING;0;0309999;5551;SIP0;\n");
        QTRY_COMPARE(events.size(), 2);
        QList<qint32> eventLines{events[0].line, events[1].line};
        std::sort(eventLines.begin(), eventLines.end());
        QCOMPARE(eventLines, (QList<qint32>{0, 4}));
        QVERIFY(events[0].handle != events[1].handle);
        for (const TapiEvent& e : events) {
            QCOMPARE(lines->getCallRelevantInfos(e.line, e.callRef, ItemCallerId),
                     e.line == 0 ? QString("0301234") : QString("0309999"));
        }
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
