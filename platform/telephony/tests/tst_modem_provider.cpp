#include "platform/telephony/ModemProvider.h"
#include "platform/telephony/tests/FakeModem.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace kestrin::telephony;
using kestrin::testing::Answers;
using kestrin::testing::FakeModem;

namespace {

// What the fake modem receives when the config has no init of its own and both commands are
// answered OK.
const QByteArrayList DefaultInit{"ATZ", "AT+VCID=1"};

// A call ends this many seconds after its last RING; short gaps keep the waits short.
ModemConfig withRingGap(int seconds)
{
    ModemConfig config;
    config.ringGapSeconds = seconds;
    return config;
}

// A modem line and what it reported: each event in words, with the numbers on arrival.
struct Fixture {
    QTemporaryDir dir;
    // Declared after dir, so the temporary directory exists when its path is taken, and before
    // modem, which needs the link.
    QString link = dir.filePath("modem");
    FakeModem modem{link};
    std::unique_ptr<ModemProvider> provider;
    QStringList seen;
    QStringList messages;

    // The opener defaults to the real device open; a test passes its own to inject a failure.
    explicit Fixture(ModemConfig config = {}, SerialDevice::Opener opener = SerialDevice::openDevice)
    {
        config.device = link;
        config.ownNumber = "5551";
        provider = std::make_unique<ModemProvider>(QList<ModemConfig>{config}, opener);
        QObject::connect(provider.get(), &ModemProvider::message, [this](const QString& m) { messages.append(m); });
        qint32 count = 0;
        provider->TapiLineInitEx([this](const TapiEvent& e) { seen.append(describe(e)); }, count, "Kestrin");
    }
    qint32 open() { return provider->TapiLineOpen(0, MediaModeInteractiveVoice, PrivilegeOwnerAndMonitor, 27, 0); }
    // The modem plugged in, its line open and caller ID switched on.
    void ready()
    {
        modem.plug();
        QCOMPARE(open(), 0);
        QTRY_COMPARE(modem.commands, DefaultInit);
    }

    QString describe(const TapiEvent& e) const
    {
        // A caller-ID event carries its number and name itself; a state event's numbers are read
        // from the provider.
        if (e.messageType == MessageCallerId)
            return QStringList{"callerid", e.number, e.name}.join('|');
        return QStringList{tapiValueName(ValueKindCallState, e.callState),
                           provider->getCallRelevantInfos(e.line, e.callRef, ItemCallerId),
                           provider->getCallRelevantInfos(e.line, e.callRef, ItemCallerName),
                           provider->getCallRelevantInfos(e.line, e.callRef, ItemCalledId)}
            .join('|');
    }
};

// A RING with no caller ID: offered, then disconnected and idle once the gap passes, with the own
// number as the called id.
const QStringList RingAlone{"offering|||5551", "disconnected|||5551", "idle|||5551"};

} // namespace

