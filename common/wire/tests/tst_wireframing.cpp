/*
 * Checks the wire layer end to end. It covers encoding messages to bytes and reading them back
 * through a FrameReader fed in chunks of several sizes. It also covers the limits and UTF-8 checks
 * that put a reader into its error state, list fields, pictures carried as Base64 lines, and where
 * the call identity sits and what form it must have. Most cases encode with encodeMessage and
 * decode with readOne, so each passes both the writer and the reader.
 */
#include "common/wire/FrameReader.h"
#include "common/wire/WireCallIdentity.h"
#include "common/wire/WireMessage.h"
#include "common/wire/WirePicture.h"

#include <QtTest>

using namespace kestrin::wire;

// Makes Error usable as a data column in enforcesLimitsAndText_data.
Q_DECLARE_METATYPE(FrameReader::Error)

namespace {

// Every message the reader gives for bytes fed in chunks of chunkSize.
QList<WireMessage> readAll(FrameReader& reader, const QByteArray& bytes, qsizetype chunkSize)
{
    QList<WireMessage> messages;
    // The last chunk may be shorter: 13 bytes fed 7 at a time arrive as 7, then 6.
    for (qsizetype at = 0; at < bytes.size(); at += chunkSize) {
        reader.append(QByteArrayView(bytes).sliced(at, qMin(chunkSize, bytes.size() - at)));
        // Drains every whole message after each chunk. nullopt means either that no message is
        // complete or that the reader failed, so callers check error() themselves.
        while (std::optional<WireMessage> message = reader.popMessage())
            messages += *message;
    }
    return messages;
}

QStringList fieldsOf(const WireMessage& message)
{
    QStringList fields;
    for (int index = 1; index <= message.fieldCount(); ++index)
        fields += message.field(index);
    return fields;
}

// Feeds the bytes in one read and aborts the run unless exactly one message comes out without an
// error.
WireMessage readOne(const QByteArray& bytes, FrameLimits limits = ClientMessageLimits)
{
    FrameReader reader(limits);
    const QList<WireMessage> messages = readAll(reader, bytes, bytes.size());
    if (messages.size() != 1 || reader.error() != FrameReader::Error::None)
        qFatal("expected exactly one message");
    return messages.first();
}

// Larger than the client limits of 16 fields, since a call with a picture has at least 7 own
// fields, 11 picture fields and one Base64 line.
constexpr FrameLimits PictureLimits{1024 * 1024, 1000};

} // namespace

class WireFramingTest : public QObject {
    Q_OBJECT

private slots:
    void encodesMessages_data();
    void encodesMessages();
    void roundTrips_data();
    void roundTrips();
    void readsWhateverWayReadsSplit_data();
    void readsWhateverWayReadsSplit();
    void enforcesLimitsAndText_data();
    void enforcesLimitsAndText();
    void missingFieldsReadEmpty();
    void listsRoundTrip();
    void decodesLists_data();
    void decodesLists();
    void picturesTravelAsBase64Lines_data();
    void picturesTravelAsBase64Lines();
    void largestPictureFitsTheServerMessageBound();
    void callIdentityLeavesOlderReadersTheirFields_data();
    void callIdentityLeavesOlderReadersTheirFields();
    void callIdentityIsReadOnlyInItsForm_data();
    void callIdentityIsReadOnlyInItsForm();
};

