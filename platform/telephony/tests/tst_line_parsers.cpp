/*
 * Table-driven tests of the two line parsers and of the caller-text cleaners. describe turns each
 * parser event into one text, so a table row reads as the events its input should give.
 * readBothWays feeds the same input whole and then one byte at a time, and both results must equal
 * the row. That checks that line ends, blocks and overlong lines split across reads give the same
 * events. The modem rows cover caller-ID blocks, MESG lines, line-end styles, echoed commands and
 * overlong lines. The call-monitor rows cover its record kinds, malformed fields and undecodable
 * bytes.
 */
#include "platform/telephony/CallMonitorParser.h"
#include "platform/telephony/CallerText.h"
#include "platform/telephony/ModemParser.h"

#include <QTest>

using namespace kestrin::telephony;

namespace {

// Events as one text each, so a table row reads as what the line reports.
QString describe(const ModemEvent& event)
{
    switch (event.kind) {
    case ModemEvent::Ring: return QStringLiteral("RING");
    case ModemEvent::CallerId:
        // The number and name are always shown; the extra text, where DATE and TIME are gathered,
        // is appended only when present.
        return QStringLiteral("CID %1|%2").arg(event.number, event.name)
               + (event.text.isEmpty() ? QString() : u'|' + event.text);
    case ModemEvent::Result: return QStringLiteral("RESULT ") + event.text;
    case ModemEvent::Unrecognised: return QStringLiteral("OTHER ") + event.text;
    case ModemEvent::Overlong: return QStringLiteral("OVERLONG");
    }
    // Reached only for a kind outside the listed cases, which then shows as an empty entry.
    return {};
}

QString describe(const CallMonitorEvent& event)
{
    switch (event.kind) {
    case CallMonitorEvent::Ring:
        // The connection id first, then caller>called and the trunk, so a row shows the call's
        // direction.
        return QStringLiteral("RING %1 %2>%3 %4").arg(event.connectionId).arg(event.caller, event.called, event.trunk);
    case CallMonitorEvent::Call:
        return QStringLiteral("CALL %1 %2 %3>%4 %5")
            .arg(event.connectionId)
            .arg(event.extension, event.caller, event.called, event.trunk);
    case CallMonitorEvent::Connect:
        return QStringLiteral("CONNECT %1 %2 %3").arg(event.connectionId).arg(event.extension, event.caller);
    case CallMonitorEvent::Disconnect:
        return QStringLiteral("DISCONNECT %1 %2").arg(event.connectionId).arg(event.seconds);
    case CallMonitorEvent::Ignored: return QStringLiteral("IGNORED ") + event.text;
    case CallMonitorEvent::Overlong: return QStringLiteral("OVERLONG");
    }
    return {};
}

// Fed at once and byte by byte: a line end or a block split across reads reads the same.
template <typename Parser>
QList<QStringList> readBothWays(const QByteArray& input)
{
    QList<QStringList> results;
    // Two passes: chunk equal to the input size feeds it in one piece, chunk 1 feeds it byte by
    // byte.
    for (const qsizetype chunk : {input.size(), qsizetype(1)}) {
        Parser parser;
        QStringList seen;
        const auto take = [&seen](const auto& event) { seen.append(describe(event)); };
        for (qsizetype at = 0; at < input.size(); at += chunk)
            parser.feed(QByteArrayView(input).sliced(at, qMin(chunk, input.size() - at)), take);
        // Only the modem parser has endBlock; if constexpr lets CallMonitorParser compile without
        // it. The end of input stands for the modem going quiet, which flushes a pending block.
        if constexpr (std::is_same_v<Parser, ModemParser>)
            parser.endBlock(take); // the modem went quiet
        results.append(seen);
    }
    return results;
}

} // namespace