class TestModemProvider : public QObject {
    Q_OBJECT
private slots:
    void initSequence_data()
    {
        QTest::addColumn<QStringList>("init");
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<QByteArrayList>("commands");
        QTest::addColumn<QString>("message");

        QTest::newRow("caller ID on") << QStringList{} << Answers{} << DefaultInit << "";
        // The answer list for +VCID has one ERROR, so the fallback AT#CID=1 is tried and gets the
        // default OK.
        QTest::newRow("+VCID refused") << QStringList{} << Answers{{"AT+VCID=1", {"ERROR"}}}
                                       << QByteArrayList{"ATZ", "AT+VCID=1", "AT#CID=1"} << "";
        // After both are refused, the modem is put in voice mode and +VCID is tried again; its
        // list is used up, so that answer is OK.
        QTest::newRow("both refused, voice mode first")
            << QStringList{} << Answers{{"AT+VCID=1", {"ERROR"}}, {"AT#CID=1", {"ERROR"}}}
            << QByteArrayList{"ATZ", "AT+VCID=1", "AT#CID=1", "AT+FCLASS=8", "AT+VCID=1"} << "";
        // Two ERRORs for +VCID refuse the retry as well, so the provider logs that caller ID could
        // not be switched on.
        QTest::newRow("no caller ID at all")
            << QStringList{} << Answers{{"AT+VCID=1", {"ERROR", "ERROR"}}, {"AT#CID=1", {"ERROR"}}}
            << QByteArrayList{"ATZ", "AT+VCID=1", "AT#CID=1", "AT+FCLASS=8", "AT+VCID=1"}
            << "took no caller-ID command";
        // An own init replaces the default, and the text of an answer goes to the log.
        QTest::newRow("own init, its answer logged")
            << QStringList{"ATI", "AT+VCID=1"} << Answers{{"ATI", {"Fake modem 1.0\r\nOK"}}}
            << QByteArrayList{"ATI", "AT+VCID=1"} << "Fake modem 1.0";
        // An empty answer is echoed with no result, so the provider waits out the answer time and
        // sends ATZ again.
        QTest::newRow("silent at the first try, answering at the second")
            << QStringList{} << Answers{{"ATZ", {""}}} << QByteArrayList{"ATZ", "ATZ", "AT+VCID=1"} << "";
        // After two silent tries the init stops there, with no further command, and the silence is
        // logged.
        QTest::newRow("silent at both tries")
            << QStringList{} << Answers{{"ATZ", {"", ""}}} << QByteArrayList{"ATZ", "ATZ"} << "no answer to \"ATZ\"";
    }
    void initSequence()
    {
        QFETCH(QStringList, init);
        QFETCH(Answers, answers);
        QFETCH(QByteArrayList, commands);
        QFETCH(QString, message);
        ModemConfig config = withRingGap(1);
        config.init = init;
        config.timings = {1000, 1000, 500};
        Fixture f(config);
        f.modem.plug(answers);
        QCOMPARE(f.open(), 0);
        QTRY_COMPARE(f.modem.commands, commands);
        if (message.isEmpty()) {
            QTest::qWait(1200); // past a command's answer time
            QCOMPARE(f.messages, QStringList{});
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(f.messages.size(), 1, 5000);
            QVERIFY2(f.messages[0].contains(message), qPrintable(f.messages[0]));
        }
        // RING is watched whatever the modem took.
        f.modem.send("RING\r\n");
        // The RING is still a call after a refused or failed init.
        QTRY_COMPARE_WITH_TIMEOUT(f.seen, RingAlone, 3000);
    }