void WireFramingTest::encodesMessages_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("expected");
    // Without fields, the message has no CR LF at all.
    QTest::newRow("ping") << "ping" << QStringList() << QByteArrayLiteral("ping\0");
    // One empty field still adds a CR LF, which is what tells it apart from no fields.
    QTest::newRow("accepted without old calls") << "accepted" << QStringList{QString()}
                                                << QByteArrayLiteral("accepted\r\n\0");
    QTest::newRow("answered 12") << "answered" << QStringList{"12"} << QByteArrayLiteral("answered\r\n12\0");
    // Empty fields at both ends are kept, each with its separator.
    QTest::newRow("empty fields") << "x" << QStringList{"", "a", ""} << QByteArrayLiteral("x\r\n\r\na\r\n\0");
    QTest::newRow("CR LF is one blank") << "x" << QStringList{"Hans\r\nMeier", "1"}
                                        << QByteArrayLiteral("x\r\nHans Meier\r\n1\0");
    QTest::newRow("lone CR, LF and NUL are blanks")
        << "x" << QStringList{QString::fromUtf16(u"a\rb\nc\0d", 7)} << QByteArrayLiteral("x\r\na b c d\0");
    QTest::newRow("UTF-8") << "x" << QStringList{QStringLiteral("Müller")} << QByteArrayLiteral("x\r\nM\xC3\xBCller\0");
    // "|" is blanked only inside list sub-fields, so it passes through a plain field unchanged.
    QTest::newRow("bar stays in a plain field") << "x" << QStringList{"a|b"} << QByteArrayLiteral("x\r\na|b\0");
}

void WireFramingTest::encodesMessages()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, expected);
    QCOMPARE(encodeMessage(keyword, fields), expected);
}

void WireFramingTest::roundTrips_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("received");
    const QStringList listen{"0301;0302", "secret", "client-pc", "20070315143005", "1.2.0"};
    QTest::newRow("listen") << listen << listen;
    QTest::newRow("no fields") << QStringList() << QStringList();
    // Three empty fields come back as three fields, not none.
    QTest::newRow("only empty fields") << QStringList{"", "", ""} << QStringList{"", "", ""};
    QTest::newRow("names keep their letters") << QStringList{QStringLiteral("Müller"), QStringLiteral("Łódź"), "€ 😀"}
                                              << QStringList{QStringLiteral("Müller"), QStringLiteral("Łódź"), "€ 😀"};
    // The CR LF becomes one blank, so the count stays at 7 and "1" and "extra" keep their places.
    QTest::newRow("a name with CR LF keeps 7 fields")
        << QStringList{"12", "0301234", "5551", "Office", "Hans\r\nMüller", "1", "extra"}
        << QStringList{"12", "0301234", "5551", "Office", QStringLiteral("Hans Müller"), "1", "extra"};
    QTest::newRow("NUL does not cut the message") << QStringList{QString::fromUtf16(u"a\0b", 3), "c"}
                                                  << QStringList{"a b", "c"};
}

void WireFramingTest::roundTrips()
{
    QFETCH(QStringList, sent);
    QFETCH(QStringList, received);
    const WireMessage message = readOne(encodeMessage(QStringLiteral("incomingcall"), sent));
    QCOMPARE(message.keyword(), QStringLiteral("incomingcall"));
    QCOMPARE(message.fieldCount(), received.size());
    QCOMPARE(fieldsOf(message), received);
}

void WireFramingTest::readsWhateverWayReadsSplit_data()
{
    QTest::addColumn<qsizetype>("chunkSize");
    // Each byte alone splits every CR LF and every two-byte character of "Łódź" across reads.
    QTest::newRow("byte by byte") << qsizetype(1);
    QTest::newRow("two bytes") << qsizetype(2);
    QTest::newRow("seven bytes") << qsizetype(7);
    // Larger than the whole stream, so everything arrives in one read.
    QTest::newRow("all in one read") << qsizetype(100000);
}

void WireFramingTest::readsWhateverWayReadsSplit()
{
    QFETCH(qsizetype, chunkSize);
    // Two messages, an empty one between NULs, and characters whose bytes a read can split.
    const QByteArray stream = encodeMessage(QStringLiteral("ping")) + QByteArray(1, '\0')
                              + encodeMessage(QStringLiteral("listen"), {"", QStringLiteral("Łódź"), "", ""})
                              + encodeMessage(QStringLiteral("rejectcall"), {"12"});
    FrameReader reader(ClientMessageLimits);
    const QList<WireMessage> messages = readAll(reader, stream, chunkSize);
    QCOMPARE(reader.error(), FrameReader::Error::None);
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[0].keyword(), QStringLiteral("ping"));
    QCOMPARE(messages[0].fieldCount(), 0);
    QCOMPARE(messages[1].keyword(), QStringLiteral("listen"));
    QCOMPARE(fieldsOf(messages[1]), (QStringList{"", QStringLiteral("Łódź"), "", ""}));
    QCOMPARE(fieldsOf(messages[2]), QStringList{"12"});
    // Once drained, the reader has nothing more to give.
    QVERIFY(!reader.popMessage());
}

