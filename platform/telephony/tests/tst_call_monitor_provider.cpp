/*
 * Tests a provider that watches a router's call monitor over TCP. Each case starts a local
 * QTcpServer in the router's place and opens a line so the provider connects to it. It then writes
 * monitor lines through the accepted socket and compares the call states the provider reports. The
 * Fixture records each event with the caller and called numbers read back from the provider at
 * delivery, and each log message the provider emits. Cases cover line names, refused operations,
 * lines for own numbers, outages and reconnects, overlong input, the bound on live calls and the
 * disconnect when the last line closes.
 */
#include "platform/telephony/CallMonitorProvider.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace kestrin::telephony;

namespace {

// What a line reported: the state with the numbers the engine would read on arrival.
struct Seen {
    qint32 line;
    qint32 state;
    // Read through getCallRelevantInfos inside the callback, so these show the call's numbers as
    // they stood when the event arrived, not as later events changed them.
    QString caller;
    QString called;
    // Compared across events to tell whether two states belong to one call.
    qint32 handle;
};

// A router's call monitor on 127.0.0.1 and a provider watching it.
struct Fixture {
    // Listens on the port given, or on a free one for 0; a test can close it and listen again on
    // the same serverPort to make the router go away and come back.
    QTcpServer server;
    std::unique_ptr<CallMonitorProvider> provider;
    // A QPointer reads null until newConnection assigns an accepted socket, and again if that
    // socket object is deleted; each new connection overwrites it.
    QPointer<QTcpSocket> client;
    QList<Seen> seen;
    QStringList messages;

    explicit Fixture(QStringList numbers = {}, quint16 port = 0)
    {
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QObject::connect(&server, &QTcpServer::newConnection, [this] { client = server.nextPendingConnection(); });
        // The router's port is read from the server after listen, so a port of 0 has already
        // become the real one.
        provider = std::make_unique<CallMonitorProvider>(
            QList<RouterConfig>{{QStringLiteral("127.0.0.1"), server.serverPort(), {}, numbers, {}}});
        QObject::connect(provider.get(), &CallMonitorProvider::message, [this](const QString& m) { messages.append(m); });
        qint32 count = 0;
        provider->TapiLineInitEx(
            [this](const TapiEvent& e) {
                // The numbers are fetched while the event is being delivered, which is what makes
                // Seen a snapshot at arrival.
                seen.append({e.line, e.callState, provider->getCallRelevantInfos(e.line, e.callRef, ItemCallerId),
                             provider->getCallRelevantInfos(e.line, e.callRef, ItemCalledId), e.handle});
            },
            count, "Kestrin");
    }
    // Opening a line is what makes the provider connect; QTRY_VERIFY spins the event loop until
    // the server has accepted, so send can follow at once.
    void openAndConnect(qint32 line = 0)
    {
        QCOMPARE(provider->TapiLineOpen(line, MediaModeInteractiveVoice, PrivilegeOwnerAndMonitor, 27, 0), 0);
        QTRY_VERIFY(client);
    }
    void send(const QByteArray& bytes)
    {
        // flush writes what it can without blocking; the provider reads the bytes only when the
        // event loop runs, which the QTRY macros provide.
        client->write(bytes);
        client->flush();
    }
    // Only the sequence of states, so one QTRY_COMPARE can wait for a whole expected run.
    QList<qint32> states() const
    {
        QList<qint32> result;
        for (const Seen& s : seen)
            result.append(s.state);
        return result;
    }
};

} // namespace

class TestCallMonitorProvider : public QObject {
    Q_OBJECT
private slots:
    void ringAnswerHangUp()
    {
        Fixture f;
        f.openAndConnect();
        QCOMPARE(f.provider->getDeviceName(0), QString("Router call monitor (127.0.0.1)"));
        QCOMPARE(f.provider->getMediaModes(0), MediaModeInteractiveVoice | MediaModeDataModem);
        // All three records share connection id 0. DISCONNECT takes the call straight to idle,
        // with no disconnected state in between.
        f.send("d;RING;0;0301234;5551;SIP0;\r\nd;CONNECT;0;10;0301234;\r\nd;DISCONNECT;0;42;\r\n");
        QTRY_COMPARE(f.states(), (QList<qint32>{CallStateOffering, CallStateConnected, CallStateIdle}));
        QCOMPARE(f.seen[0].caller, QString("0301234"));
        QCOMPARE(f.seen[0].called, QString("5551"));
        // A handle of 0 would not identify a call, and the idle must carry the same handle as the
        // offering.
        QVERIFY(f.seen[0].handle != 0);
        QCOMPARE(f.seen[2].handle, f.seen[0].handle);
        // A call monitor only watches.
        QCOMPARE(f.provider->TapiLineAnswer(0, f.seen[0].handle), TapiErrOperationUnavailable);
        // Whatever this query selects, the dial bit must be clear.
        QCOMPARE(f.provider->getAdvancedFeatures(0, 0, 6, 0) & AdvancedFeatureCanDial, 0);
        QVERIFY(f.messages.isEmpty());
    }