    // A device that streams text while the init waits for answers: a few lines, then one count.
    void textDuringTheInitIsLoggedInPart()
    {
        ModemConfig config;
        config.timings = {1000, 1000, 500};
        QByteArrayList lines;
        // 40 lines; both ATZ tries get them all, 80 in all, with no result code.
        for (int i = 0; i < 40; ++i)
            lines.append("noise line " + QByteArray::number(i) + " of forty bytes, no answer");
        const QByteArray text = lines.join("\r\n");
        Fixture f(config);
        f.modem.plug({{"ATZ", {text, text}}});
        QCOMPARE(f.open(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(f.messages.join('\n').contains("no answer to \"ATZ\""), 6000);
        QTest::qWait(300);
        // The logged noise lines, one count line and the no-answer message.
        QCOMPARE(f.messages.size(), ModemConversation::LoggedAnswerLines + 2);
        QCOMPARE(f.messages.filter("noise line").size(), ModemConversation::LoggedAnswerLines);
        const QStringList counts = f.messages.filter("more lines of the modem not logged");
        // Each of the two tries brought 40 lines, so the count is 80 minus those logged.
        QCOMPARE(counts, QStringList{QString("Modem (modem): (%1 more lines of the modem not logged)")
                                         .arg(80 - ModemConversation::LoggedAnswerLines)});
    }

    // The caller-ID block before or after the first RING; the call ends RingGap after the last.
    void calls_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("message");

        // The block comes before the first RING, so the offering already has number and name. The
        // second RING falls inside the gap and belongs to the same call; DATE and TIME go only to
        // the log.
        QTest::newRow("block then RING")
            << QByteArray("DATE=1215\r\nTIME=0102\r\nNMBR=0301234\r\nNAME=Ann Lee\r\n\r\nRING\r\n\r\nRING\r\n")
            << QStringList{"offering|0301234|Ann Lee|5551", "callerid|0301234|Ann Lee",
                           "disconnected|0301234|Ann Lee|5551", "idle|0301234|Ann Lee|5551"}
            << "caller ID block DATE=1215 TIME=0102";
        // Read in one go: the offering is delivered when the number is known already.
        QTest::newRow("RING then block, repeated at each RING")
            << QByteArray("RING\r\n\r\nNMBR = 0301234\r\n\r\nRING\r\nNMBR = 0301234\r\n\r\n")
            << QStringList{"offering|0301234||5551", "callerid|0301234|", "disconnected|0301234||5551",
                           "idle|0301234||5551"}
            << "";
        // Only the name comes, after the offering, ended by quiet, not by a blank line; the later
        // states show it.
        QTest::newRow("block ended by quiet")
            << QByteArray("RING\r\nNAME=M\xc3\xbcller\r")
            << QStringList{"offering|||5551", "callerid||M\u00fcller", "disconnected||M\u00fcller|5551",
                           "idle||M\u00fcller|5551"}
            << "";
        QTest::newRow("withheld") << QByteArray("NMBR=P\nNAME=P\n\nRING\n")
                                  << QStringList{"offering|||5551", "callerid||", "disconnected|||5551",
                                                 "idle|||5551"}
                                  << "";
        // A block with no RING makes no call; it is dropped and logged.
        QTest::newRow("block without RING dropped") << QByteArray("NMBR=0301234\r\n\r\n") << QStringList{}
                                                    << "caller ID \"0301234\" came without a RING";
        // A modem's clock goes to the log once per call, with the call.
        QTest::newRow("DATE stream, then block and RING")
            << QByteArray("DATE=1\r\n").repeated(20000) + "NMBR = 0301234\r\n\r\nRING\r\n"
            << QStringList{"offering|0301234||5551", "callerid|0301234|", "disconnected|0301234||5551",
                           "idle|0301234||5551"}
            << "caller ID block DATE=1";
        // 2,000 blocks make one message that counts them, not 2,000 messages; the last block has
        // no number, hence the empty quotes.
        QTest::newRow("2,000 DATE-only blocks without a RING")
            << QByteArray("DATE = 1215\r\n\r\n").repeated(2000) << QStringList{}
            << "caller ID \"\" and 1999 blocks before it came without a RING, dropped";
        // The overlong line is only logged, and the RING after it is a call as usual.
        QTest::newRow("overlong line then RING")
            << QByteArray(5 * 1024, 'x') + "\r\nRING\r\n" << RingAlone << "longer than 4096 bytes";
    }
    void calls()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, events);
        QFETCH(QString, message);
        Fixture f(withRingGap(2));
        f.ready();
        // stream, not send, because these inputs can exceed what the terminal holds at once.
        f.modem.stream(stream);
        QTRY_COMPARE_WITH_TIMEOUT(f.seen, events, 6000);
        if (!message.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(f.messages.size(), 1, 4000);
            QVERIFY2(f.messages[0].contains(message), qPrintable(f.messages[0]));
        }
        // When a row expects no events, the wait passes the two-second gap, so a late event would
        // show.
        QTest::qWait(events.isEmpty() ? 2500 : 0);
        QCOMPARE(f.seen, events);
        QCOMPARE(f.messages.size(), message.isEmpty() ? 0 : 1);
    }

    void ringAfterTheGapIsANewCall()
    {
        // With a one-second gap, the second RING comes after the first call has ended and starts a
        // call of its own.
        Fixture f(withRingGap(1));
        f.ready();
        f.modem.send("RING\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(f.seen, RingAlone, 3000);
        f.modem.send("RING\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(f.seen, RingAlone + RingAlone, 3000);
    }

    void unpluggedMidCallThenReplugged()
    {
        Fixture f;
        f.ready();
        f.modem.send("RING\r\n");
        QTRY_COMPARE(f.seen, QStringList{"offering|||5551"});
        // Unplugging closes the terminal and removes the link; the live call ends with
        // disconnected and idle, and "gone" is logged.
        f.modem.unplug();
        QTRY_COMPARE(f.seen, RingAlone);
        QTRY_COMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages[0].contains("gone"), qPrintable(f.messages[0]));

        f.modem.plug();
        // The provider notices the device again and runs the whole init a second time.
        QTRY_COMPARE_WITH_TIMEOUT(f.modem.commands, DefaultInit, 5000); // initialised again
        QCOMPARE(f.messages.size(), 2);
        QVERIFY2(f.messages[1].contains("is there"), qPrintable(f.messages[1]));
        f.modem.send("NMBR=0301234\r\n\r\nRING\r\n");
        // Events 0 to 2 are the first call; event 3 is the new call's offering, with the number
        // known already.
        QTRY_COMPARE(f.seen.size(), 5);
        QCOMPARE(f.seen[3], QString("offering|0301234||5551"));
    }

    void missingAtStartIsWaitedFor()
    {
        Fixture f;
        // A missing device does not refuse the open; the line waits for it.
        QCOMPARE(f.open(), 0);
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages[0].contains("waiting for " + f.link), qPrintable(f.messages[0]));
        QTest::qWait(2500); // a failed retry says nothing more
        QCOMPARE(f.messages.size(), 1);
        f.modem.plug();
        QTRY_COMPARE_WITH_TIMEOUT(f.modem.commands, DefaultInit, 5000);
        f.modem.send("RING\r\n");
        QTRY_COMPARE(f.seen, QStringList{"offering|||5551"});
        // The call is still live when the line closes.
        QCOMPARE(f.provider->TapiLineClose(0), 0);
        QTest::qWait(100);
        QCOMPARE(f.seen.size(), 1); // a closed line hears nothing, not even its call's end
    }

    // Root may open any file: the refusal is injected. Joining the group helps only where the
    // group may read and write the device.
    void permissionDeniedRefusesTheOpen_data()
    {
        QTest::addColumn<QFile::Permissions>("mode");
        QTest::addColumn<QString>("advice");
        // Read and write for the group gives the join-the-group advice; anything less asks for the
        // permissions to change.
        QTest::newRow("0660: the group may") << (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup)
                                             << "; join the group \"%group\" and log in again";
        QTest::newRow("0600: no group may") << (QFile::ReadOwner | QFile::WriteOwner)
                                            << " (owner \"%owner\", group \"%group\", mode 0600); its permissions must change";
        QTest::newRow("0640: the group may only read") << (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup)
                                                       << " (owner \"%owner\", group \"%group\", mode 0640); its permissions must change";
    }
    void permissionDeniedRefusesTheOpen()
    {
        QFETCH(QFile::Permissions, mode);
        QFETCH(QString, advice);
        // Fails as an open refused for lack of access would, so the case holds even for root.
        Fixture f({}, [](const QByteArray&) {
            errno = EACCES;
            return -1;
        });
        f.modem.plug();
        QVERIFY(QFile::setPermissions(f.link, mode));
        // The refusal comes back as the open's result, and its reason is asked for separately.
        QCOMPARE(f.open(), TapiErrAccessDenied);
        const QString reason = f.provider->refusalReason(0, TapiErrAccessDenied);
        const QFileInfo device(f.link);
        // The expected text names the device's owner and group, so both must be known.
        QVERIFY(!device.group().isEmpty() && !device.owner().isEmpty());
        advice.replace("%group", device.group()).replace("%owner", device.owner());
        QCOMPARE(reason, "no access to " + f.link + advice);
        QVERIFY(f.messages.isEmpty()); // said once, by the refusal
        QTest::qWait(2500);
        QVERIFY(f.messages.isEmpty()); // and not tried again
        // The line's name is the device's file name in parentheses.
        QCOMPARE(f.provider->getDeviceName(0), QString("Modem (modem)"));
    }
};

QTEST_GUILESS_MAIN(TestModemProvider)
#include "tst_modem_provider.moc"