void WireFramingTest::enforcesLimitsAndText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("messagesBefore");
    QTest::addColumn<FrameReader::Error>("error");
    const qsizetype cap = ClientMessageLimits.maxMessageBytes;
    // Exactly maxMessageBytes bytes, 65536, before any NUL.
    const QByteArray atCap = "x" + QByteArray(cap - 1, 'a');
    // The limit is inclusive: a message of 65536 bytes is read.
    QTest::newRow("64 KiB message") << atCap + '\0' << 1 << FrameReader::Error::None;
    // Pending bytes at the limit are no error while the NUL is still to come.
    QTest::newRow("64 KiB without NUL yet") << atCap << 0 << FrameReader::Error::None;
    // The 65537th pending byte fails even before any NUL arrives.
    QTest::newRow("64 KiB + 1 without NUL") << atCap + 'a' << 0 << FrameReader::Error::MessageTooLong;
    QTest::newRow("64 KiB + 1 with NUL") << atCap + 'a' + '\0' << 0 << FrameReader::Error::MessageTooLong;
    // The consumed "ping" does not count, but the 102400 bytes after it do.
    QTest::newRow("100 KiB after a message")
        << QByteArrayLiteral("ping\0") + QByteArray(100 * 1024, 'a') << 1 << FrameReader::Error::MessageTooLong;
    // The keyword followed by 16 fields of "f".
    const QByteArray sixteenFields = "x" + QByteArray("\r\nf").repeated(16);
    QTest::newRow("16 fields") << sixteenFields + '\0' << 1 << FrameReader::Error::None;
    // The trailing CR LF begins a 17th field, which is empty, and that is one field too many.
    QTest::newRow("17 fields") << sixteenFields + "\r\n" + '\0' << 0 << FrameReader::Error::TooManyFields;
    // 0xFF bytes inside a field are list separators, not bad text.
    QTest::newRow("list bytes") << QByteArrayLiteral("x\r\na|b\xFF" "c\xFF\0") << 1 << FrameReader::Error::None;
    // The byte 0xC3 begins a two-byte character, but the NUL ends the message before its second
    // byte.
    QTest::newRow("truncated character") << QByteArrayLiteral("listen\r\nM\xC3\0") << 0 << FrameReader::Error::InvalidText;
    QTest::newRow("Latin-1 byte in the keyword") << QByteArrayLiteral("p\xE9ng\0") << 0 << FrameReader::Error::InvalidText;
    QTest::newRow("overlong slash") << QByteArrayLiteral("x\r\n\xC0\xAF\0") << 0 << FrameReader::Error::InvalidText;
    QTest::newRow("surrogate") << QByteArrayLiteral("x\r\n\xED\xA0\x80\0") << 0 << FrameReader::Error::InvalidText;
    // Each piece between 0xFF bytes is checked alone, and in the second piece 0xC3 is followed by
    // "|".
    QTest::newRow("bad list record") << QByteArrayLiteral("x\r\na\xFF\xC3|b\xFF\0") << 0 << FrameReader::Error::InvalidText;
    // The good message is delivered before the reader fails on the second one.
    QTest::newRow("bad text after a good message")
        << QByteArrayLiteral("ping\0x\r\n\x80\0") << 1 << FrameReader::Error::InvalidText;
}

void WireFramingTest::enforcesLimitsAndText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, messagesBefore);
    QFETCH(FrameReader::Error, error);
    // Each row runs in one read and then byte by byte. Byte by byte, the too-long rows fail in the
    // check for a missing NUL instead.
    for (const qsizetype chunkSize : {bytes.size(), qsizetype(1)}) {
        FrameReader reader(ClientMessageLimits);
        QCOMPARE(readAll(reader, bytes, chunkSize).size(), messagesBefore);
        QCOMPARE(reader.error(), error);
        if (error == FrameReader::Error::None)
            continue;
        // A failed reader stays failed: the connection is to be closed, not read on.
        QVERIFY(readAll(reader, QByteArrayLiteral("ping\0"), 5).isEmpty());
        QCOMPARE(reader.error(), error);
    }
}