    void ownNumbersHaveLinesOfTheirOwn()
    {
        Fixture f({"5552"});
        QCOMPARE(f.provider->getDeviceName(1), QString("Router call monitor (127.0.0.1) 5552"));
        f.openAndConnect(0);
        QCOMPARE(f.provider->TapiLineOpen(1, MediaModeDataModem, PrivilegeMonitor, 27, 0), 0);
        f.send("d;CALL;1;10;5552;0301234;SIP0;\nd;RING;2;0309999;5551;SIP0;\n"
               "d;RING;1;0308888;5552;SIP0;\n"); // a RING on a live connection ends its call first
        QTRY_COMPARE(f.seen.size(), 5);
        const QList<QPair<qint32, qint32>> expected{{1, CallStateDialing},  {1, CallStateRingback},
                                                    {0, CallStateOffering}, {1, CallStateIdle},
                                                    {1, CallStateOffering}};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(f.seen[i].line, expected[i].first);
            QCOMPARE(f.seen[i].state, expected[i].second);
        }
        // For an outgoing call, the own number is the caller.
        QCOMPARE(f.seen[1].caller, QString("5552"));
        QCOMPARE(f.seen[1].called, QString("0301234"));
        // The reused connection id 1 still yields a fresh handle.
        QVERIFY(f.seen[4].handle != f.seen[0].handle);
    }

    void restartMidCallEndsTheCallAndReconnects()
    {
        Fixture f;
        f.openAndConnect();
        f.send("d;RING;0;0301234;5551;SIP0;\n");
        QTRY_COMPARE(f.states(), QList<qint32>{CallStateOffering});
        // Kept so the server can listen again on the port the provider is configured with.
        const quint16 port = f.server.serverPort();
        f.server.close();
        // Closing the server and the socket together leaves the provider nothing to reconnect to;
        // the offered call ends with idle alone.
        f.client->close();
        QTRY_COMPARE(f.states(), (QList<qint32>{CallStateOffering, CallStateIdle}));
        QTRY_COMPARE(f.messages.size(), 1);
        QVERIFY(f.server.listen(QHostAddress::LocalHost, port));
        // Reconnecting waits for the provider's next attempt after a pause, so the timeout is
        // longer than the default.
        QTRY_VERIFY_WITH_TIMEOUT(f.client && f.client->state() == QAbstractSocket::ConnectedState, 10000);
        f.send("d;RING;0;0301234;5551;SIP0;\n");
        // A third state means the call after the reconnect was offered.
        QTRY_COMPARE(f.states().size(), 3);
        QCOMPARE(f.messages.size(), 2); // lost, then back
    }

    void unreachableAtStartIsWatchedUntilItListens()
    {
        quint16 port = 0;
        {
            // Finds a port that is free and then releases it, so that nothing listens there at
            // first.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        Fixture f({}, port);
        // The Fixture needs to listen to construct itself; closing before the line opens makes the
        // provider's first attempt fail.
        f.server.close();
        QCOMPARE(f.provider->TapiLineOpen(0, MediaModeInteractiveVoice, PrivilegeOwnerAndMonitor, 27, 0), 0);
        // The single message is the report that the router cannot be reached.
        QTRY_COMPARE(f.messages.size(), 1);
        QVERIFY(f.server.listen(QHostAddress::LocalHost, port));
        // The provider keeps trying, so it connects once the port listens again.
        QTRY_VERIFY_WITH_TIMEOUT(f.client, 10000);
        f.send("d;RING;0;0301234;5551;SIP0;\n");
        QTRY_COMPARE(f.states(), QList<qint32>{CallStateOffering});
    }

    void overlongLinePassedOverOnce()
    {
        Fixture f;
        f.openAndConnect();
        // Neither the megabyte line nor the 8 KiB line yields a call, and only one message is
        // logged; the RING that follows is still read as a call.
        f.send(QByteArray(1024 * 1024, 'x') + "\n" + QByteArray(8192, 'y') + "\nd;RING;0;0301234;5551;SIP0;\n");
        QTRY_COMPARE(f.states(), QList<qint32>{CallStateOffering});
        QCOMPARE(f.messages.size(), 1);
    }

    // A peer that accepts and closes, at once or after a line, is no connection: the pauses
    // grow; the first line says so, and a line read says it back until it goes again.
    void shortConnectionsAreAnOutage_data()
    {
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("closed at once") << QByteArray();
        QTest::newRow("closed after a line") << QByteArray("d;RING;0;0301234;5551;SIP0;\r\n");
    }
    void shortConnectionsAreAnOutage()
    {
        QFETCH(QByteArray, said);
        Fixture f;
        QList<qint64> attempts;
        QElapsedTimer clock;
        clock.start();
        // Drops the Fixture's handler so client stays null and this handler alone serves
        // connections.
        f.server.disconnect();
        // Each accepted peer writes said and closes at once; the socket deletes itself once it is
        // disconnected.
        QObject::connect(&f.server, &QTcpServer::newConnection, [&] {
            attempts.append(clock.elapsed());
            QTcpSocket* peer = f.server.nextPendingConnection();
            peer->write(said);
            peer->disconnectFromHost();
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
        });
        QCOMPARE(f.provider->TapiLineOpen(0, MediaModeInteractiveVoice, PrivilegeOwnerAndMonitor, 27, 0), 0);
        QTRY_COMPARE_WITH_TIMEOUT(attempts.size(), 4, 20000);
        // The fourth attempt comes at least 3 s after the third, which shows that the pause has
        // grown.
        QVERIFY2(attempts[3] - attempts[2] >= 3000, qPrintable(QString::number(attempts[3] - attempts[2])));
        QVERIFY2(f.messages.value(0).contains("no connection to 127.0.0.1"), qPrintable(f.messages.join('\n')));
        // Closing without a line reports the outage once. Reading a line may report the source
        // back and lost again, so at most two messages per attempt.
        if (said.isEmpty())
            QCOMPARE(f.messages.size(), 1);
        else
            QVERIFY2(f.messages.size() <= 2 * attempts.size(), qPrintable(f.messages.join('\n')));
    }

    // RINGs on ever new connection ids: beyond the bound each new call ends the oldest.
    void liveCallsAreBounded()
    {
        Fixture f;
        f.openAndConnect();
        QByteArray rings;
        // Every RING has its own connection id and none is ended, so the live calls only grow.
        for (int id = 0; id < 1000; ++id)
            rings += "d;RING;" + QByteArray::number(id) + ";0301234;5551;SIP0;\n";
        f.send(rings);
        const auto count = [&f](qint32 state) { return f.states().count(state); };
        // With a bound of 32, as the message text expects, 968 of the 1000 calls are ended to make
        // room.
        const qsizetype ended = 1000 - CallMonitorProvider::MaxLiveCalls;
        QTRY_COMPARE_WITH_TIMEOUT(count(CallStateOffering), 1000, 20000);
        QTRY_COMPARE(count(CallStateIdle), ended);
        const auto firstEnd = std::find_if(f.seen.cbegin(), f.seen.cend(),
                                           [](const Seen& s) { return s.state == CallStateIdle; });
        QCOMPARE(firstEnd->handle, f.seen[0].handle); // the oldest goes first
        // The overflow is logged once, not once per ended call.
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages[0].contains("more than 32 calls at once"), qPrintable(f.messages[0]));

        QByteArray ends;
        // The live calls are the last MaxLiveCalls ids, from ended up to 999; only these are
        // disconnected.
        for (int id = int(ended); id < 1000; ++id)
            ends += "d;DISCONNECT;" + QByteArray::number(id) + ";1;\n";
        f.send(ends);
        // Each call ends once: 968 ended by the bound plus 32 by DISCONNECT makes 1000 idles.
        QTRY_COMPARE(count(CallStateIdle), 1000);
        QCOMPARE(f.messages.size(), 1);
    }

    void closingTheLastLineDisconnects()
    {
        Fixture f;
        f.openAndConnect();
        // With no line left open, the provider drops the connection; an intended close is no
        // outage, so nothing is logged.
        QCOMPARE(f.provider->TapiLineClose(0), 0);
        QTRY_COMPARE(f.client->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(f.messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCallMonitorProvider)
#include "tst_call_monitor_provider.moc"