class TestLineParsers : public QObject {
    Q_OBJECT
private slots:
    void modem_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("events");
        // 5 KiB, longer than a line the modem parser accepts, so it reads as OVERLONG.
        const QByteArray longLine(5 * 1024, 'x');
        // A blank line ends the block. DATE and TIME are not caller data: they go into the event's
        // extra text as DATE=0321 TIME=1405.
        QTest::newRow("ring then block")
            << QByteArray("RING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 0301234\r\nNAME = Ann Lee\r\n\r\nRING\r\n")
            << QStringList{"RING", "CID 0301234|Ann Lee|DATE=0321 TIME=1405", "RING"};
        // No blank line after the block: the RING itself ends it, and the CID comes before the
        // RING.
        QTest::newRow("block then ring, ended by the ring")
            << QByteArray("DATE = 0321\r\nTIME = 1405\r\nNMBR = 0301234\r\nRING\r\n")
            << QStringList{"CID 0301234||DATE=0321 TIME=1405", "RING"};
        // A block keeps one DATE and one TIME, the last: a stream of them costs nothing more.
        QTest::newRow("100,000 DATE lines, one block")
            << QByteArray("TIME=0102\r\n") + QByteArray("DATE=1\r\n").repeated(100000)
                   + "DATE=1215\r\nNMBR = 0301234\r\nRING\r\n"
            << QStringList{"CID 0301234||DATE=1215 TIME=0102", "RING"};
        // Nothing ends this block but endBlock in readBothWays.
        QTest::newRow("block ended by quiet") << QByteArray("NMBR = 0301234\r\n") << QStringList{"CID 0301234|"};
        // P for withheld and O for out of area both give an empty number and name.
        QTest::newRow("withheld") << QByteArray("NMBR = P\r\nNAME = P\r\n\r\n") << QStringList{"CID |"};
        QTest::newRow("out of area") << QByteArray("NMBR = O\r\n\r\nRING\r\n") << QStringList{"CID |", "RING"};
        QTest::newRow("no blanks, lower case") << QByteArray("nmbr=0301234\r\n\r\n") << QStringList{"CID 0301234|"};
        QTest::newRow("name before number")
            << QByteArray("NAME = Lee Ann\r\nNMBR = 0301234\r\n\r\n") << QStringList{"CID 0301234|Lee Ann"};
        QTest::newRow("UTF-8 name") << QByteArray("NMBR = 1\r\nNAME = J\xC3\xBCrgen M\xC3\xBCller\r\n\r\n")
                                    << QStringList{QString::fromUtf8("CID 1|J\u00fcrgen M\u00fcller")};
        // Not valid UTF-8, so the bytes are read as Windows-1252: 0xFC becomes ü and 0x80 becomes
        // the euro sign.
        QTest::newRow("Windows-1252 name") << QByteArray("NMBR = 1\r\nNAME = J\xFCrgen \x80\r\n\r\n")
                                           << QStringList{QString::fromUtf8("CID 1|J\u00fcrgen \u20ac")};
        // A control character is dropped from a number but turned into a blank in a name; the
        // 100-digit number is cut to 64.
        QTest::newRow("control characters out, number bounded")
            << QByteArray("NMBR = 03\x01" "01\r\nNAME = Ann\x1b[2JLee\r\n\r\n") + "NMBR = " + QByteArray(100, '1') +
                   "\r\n\r\n"
            << QStringList{"CID 0301|Ann [2JLee", "CID " + QString(64, '1') + "|"};
        // The caller data comes as hex in a MESG line; the number it holds comes out like an NMBR
        // one.
        QTest::newRow("MESG number") << QByteArray("MESG = 02073033303132333400\r\nRING\r\n")
                                     << QStringList{"CID 0301234|", "RING"};
        QTest::newRow("MESG name absent, private")
            << QByteArray("NMBR = 0301234\r\nMESG = 08015000\r\n\r\n") << QStringList{"CID 0301234|"};
        QTest::newRow("MESG number absent") << QByteArray("MESG = 04014F00\r\n\r\n") << QStringList{"CID |"};
        // A message-waiting MESG announces no caller, so only the RING is reported.
        QTest::newRow("MESG message waiting is no call") << QByteArray("MESG = 0B01FF00\r\nRING\r\n")
                                                         << QStringList{"RING"};
        QTest::newRow("MESG too short for its length") << QByteArray("MESG = 02093031\r\nRING\r\n")
                                                       << QStringList{"RING"};
        // CR alone ends lines, and two in a row make the blank line that ends the block.
        QTest::newRow("CR line ends") << QByteArray("RING\r\rNMBR = 0301234\rNAME = Ann Lee\r\rRING\r")
                                      << QStringList{"RING", "CID 0301234|Ann Lee", "RING"};
        QTest::newRow("LF line ends") << QByteArray("NMBR = 0301234\n\nRING\n")
                                      << QStringList{"CID 0301234|", "RING"};
        // Echoed command lines give no event; OK and ERROR are results, and other text such as
        // 56000 is Unrecognised.
        QTest::newRow("echoed commands and results")
            << QByteArray("ATZ\r\r\nOK\r\nAT+VCID=1\r\r\nERROR\r\nATI\r\r\n56000\r\nOK\r\n")
            << QStringList{"RESULT OK", "RESULT ERROR", "OTHER 56000", "RESULT OK"};
        QTest::newRow("5 KiB line then ring") << longLine + "\r\nRING\r\n" << QStringList{"OVERLONG", "RING"};
        // The overlong line is reported when it is read and does not break the block around it;
        // the CID still comes before the RING.
        QTest::newRow("5 KiB inside a block")
            << QByteArray("NMBR = 0301234\r\n") + longLine + "\r\nRING\r\n"
            << QStringList{"OVERLONG", "CID 0301234|", "RING"};
    }

    void modem()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, events);
        const QList<QStringList> results = readBothWays<ModemParser>(input);
        // Both feedings must give exactly the row's events.
        QCOMPARE(results[0], events);
        QCOMPARE(results[1], events);
    }

    void callerText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<QString>("text");
        // A four-byte UTF-8 character, which takes two UTF-16 units in a QString.
        const QByteArray smiley("\xF0\x9F\x98\x80");
        const QString smileyText = QString::fromUtf8(smiley);
        QTest::newRow("number drops a control character") << QByteArray("030\x01" "1234") << true << "0301234";
        QTest::newRow("name shows it as a blank") << QByteArray("Ann\x01Lee") << false << "Ann Lee";
        // The cut counts characters: 254 letters plus the four-byte one make 255 and are kept,
        // while 255 letters plus it would make 256, so it goes whole.
        QTest::newRow("name: last character whole at the cut")
            << QByteArray(254, 'a') + smiley << false << QString(254, 'a') + smileyText;
        QTest::newRow("name: character past the cut left out")
            << QByteArray(255, 'a') + smiley << false << QString(255, 'a');
        // Numbers stop at 64 characters: 63 digits plus the four-byte character make 64; 64 digits
        // leave no room for it.
        QTest::newRow("number: last character whole at the cut")
            << QByteArray(63, '1') + smiley << true << QString(63, '1') + smileyText;
        QTest::newRow("number: character past the cut left out")
            << QByteArray(64, '1') + smiley << true << QString(64, '1');
    }

    void callerText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isNumber);
        QFETCH(QString, text);
        const QString read = isNumber ? callerNumber(bytes) : callerName(bytes);
        QCOMPARE(read, text);
        // A cut never leaves half of a surrogate pair at the end.
        QVERIFY(!read.isEmpty() && !read.back().isHighSurrogate());
    }

    // No number is one form whatever line reports it: a null text.
    void emptyCallerTextIsNull()
    {
        // Empty text, or text left with nothing after blanks and control characters go, gives a
        // null QString, not just an empty one.
        QVERIFY(callerNumber(QByteArrayView("")).isNull());
        QVERIFY(callerNumber(QByteArrayView(" \x01 ")).isNull());
        QVERIFY(callerName(QByteArrayView("  ")).isNull());
    }

    void callMonitor_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("events");
        // The first field, a timestamp, is not read; other rows put a bare d there.
        QTest::newRow("ring") << QByteArray("14.12.26 20:01:02;RING;0;0301234;5551;SIP0;\n")
                              << QStringList{"RING 0 0301234>5551 SIP0"};
        QTest::newRow("withheld ring") << QByteArray("14.12.26 20:01:02;RING;1;;5551;SIP0;\n")
                                       << QStringList{"RING 1 >5551 SIP0"};
        QTest::newRow("call") << QByteArray("14.12.26 20:01:02;CALL;2;10;5551;0301234;SIP0;\n")
                              << QStringList{"CALL 2 10 5551>0301234 SIP0"};
        QTest::newRow("connect") << QByteArray("14.12.26 20:01:05;CONNECT;0;10;0301234;\n")
                                 << QStringList{"CONNECT 0 10 0301234"};
        QTest::newRow("disconnect") << QByteArray("14.12.26 20:02:05;DISCONNECT;0;60;\n")
                                    << QStringList{"DISCONNECT 0 60"};
        // Fields past those a record needs are ignored, and the last field needs no separator
        // after it.
        QTest::newRow("extra fields, no trailing separator")
            << QByteArray("d;RING;3;0301234;5551;SIP0;x;y;z\nd;DISCONNECT;3;7\n")
            << QStringList{"RING 3 0301234>5551 SIP0", "DISCONNECT 3 7"};
        // An unusable line comes back whole as the IGNORED event's text.
        QTest::newRow("too few fields") << QByteArray("d;CALL;2;10;5551\n") << QStringList{"IGNORED d;CALL;2;10;5551"};
        QTest::newRow("connection id not a number") << QByteArray("d;RING;x;1;2;\n")
                                                    << QStringList{"IGNORED d;RING;x;1;2;"};
        QTest::newRow("unknown keyword") << QByteArray("d;HOLD;0;\n") << QStringList{"IGNORED d;HOLD;0;"};
        // Blank lines give no event, and a CR before the LF does not end up in the fields.
        QTest::newRow("CR LF, blank lines") << QByteArray("d;RING;0;0301234;5551;SIP0;\r\n\r\n\nd;DISCONNECT;0;1;\r\n")
                                            << QStringList{"RING 0 0301234>5551 SIP0", "DISCONNECT 0 1"};
        // Bytes that are not UTF-8 are still read, as single-byte characters.
        QTest::newRow("not UTF-8") << QByteArray("d;RING;0;03\xFC" "01;5551;SIP\xE4;\n")
                                   << QStringList{QString::fromUtf8("RING 0 03\u00fc01>5551 SIP\u00e4")};
        // Even a megabyte of separators is only an OVERLONG, and the parser reads the next line
        // normally.
        QTest::newRow("1 MB line then ring") << QByteArray(1024 * 1024, ';') + "\nd;RING;0;0301234;5551;SIP0;\n"
                                             << QStringList{"OVERLONG", "RING 0 0301234>5551 SIP0"};
    }

    void callMonitor()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, events);
        const QList<QStringList> results = readBothWays<CallMonitorParser>(input);
        QCOMPARE(results[0], events);
        QCOMPARE(results[1], events);
    }
};

QTEST_GUILESS_MAIN(TestLineParsers)
#include "tst_line_parsers.moc"