void WireFramingTest::missingFieldsReadEmpty()
{
    // The keyword, then an empty field 1 and "secret" as field 2.
    const WireMessage listen = readOne(QByteArrayLiteral("listen\r\n\r\nsecret\0"));
    QCOMPARE(listen.fieldCount(), 2);
    QCOMPARE(listen.field(0), QStringLiteral("listen"));
    QCOMPARE(listen.field(1), QString());
    QCOMPARE(listen.field(2), QStringLiteral("secret"));
    QCOMPARE(listen.field(3), QString());
    QCOMPARE(listen.field(5), QString());
    QCOMPARE(listen.field(-1), QString());
    // Field 4 is missing, so it reads as empty bytes, and empty bytes with no 0xFF hold no list.
    QVERIFY(listen.records(4).isEmpty());
}

void WireFramingTest::listsRoundTrip()
{
    RecordList none;
    // An empty list gives a single empty field.
    QCOMPARE(encodeMessage(QStringLiteral("accepted"), none), QByteArrayLiteral("accepted\r\n\0"));

    // Sub-field 4 holds " | " and a CR LF, which become three blanks and one blank, so the record
    // keeps all 13 sub-fields.
    const QStringList answered{"20070315143005", "", "Line 1", "0301234", QStringLiteral("Müller | Söhne\r\nGmbH"),
                               "{guid}", "5551", "Office", "", "1", "1", "", "extra"};
    const QStringList outgoing{"20070316080000", "20070316080500", "Line 2", "5551", "Office", "", "0407",
                               "A\nB\rC", "", "0", "0", "", ""};
    RecordList calls;
    calls.append(answered);
    calls.append(outgoing);
    const QByteArray bytes = encodeMessage(QStringLiteral("accepted"), calls);
    // The last record's 0xFF sits right before the closing NUL.
    QVERIFY(bytes.endsWith(QByteArrayLiteral("\xFF\0")));
    const WireMessage accepted = readOne(bytes);
    QCOMPARE(accepted.fieldCount(), 1);
    const QList<QStringList> records = accepted.records(1);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].size(), 13);
    QCOMPARE(records[0][1], QString());
    QCOMPARE(records[0][4], QStringLiteral("Müller   Söhne GmbH"));
    QCOMPARE(records[0][12], QStringLiteral("extra"));
    QCOMPARE(records[1].size(), 13);
    QCOMPARE(records[1][7], QStringLiteral("A B C"));
}

void WireFramingTest::decodesLists_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QList<QStringList>>("expected");
    QTest::newRow("empty field") << QByteArray() << QList<QStringList>();
    // Text without any 0xFF is no list, even if it looks like a record.
    QTest::newRow("one record without its 0xFF") << QByteArray("501|Line A") << QList<QStringList>();
    QTest::newRow("devices") << QByteArray("501|Line A (Kestrin Server)\xFF" "1|ISDN (Kestrin Server)\xFF")
                             << QList<QStringList>{{"501", "Line A (Kestrin Server)"}, {"1", "ISDN (Kestrin Server)"}};
    // A leading 0xFF and a doubled 0xFF make empty records, and these are skipped.
    QTest::newRow("empty records skipped") << QByteArray("\xFF" "a\xFF\xFF") << QList<QStringList>{{"a"}};
    // Once a field holds any 0xFF, a last record without its own 0xFF is still returned.
    QTest::newRow("last record unterminated") << QByteArray("a\xFF" "b|c") << QList<QStringList>{{"a"}, {"b", "c"}};
    QTest::newRow("empty sub-fields") << QByteArray("||\xFF") << QList<QStringList>{{"", "", ""}};
    // The decoder splits at every "|", which is why the writer blanks "|" inside values.
    QTest::newRow("bar in a name shifts") << QByteArray("a|b|c\xFF") << QList<QStringList>{{"a", "b", "c"}};
    QTest::newRow("UTF-8 sub-fields") << QByteArray("\xC5\x81\xC3\xB3" "d\xC5\xBA|x\xFF")
                                      << QList<QStringList>{{QStringLiteral("Łódź"), "x"}};
}

void WireFramingTest::decodesLists()
{
    QFETCH(QByteArray, field);
    QFETCH(QList<QStringList>, expected);
    QCOMPARE(decodeRecords(field), expected);
}

void WireFramingTest::picturesTravelAsBase64Lines_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("lineLengths");
    // Base64 of no bytes is empty, and splitting it still leaves one empty line field.
    QTest::newRow("0 bytes") << 0 << QList<int>{0};
    QTest::newRow("1 byte") << 1 << QList<int>{4};
    // 57 bytes are 19 groups of 3, so exactly one 76-character line.
    QTest::newRow("57 bytes") << 57 << QList<int>{76};
    // 58 bytes need 20 groups, 80 characters, so one line of 76 and one of 4.
    QTest::newRow("58 bytes") << 58 << QList<int>{76, 4};
    QTest::newRow("114 bytes") << 114 << QList<int>{76, 76};
}

void WireFramingTest::picturesTravelAsBase64Lines()
{
    QFETCH(int, size);
    QFETCH(QList<int>, lineLengths);
    QByteArray picture(size, Qt::Uninitialized);
    // The bytes vary, so any shift or reordering of the lines changes the decoded picture.
    for (int i = 0; i < size; ++i)
        picture[i] = char(i * 37 + 11);

    const QStringList fields = pictureFields(QStringLiteral("jpg"), picture);
    // The 11 extra fields are the ten empty ones and the extension.
    QCOMPARE(fields.size(), 11 + lineLengths.size());
    QCOMPARE(fields.first(10), QStringList(10, QString()));
    QCOMPARE(fields[10], QStringLiteral("jpg"));
    for (int line = 0; line < lineLengths.size(); ++line)
        QCOMPARE(fields[11 + line].size(), lineLengths[line]);

    // With 7 own fields the extension lands on field 7 + 10 + 1 = 18, which is
    // IncomingPictureExtensionField.
    const QStringList incoming = QStringList{"12", "0301234", "5551", "Office", "Anna", "1", ""} + fields;
    const WireMessage message = readOne(encodeMessage(QStringLiteral("incomingcall"), incoming), PictureLimits);
    QCOMPARE(message.fieldCount(), IncomingPictureExtensionField + lineLengths.size());
    QCOMPARE(message.field(IncomingPictureExtensionField), QStringLiteral("jpg"));
    QCOMPARE(joinPictureFields(message, IncomingPictureExtensionField + 1), picture);

    // A file without an extension: an empty extension field, the lines after it.
    const QStringList outgoing = QStringList{"13", "5551", "Office", "0407", "Bert"} + pictureFields(QString(), picture);
    const WireMessage call = readOne(encodeMessage(QStringLiteral("outgoingcall"), outgoing), PictureLimits);
    QCOMPARE(call.field(OutgoingPictureExtensionField), QString());
    QCOMPARE(joinPictureFields(call, OutgoingPictureExtensionField + 1), picture);
}

void WireFramingTest::largestPictureFitsTheServerMessageBound()
{
    const QStringList fields = QStringList{"12", "0301234", "5551", "Office", "Anna", "1", ""}
                               + pictureFields(QStringLiteral("bmp"), QByteArray(MaxPictureBytes, 'q'));
    QCOMPARE(fields.size(), MaxCallMessageFields);
    for (const int count : {MaxCallMessageFields, MaxCallMessageFields + 1}) {
        FrameReader reader(ServerMessageLimits);
        // The message has count empty fields in a few hundred KiB, well under 32 MiB, so only the
        // field limit can fail it.
        reader.append("incomingcall" + QByteArray("\r\n").repeated(count) + '\0');
        const std::optional<WireMessage> message = reader.popMessage();
        QCOMPARE(message.has_value(), count == MaxCallMessageFields);
        QCOMPARE(reader.error(), message ? FrameReader::Error::None : FrameReader::Error::TooManyFields);
    }
}

// A peer of the version before reads every field where it did: the identity takes a field it
// skips, before the picture's extension, which stays where it was.
void WireFramingTest::callIdentityLeavesOlderReadersTheirFields_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("own");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<int>("extensionField");
    // Seven fields of their own, so the identity becomes the eighth.
    const QStringList incoming{"12", "0301234", "5551", "Office", "Anna", "1", "extra"};
    // Five fields of their own, so fields 6 and 7 are padded empty before the identity.
    const QStringList outgoing{"13", "5551", "Office", "0407", "Bert"};
    QTest::newRow("incoming call") << "incomingcall" << incoming << false << IncomingPictureExtensionField;
    QTest::newRow("incoming call with a picture") << "incomingcall" << incoming << true << IncomingPictureExtensionField;
    QTest::newRow("outgoing call") << "outgoingcall" << outgoing << false << OutgoingPictureExtensionField;
    QTest::newRow("outgoing call with a picture") << "outgoingcall" << outgoing << true << OutgoingPictureExtensionField;
}

void WireFramingTest::callIdentityLeavesOlderReadersTheirFields()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, own);
    QFETCH(bool, picture);
    QFETCH(int, extensionField);
    // 200 bytes make a few Base64 lines after the extension.
    const QByteArray bytes(200, 'p');
    const QString identity = callIdentity(42, QDateTime(QDate(2026, 12, 16), QTime(9, 23, 48)));
    QCOMPARE(identity, QStringLiteral("42/20261216092348"));
    const QStringList fields =
        withCallIdentity(own + (picture ? pictureFields(QStringLiteral("jpg"), bytes) : QStringList()), identity);
    const WireMessage message = readOne(encodeMessage(keyword, fields), PictureLimits);

    QCOMPARE(message.field(CallIdentityField), identity);
    for (int index = 1; index <= own.size(); ++index)
        QCOMPARE(message.field(index), own[index - 1]);
    // An outgoing call's field 7 is read as its caller's extra text: it stays empty.
    QCOMPARE(message.field(7), own.value(6));
    // Without a picture the extension field lies past the message's end and reads empty.
    QCOMPARE(message.field(extensionField), picture ? QStringLiteral("jpg") : QString());
    if (picture)
        QCOMPARE(joinPictureFields(message, extensionField + 1), bytes);
    else
        QCOMPARE(message.fieldCount(), CallIdentityField);
    // An empty identity leaves the fields as they were.
    QCOMPARE(withCallIdentity(own, QString()), own);
}

void WireFramingTest::callIdentityIsReadOnlyInItsForm_data()
{
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QDateTime>("start");
    QTest::newRow("row and start") << "7/20070315143005" << QDateTime(QDate(2007, 3, 15), QTime(14, 30, 5));
    // With no slash and no start, the form does not match.
    QTest::newRow("no start") << "7" << QDateTime();
    // The id may not begin with 0.
    QTest::newRow("row 0") << "0/20070315143005" << QDateTime();
    // The start has only 13 digits.
    QTest::newRow("short start") << "7/2007031514300" << QDateTime();
    QTest::newRow("blank inside") << "7 /20070315143005" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
    // Read leniently this would roll over into March; the exact reading refuses it.
    QTest::newRow("30 February, hour 25") << "7/20240230250000" << QDateTime();
    // Read leniently this rolls over far past the year, so it does not read back the same and is
    // refused.
    QTest::newRow("year 9999, month 99") << "7/99999999999999" << QDateTime();
    // A real moment at the very end of a year is accepted.
    QTest::newRow("last second of a year") << "7/20261231235959" << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59));
}

void WireFramingTest::callIdentityIsReadOnlyInItsForm()
{
    QFETCH(QString, identity);
    QFETCH(QDateTime, start);
    QCOMPARE(callIdentityStart(identity), start);
    // A row id of 0 gives an empty identity, whatever the start.
    QCOMPARE(callIdentity(0, start), QString());
}

QTEST_GUILESS_MAIN(WireFramingTest)
#include "tst_wireframing.moc"
