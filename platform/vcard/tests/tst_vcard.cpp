/*
 * Tests the vCard and iCalendar readers and writer with data-driven Qt Test slots. Each _data
 * function adds rows of input bytes and expected results, and its paired slot fetches one row and
 * compares what read(), readCards(), readCardFile(), write() or LineLayout return. Inputs are
 * built in memory by the helpers in the anonymous namespace or loaded as fixture files from the
 * directory named by KESTRIN_TEST_DATA. Several slots feed the same bytes to read() and to
 * readCards() and require equal results. Round trips write a component, read it back and check
 * that nothing was lost or added.
 */
#include "platform/vcard/LineLayout.h"
#include "platform/vcard/VCard.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>

using namespace kestrin::vcard;

namespace {

// A card around the given content lines (CRLF line ends).
QByteArray card(const QByteArray& lines, const QByteArray& version = "3.0")
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "\r\nEND:VCARD\r\n";
}

QByteArray fixture(const QString& name)
{
    // If the file is missing, qFatal stops the whole run, not just the current row.
    QFile file(qEnvironmentVariable("KESTRIN_TEST_DATA") + QStringLiteral("/tests/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the fixture %s", qPrintable(name));
    return file.readAll();
}

// A content line of about 70 KB, folded as writers fold it.
QByteArray longLine(const QByteArray& head)
{
    // Each of the 700 pieces is 99 x's followed by a CRLF-space fold, 102 bytes folded. Unfolding
    // drops the CRLF and the one blank, leaving 69,300 x's plus head and "end", which is over the
    // 65,536 bytes of MaxContentLineLength.
    QByteArray line = head;
    for (int i = 0; i < 700; ++i)
        line += QByteArray(99, 'x') + "\r\n ";
    return line + "end";
}

// "family/given" of each card's N.
QStringList namesOf(const std::vector<Component>& cards)
{
    // Every card passed in must have an N, since first() returns null when there is none. Missing
    // parts come out empty through value(), so an N of only "a" gives "a/".
    QStringList names;
    for (const Component& read : cards) {
        const QStringList parts = read.first("N")->components();
        names.append(parts.value(0) + u'/' + parts.value(1));
    }
    return names;
}

// Text as a UTF-16 writer saves it: its byte-order mark, then the text.
QByteArray utf16(const QByteArray& utf8, QStringConverter::Encoding encoding)
{
    // WriteBom puts the byte-order mark first; it is the mark read() uses to tell UTF-16 LE from
    // BE.
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(utf8));
}

Component onlyCard(const QByteArray& data)
{
    // Any count but one ends the run, so callers may use the card's properties without checking
    // them.
    const ReadResult result = read(data);
    if (result.components.size() != 1)
        qFatal("expected one card, got %d", int(result.components.size()));
    return result.components.front();
}

} // namespace

// QTest runs each private slot in declaration order, and a slot X that has a slot X_data runs once
// for each row X_data adds.
class tst_VCard : public QObject {
    Q_OBJECT
private slots:
    void readsValues_data();
    void readsValues();
    void readsTypes_data();
    void readsTypes();
    void decodesEveryEncoding_data();
    void decodesEveryEncoding();
    void dropsMalformedCards_data();
    void dropsMalformedCards();
    void bothReadersEndAnOpenCardAtTheNextBegin_data();
    void bothReadersEndAnOpenCardAtTheNextBegin();
    void givesEachComponentItsLines();
    void replacesLinesInTheDataOwnForm_data();
    void replacesLinesInTheDataOwnForm();
    void readsCardsByTheGrammar_data();
    void readsCardsByTheGrammar();
    void boundsKeptTextNotSkippedLines();
    void listsTheFirstRefusalsAndCountsAll();
    void samplesShowWhatTheTextHolds_data();
    void samplesShowWhatTheTextHolds();
    void refusesFilesThatAreNoRegularFile_data();
    void refusesFilesThatAreNoRegularFile();
    void inlineDataNeverFollowsLinks_data();
    void inlineDataNeverFollowsLinks();
    void writtenTextCannotAddProperties();
    void foldsWithoutSplittingCharacters();
    void writesOnlyUtf8Values();
};

void tst_VCard::readsValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QStringList>("components");

    // Unfolding drops only the first blank or tab after a break: "  Schmidt" keeps one blank,
    // "\tvon Berg" keeps none.
    QTest::newRow("folded line") << card("FN:Anna\r\n  Schmidt\r\n\tvon Berg") << "FN"
                                 << QStringList{"Anna Schmidtvon Berg"};
    // Bare LF line ends unfold too, and read() accepts a card with no VERSION line.
    QTest::newRow("folded with LF only") << QByteArray("BEGIN:VCARD\nFN:Lo\n ng\nEND:VCARD\n") << "FN"
                                         << QStringList{"Long"};
    // Only an unescaped ";" splits the value, giving five parts here, three of them empty; "\," in
    // a part becomes ",".
    QTest::newRow("escaped separators") << card("N:Mei\\;er;Hans\\, Peter;;;") << "N"
                                        << QStringList{"Mei;er", "Hans, Peter", "", "", ""};
    // The data holds two backslashes, which form one escaped backslash, so the ";" after them
    // splits the value.
    QTest::newRow("escaped backslash before separator") << card("N:Back\\\\;Slash") << "N"
                                                        << QStringList{"Back\\", "Slash"};
    // Unknown escapes such as "\T" and "\x" are kept as written.
    QTest::newRow("backslash that escapes nothing") << card("NOTE:C:\\Temp\\old \\x") << "NOTE"
                                                    << QStringList{"C:\\Temp\\old \\x"};
    // Both "\n" and "\N" become a line break.
    QTest::newRow("escaped line break") << card("NOTE:one\\ntwo\\Nthree") << "NOTE"
                                        << QStringList{"one\ntwo\nthree"};
    QTest::newRow("quoted-printable latin-1")
        << card("N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg", "2.1") << "N"
        << QStringList{"Müller", "Jörg"};
    // A bare QUOTED-PRINTABLE parameter counts as the encoding. The "=" ending the line is a soft
    // break joining the next line, and "=0D=0A" puts a real CRLF into the value.
    QTest::newRow("quoted-printable bare, soft line break")
        << card("NOTE;QUOTED-PRINTABLE;CHARSET=UTF-8:Gr=C3=BC=\r\n=C3=9Fe=0D=0Aund mehr", "2.1") << "NOTE"
        << QStringList{"Grüße\r\nund mehr"};
    QTest::newRow("utf-8") << card("FN:Zoë Ångström") << "FN" << QStringList{"Zoë Ångström"};
    // The group prefix "item1." is split off, and first() finds the lower-case "org" under "ORG".
    QTest::newRow("group and lower-case name") << card("item1.org:Acme GmbH") << "ORG"
                                               << QStringList{"Acme GmbH"};
    // A colon inside a quoted parameter value does not end the name part of the line.
    QTest::newRow("colon inside quoted parameter") << card("X-NOTE;LABEL=\"a:b\":value") << "X-NOTE"
                                                   << QStringList{"value"};
}

void tst_VCard::readsValues()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, property);
    QFETCH(QStringList, components);
    const Component read = onlyCard(data);
    const Property* found = read.first(property);
    QVERIFY(found);
    // A value with no unescaped ";" gives a one-element list, so single-valued properties are
    // checked through components() as well.
    QCOMPARE(found->components(), components);
}

void tst_VCard::readsTypes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<bool>("preferred");

    QTest::newRow("2.1 bare") << QByteArray("TEL;HOME;FAX:1") << QStringList{"HOME", "FAX"} << false;
    // A bare PREF marks the line preferred and is also listed among its types.
    QTest::newRow("2.1 bare preferred") << QByteArray("TEL;PREF;HOME:1") << QStringList{"PREF", "HOME"} << true;
    QTest::newRow("2.1 TYPE pairs") << QByteArray("TEL;TYPE=WORK;TYPE=pref:1") << QStringList{"WORK", "PREF"} << true;
    QTest::newRow("3.0 list") << QByteArray("TEL;TYPE=work,voice:1") << QStringList{"WORK", "VOICE"} << false;
    // VALUE is not a type. The quoted list splits on its commas, and PREF=1 marks the line
    // preferred without being listed as a type.
    QTest::newRow("4.0 quoted list") << QByteArray("TEL;VALUE=uri;TYPE=\"cell,voice\";PREF=1:tel:+49-1")
                                     << QStringList{"CELL", "VOICE"} << true;
    // Only PREF=1 counts as preferred.
    QTest::newRow("4.0 second preference") << QByteArray("TEL;TYPE=home;PREF=2:1") << QStringList{"HOME"} << false;
    // A bare QUOTED-PRINTABLE is taken as an encoding, not as a type.
    QTest::newRow("encoding is no type") << QByteArray("TEL;CAR;QUOTED-PRINTABLE:1") << QStringList{"CAR"} << false;
}

void tst_VCard::readsTypes()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, types);
    QFETCH(bool, preferred);
    // Every row sits inside a VERSION:3.0 card whatever form its parameters take, so types() must
    // read all three forms regardless of the card's version.
    const Property tel = *onlyCard(card(line)).first("TEL");
    QCOMPARE(tel.types(), types);
    QCOMPARE(tel.isPreferred(), preferred);
}

void tst_VCard::decodesEveryEncoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("names");

    const QStringList three{"Müller/Hans", "Lee/Ann", "Berg/Eva"};
    // Three joined copies of a file give its three names three times over.
    const QStringList nine = three + three + three;
    QTest::newRow("UTF-8 byte-order mark") << fixture("bom-utf8.vcf") << three;
    QTest::newRow("UTF-16LE") << fixture("utf16le.vcf") << three;
    QTest::newRow("UTF-16BE") << fixture("utf16be.vcf") << three;
    // Exports joined one after the other: each brings its byte-order mark.
    QTest::newRow("UTF-8 exports joined") << fixture("bom-utf8.vcf").repeated(3) << nine;
    QTest::newRow("UTF-16LE exports joined") << fixture("utf16le.vcf").repeated(3) << nine;
    QTest::newRow("UTF-16BE exports joined") << fixture("utf16be.vcf").repeated(3) << nine;
    // Not UTF-8 and no CHARSET: Windows-1252. A CHARSET named on the line still decides.
    QTest::newRow("no CHARSET") << fixture("no-charset.vcf")
                                << QStringList{"Müller/Hans", "Jäger/Jörg", "Café €/Bistro", "MÃ¼ller/Named"};
    // Text read from UTF-16 is text already; only escaped bytes are in the named charset.
    QTest::newRow("UTF-16LE with an 8-bit CHARSET")
        << utf16(card("N;CHARSET=Windows-1252:Müller;Jörg", "2.1") + card("N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:"
                                                                          "M=FCller;J=F6rg", "2.1"),
                 QStringConverter::Utf16LE)
        << QStringList{"Müller/Jörg", "Müller/Jörg"};
}

// Both readers decode alike: the mail-client store's and the address book's.
void tst_VCard::decodesEveryEncoding()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, names);
    // read() reports only a count of refusals and readCards() a list, so each reader is checked by
    // its own field.
    const ReadResult read = kestrin::vcard::read(data);
    QCOMPARE(read.rejected, 0);
    QCOMPARE(namesOf(read.components), names);
    const CardFile cards = readCards(data);
    QVERIFY(cards.rejected.isEmpty());
    QCOMPARE(namesOf(cards.cards), names);
}

void tst_VCard::readsCardsByTheGrammar_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("kept");      // FN of each card read
    QTest::addColumn<QStringList>("rejected");  // where each refusal was

    const QByteArray good = card("FN:Good");  // 4 lines
    // The quoted-printable FN ends its first line with a soft break, so the unindented "=FCller"
    // line continues it.
    QTest::newRow("three versions")
        << card("FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=F6rg M=\r\n=FCller", "2.1") + card("FN:Zoë")
               + card("FN:Åsa", "4.0")
        << QStringList{"Jörg Müller", "Zoë", "Åsa"} << QStringList{};
    // The rest of a refused card up to its END:VCARD is none; each other stretch is reported.
    QTest::newRow("text outside cards, each stretch") << fixture("refused-and-stray.vcf") << QStringList{"Good"}
                                                      << QStringList{"line 1", "Hans Müller (line 5)", "line 10", "line 16"};
    QTest::newRow("stray text after a card refused at its END")
        << card("FN:x", "5.0") + "after\r\nmore\r\n" + good << QStringList{"Good"} << QStringList{"x (line 2)", "line 5"};
    // With no VERSION line the refusal points to the BEGIN line; an unknown VERSION points to the
    // VERSION line instead.
    QTest::newRow("no VERSION") << QByteArray("BEGIN:VCARD\r\nFN:x\r\nEND:VCARD\r\n") + good << QStringList{"Good"}
                                << QStringList{"x (line 1)"};
    QTest::newRow("unknown VERSION") << good + card("FN:x", "5.0") << QStringList{"Good"} << QStringList{"x (line 6)"};
    QTest::newRow("no END, resumes at the next card")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Open;Anna\r\n") + good << QStringList{"Good"}
        << QStringList{"Anna Open (line 1)"};
    QTest::newRow("line without colon, after a folded line")
        << card("NOTE:a\r\n b\r\nthis line is broken") + good << QStringList{"Good"} << QStringList{"line 5"};
    // A blank is not allowed in a property name, unlike the X- names in the row further down.
    QTest::newRow("invalid property name") << card("FULL NAME:x") + good << QStringList{"Good"} << QStringList{"line 3"};
    QTest::newRow("mismatched END") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VJOURNAL\r\n") + good
                                    << QStringList{"Good"} << QStringList{"line 3"};
    // readCards() refuses a nested component at its BEGIN line, while read() keeps one as a child,
    // as the "nested component kept" row of dropsMalformedCards shows.
    QTest::newRow("nested component")
        << card("BEGIN:VJOURNAL\r\nEND:VJOURNAL") + good << QStringList{"Good"} << QStringList{"line 3"};
    // The cut-off card is still named by the FN it got as far as reading.
    QTest::newRow("truncated file") << good + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Tru" << QStringList{"Good"}
                                    << QStringList{"Tru (line 5)"};
    // Over 64 KiB unfolded: refused when the line is read for names and numbers, passed over
    // when it is of a property no reader uses.
    QTest::newRow("70 KB N, named by the FN before it")
        << card("FN:Hans Müller\r\n" + longLine("N:")) + good << QStringList{"Good"}
        << QStringList{"Hans Müller (line 4)"};
    QTest::newRow("70 KB TEL") << card("FN:x\r\n" + longLine("TEL;TYPE=home:")) + good << QStringList{"Good"}
                               << QStringList{"x (line 4)"};
    QTest::newRow("70 KB NOTE, card kept") << card(longLine("NOTE:") + "\r\nFN:Noted") + good
                                           << QStringList{"Noted", "Good"} << QStringList{};
    // A line with no name is refused even when it is too long; it is not passed over.
    QTest::newRow("70 KB line without a name") << card(longLine(":")) + good << QStringList{"Good"}
                                               << QStringList{"line 3"};
    QTest::newRow("any X- name, card kept")
        << card("X-FOO_BAR:1\r\nitem2.X-LABEL WITH BLANKS;A=\"b:c:2\r\nFN:Extended") << QStringList{"Extended"}
        << QStringList{};
    // 2.1 base64 lines need no indent and end at a blank line.
    QTest::newRow("unindented 2.1 base64, card kept")
        << card("PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n/9j/4AAQSkZJRgABAQ\r\nAAAQABAAD+==\r\n\r\nFN:Photo\r\n"
                "X-MS-CARDPICTURE;JPEG;BASE64:\r\naGVsbG8=\r\nTEL:1",
                "2.1")
               + good
        << QStringList{"Photo", "Good"} << QStringList{};
    QTest::newRow("base64 line after the blank line")
        << card("PHOTO;ENCODING=BASE64:aGVs\r\n\r\nbG8=\r\nFN:x", "2.1") + good << QStringList{"Good"}
        << QStringList{"line 5"};
    QTest::newRow("unindented lines of a 3.0 value") << card("PHOTO;ENCODING=b:aGVs\r\nbG8=") + good
                                                     << QStringList{"Good"} << QStringList{"line 4"};
    QTest::newRow("70 KB photo, card kept")
        << card(longLine("PHOTO;ENCODING=b;TYPE=JPEG:") + "\r\nFN:Photo\r\nPHOTO;ENCODING=b:aGVsbG8=\r\nX-SMALL:1") + good
        << QStringList{"Photo", "Good"}
        << QStringList{};
    QTest::newRow("70 KB grouped X- line and logo on one line, card kept")
        << card(longLine("item1.X-ABLABEL:") + "\r\nLOGO:" + QByteArray(70000, 'y') + "\r\nFN:Bulk") << QStringList{"Bulk"}
        << QStringList{};
    // The length argument keeps the bytes after the first NUL; the whole input is one stretch
    // outside any card.
    QTest::newRow("no card at all") << QByteArray("\x89PNG\r\n\x1a\n\0\0binary", 17) << QStringList{}
                                    << QStringList{"line 1"};
}

void tst_VCard::readsCardsByTheGrammar()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, rejected);
    const CardFile file = readCards(data);
    QVERIFY(file.error.isEmpty());
    QStringList names;
    for (const Component& read : file.cards) {
        // Passed-over properties must never reach a kept card, whatever the row.
        QVERIFY(!read.first("PHOTO") && !read.first("LOGO") && !read.first("X-SMALL"));
        names.append(read.first("FN")->text());
    }
    QCOMPARE(names, kept);
    QStringList where;
    for (const RejectedCard& refused : file.rejected) {
        QVERIFY(!refused.reason.isEmpty());
        where.append(refused.where());
    }
    QCOMPARE(where, rejected);
}

// A book of photo cards larger than the limit reads whole; more card text than the limit is
// refused whole.
void tst_VCard::boundsKeptTextNotSkippedLines()
{
    QByteArray photos;
    // Each card is about 71,467 bytes, mostly its folded photo, so the loop stops once the data
    // passes 16 MiB, at 235 cards. Photos are not counted, so every card must be read.
    for (int i = 0; photos.size() <= MaxCardFileSize; ++i)
        photos += card("FN:" + QByteArray::number(i) + "\r\n" + longLine("PHOTO;ENCODING=b:"));
    const CardFile read = readCards(photos);
    QVERIFY(read.error.isEmpty());
    QCOMPARE(qsizetype(read.cards.size()), photos.count("BEGIN:VCARD"));

    // 60,000 bytes stays under the 64 KiB line limit, so the NOTE is kept. About 280 such cards
    // keep more than 16 MiB in all, and the whole file is refused with no cards.
    const QByteArray note = "NOTE:" + QByteArray(60000, 'n');
    QByteArray notes;
    while (notes.size() <= MaxCardFileSize)
        notes += card("FN:n\r\n" + note);
    const CardFile refused = readCards(notes);
    QVERIFY(refused.error.contains("16 MiB"));
    QVERIFY(refused.cards.empty());
}

// However many cards are refused, the first ones are listed and all are counted; a refused
// card's name is cut as a sample of outside text is.
void tst_VCard::listsTheFirstRefusalsAndCountsAll()
{
    // The first card is refused at its colon-less line and named by its 100-character FN. Then
    // come 1000 two-line cards without END, each ended by the next BEGIN, making 1001 refusals.
    QByteArray data = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + QByteArray(100, 'n') + "\r\nno colon\r\nEND:VCARD\r\n";
    for (int i = 0; i < 1000; ++i)
        data += "BEGIN:VCARD\r\nN:a\r\n";
    data += card("FN:Good");
    const CardFile file = readCards(data);
    QCOMPARE(file.cards.size(), std::size_t(1));
    QCOMPARE(file.refusedCount, 1001);
    QCOMPARE(int(file.rejected.size()), MaxListedRefusals);
    // The name is cut to 40 characters and "..." is added.
    QCOMPARE(file.rejected.first().name, QString(40, u'n') + QStringLiteral("..."));
    QCOMPARE(file.rejected.last().where(), QStringLiteral("a (line %1)").arg(6 + 2 * (MaxListedRefusals - 2)));
}

void tst_VCard::samplesShowWhatTheTextHolds_data()
{
    QTest::addColumn<QByteArray>("outside");
    QTest::addColumn<QString>("sample");

    // Each NUL shows as the two characters "\0": 20 of them fill the 40-character sample, then
    // "..." follows.
    QTest::newRow("a run of NUL bytes") << QByteArray(5000, '\0') << QString("\\0").repeated(20) + "...";
    // Other control bytes show as \xNN, including DEL; a tab shows as a blank.
    QTest::newRow("other control characters") << QByteArray("\x01\x02\tx\x7f") << "\\x01\\x02 x\\x7f";
    // Plain text is cut to its first 40 characters, followed by "...".
    QTest::newRow("long text") << QByteArray("name,number,").repeated(20) << QString("name,number,").repeated(4).left(40) + "...";
}

void tst_VCard::samplesShowWhatTheTextHolds()
{
    QFETCH(QByteArray, outside);
    QFETCH(QString, sample);
    const CardFile file = readCards(outside + "\r\n" + card("FN:Good"));
    QCOMPARE(file.rejected.size(), 1);
    QCOMPARE(file.rejected.first().reason, QStringLiteral("Text outside any card is passed over: \"%1\"").arg(sample));
}

void tst_VCard::refusesFilesThatAreNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe without a writer") << "a named pipe";
    QTest::newRow("endless device") << "a device";
    QTest::newRow("folder") << "a folder";
}

// Refused at once, without waiting for a writer or reading for ever.
void tst_VCard::refusesFilesThatAreNoRegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.path();
    // A named pipe with no writer would block when opened, so it has to be refused from its file
    // type before any open.
    if (kind == u"a named pipe") {
        path = dir.filePath(QStringLiteral("book.vcf"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"a device") {
        // /dev/zero never ends, so only a refusal on file type can return.
        path = QStringLiteral("/dev/zero");
    }
    // For the folder row, path is still the temporary directory itself.
    const CardFile file = readCardFile(path);
    QVERIFY(file.cards.empty());
    QCOMPARE(file.error, QStringLiteral("The file cannot be read: it is %1, not a regular file").arg(kind));
}

void tst_VCard::dropsMalformedCards_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("rejected");
    QTest::addColumn<bool>("cutOff");

    const QByteArray good = card("FN:Good");
    QTest::newRow("line without colon") << card("FN:Bad\r\nthis line is broken") + good << 1 << 1 << false;
    // The data ends inside the open card, so cutOff is set; the good card before it is kept.
    QTest::newRow("unterminated") << good + "BEGIN:VCARD\r\nFN:Open\r\n" << 1 << 1 << true;
    QTest::newRow("mismatched end") << QByteArray("BEGIN:VCARD\r\nFN:x\r\nEND:VJOURNAL\r\n") + good << 1 << 1 << false;
    QTest::newRow("junk") << QByteArray("\x89PNG\r\n\x1a\n\0\0binary", 17) << 0 << 1 << false;
    // Empty data gives no components, no refusal and no cutOff.
    QTest::newRow("empty") << QByteArray() << 0 << 0 << false;
    // read() keeps a nested component as a child of its top component, with no refusal.
    QTest::newRow("nested component kept")
        << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VJOURNAL\r\nSUMMARY:x\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n") << 1 << 0 << false;
    // A file caught while it is written ends in the middle of a line.
    QTest::newRow("END cut short at the end") << good + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut\r\nEND:VCA" << 1 << 1 << true;
    // A cut-short END followed by a line break and more data is a refusal, not a cut-off file.
    QTest::newRow("END cut short, then a card") << QByteArray("BEGIN:VCARD\r\nFN:x\r\nEND:VCA\r\n") + good << 1 << 1
                                                << false;
    // A cut-short BEGIN at the very end counts both as a refusal and as cutOff.
    QTest::newRow("BEGIN cut short at the end") << good + "BEG" << 1 << 1 << true;
}

void tst_VCard::dropsMalformedCards()
{
    QFETCH(QByteArray, data);
    QFETCH(int, kept);
    QFETCH(int, rejected);
    QFETCH(bool, cutOff);
    const ReadResult result = read(data);
    QCOMPARE(int(result.components.size()), kept);
    QCOMPARE(result.rejected, rejected);
    QCOMPARE(result.cutOff, cutOff);
}

void tst_VCard::bothReadersEndAnOpenCardAtTheNextBegin_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("kept");      // family/given of each card read
    QTest::addColumn<QStringList>("rejected");  // where each refusal was

    QByteArray five;
    for (const char* name : {"C1", "C2", "C3", "C4", "C5"})
        five += card("N:" + QByteArray(name) + ";Good");
    const QByteArray bob("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Brown;Bob\r\nEMAIL:bob@example.com\r\n");
    QTest::newRow("no END, five good cards after it")
        << card("N:Able;Ann") + bob + five << QStringList{"Able/Ann", "C1/Good", "C2/Good", "C3/Good", "C4/Good", "C5/Good"}
        << QStringList{"Bob Brown (line 5)"};
    // The refusal points to the broken line, and the rest of Bob's card up to the next BEGIN is
    // not reported again.
    QTest::newRow("no END, after a broken line") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Brown;Bob\r\nbroken\r\n") + five
                                                  << QStringList{"C1/Good", "C2/Good", "C3/Good", "C4/Good", "C5/Good"}
                                                  << QStringList{"Bob Brown (line 4)"};
    QTest::newRow("no END at the end of the file") << card("N:Able;Ann") + bob << QStringList{"Able/Ann"}
                                                   << QStringList{"Bob Brown (line 5)"};
    // The indented BEGIN is a fold of the NOTE value, so it opens no card, and the END:VCARD
    // closes Able's card.
    QTest::newRow("indented BEGIN is a folded line")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Able;Ann\r\nNOTE:see\r\n BEGIN:VCARD\r\nEND:VCARD\r\n")
        << QStringList{"Able/Ann"} << QStringList{};
}

// One rule for the store's reader and the address book's.
void tst_VCard::bothReadersEndAnOpenCardAtTheNextBegin()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, rejected);
    const ReadResult read = kestrin::vcard::read(data);
    const CardFile cards = readCards(data);
    QCOMPARE(namesOf(read.components), kept);
    QCOMPARE(namesOf(cards.cards), kept);
    QStringList storeWhere;
    for (const RejectedCard& refused : read.refused)
        storeWhere.append(refused.where());
    QStringList bookWhere;
    for (const RejectedCard& refused : cards.rejected)
        bookWhere.append(refused.where());
    QCOMPARE(storeWhere, rejected);
    QCOMPARE(bookWhere, rejected);
    QCOMPARE(read.rejected, int(rejected.size()));
    // Besides the lines and names, the two readers must give the same reason text.
    if (!read.refused.isEmpty())
        QCOMPARE(read.refused.first().reason, cards.rejected.first().reason);
}

// The lines of each component are what a save replaces: folded and quoted-printable lines
// belong to their component, text outside any to none.
void tst_VCard::givesEachComponentItsLines()
{
    const QByteArray data = "junk\n" + card("NOTE;QUOTED-PRINTABLE:a=\r\nb\r\nFN:x\r\n y", "2.1") + "\r\n"
        + "BEGIN:VCALENDAR\nBEGIN:VJOURNAL\nEND:VJOURNAL\nEND:VCALENDAR";
    const ReadResult result = read(data);
    QCOMPARE(result.components.size(), std::size_t(2));
    QCOMPARE(result.lines.size(), std::size_t(2));
    QCOMPARE(result.lines[0].first, 2);
    QCOMPARE(result.lines[0].last, 8);
    QCOMPARE(result.lines[1].first, 10);
    QCOMPARE(result.lines[1].last, 13);
    const LineLayout layout(data);
    // bytes() includes the END line's own break. The calendar has none, since it ends the data.
    QCOMPARE(layout.bytes(result.lines[0]), card("NOTE;QUOTED-PRINTABLE:a=\r\nb\r\nFN:x\r\n y", "2.1"));
    QCOMPARE(layout.bytes(result.lines[1]), QByteArray("BEGIN:VCALENDAR\nBEGIN:VJOURNAL\nEND:VJOURNAL\nEND:VCALENDAR"));
}

void tst_VCard::replacesLinesInTheDataOwnForm_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("first");  // the lines replaced; past the end appends
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("name");       // the FN of the card written in their place
    QTest::addColumn<QString>("parameter");  // its X-P parameter, none when empty
    QTest::addColumn<QByteArray>("expected");

    // The card expected in place of the replaced lines, built with the data's own line end.
    const auto mine = [](const QByteArray& fn, const QByteArray& end = "\r\n") {
        return "BEGIN:VCARD" + end + fn + end + "END:VCARD" + end;
    };
    QTest::newRow("LF file") << QByteArray("a\nb\nc\n") << 2 << 2 << "Jörg" << "" << "a\n" + mine("FN:Jörg", "\n") + "c\n";
    // The replaced last line had no line end, yet the card takes the file's CR on each of its
    // lines.
    QTest::newRow("CR file, last line open") << QByteArray("a\rb") << 2 << 2 << "Jörg" << "" << "a\r" + mine("FN:Jörg", "\r");
    QTest::newRow("UTF-8 byte-order mark kept") << QByteArray("\xEF\xBB\xBF" "a\r\nb\r\n") << 1 << 1 << "Jörg" << ""
                                                << "\xEF\xBB\xBF" + mine("FN:Jörg") + "b\r\n";
    QTest::newRow("UTF-16LE") << utf16("a\r\nb\r\n", QStringConverter::Utf16LE) << 1 << 1 << "Jörg" << ""
                              << utf16(mine("FN:Jörg") + "b\r\n", QStringConverter::Utf16LE);
    QTest::newRow("UTF-16BE, appended") << utf16("a\r\nb", QStringConverter::Utf16BE) << 3 << 3 << "Jörg" << ""
                                        << utf16("a\r\nb\r\n" + mine("FN:Jörg"), QStringConverter::Utf16BE);
    const QByteArray windows1252 = "N:M\xFCller\r\nb\r\n";
    // "M\xFC" is not valid UTF-8, so the file is treated as Windows-1252. The new value is encoded
    // in it and its line names the CHARSET.
    QTest::newRow("Windows-1252 file") << windows1252 << 2 << 2 << "Jörg €" << ""
                                       << "N:M\xFCller\r\n" + mine("FN;CHARSET=windows-1252:J\xF6rg \x80");
    // Without its charset the value would read as the UTF-8 it also is: "ɠPaz".
    QTest::newRow("Windows-1252 file, bytes that are UTF-8 too") << windows1252 << 2 << 2 << "É\u00A0Paz" << ""
                                                                 << "N:M\xFCller\r\n" + mine("FN;CHARSET=windows-1252:\xC9\xA0Paz");
    // An all-ASCII value needs no CHARSET.
    QTest::newRow("Windows-1252 file, ASCII only") << windows1252 << 2 << 2 << "Jo" << "" << "N:M\xFCller\r\n" + mine("FN:Jo");
    // One character Windows-1252 lacks makes the whole value UTF-8 with no CHARSET, even though it
    // also holds characters Windows-1252 has.
    QTest::newRow("Windows-1252 file, a character it has not")
        << windows1252 << 2 << 2 << "Zoë ™東" << "" << "N:M\xFCller\r\n" + mine("FN:Zo\xC3\xAB \xE2\x84\xA2\xE6\x9D\xB1");
    // A parameter outside ASCII makes the whole line UTF-8, the value included.
    QTest::newRow("Windows-1252 file, a parameter outside ASCII")
        << windows1252 << 2 << 2 << "Jörg" << "Büro" << "N:M\xFCller\r\n" + mine("FN;X-P=B\xC3\xBCro:J\xC3\xB6rg");
    // Empty data gives CRLF line ends.
    QTest::newRow("new file") << QByteArray() << 1 << 1 << "Jörg" << "" << mine("FN:Jörg");
}

// A card written in the place of lines takes the data's encoding and line ends, and reads back
// as it was written.
void tst_VCard::replacesLinesInTheDataOwnForm()
{
    QFETCH(QByteArray, data);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, name);
    QFETCH(QString, parameter);
    Property fn = Property::fromText("FN", name);
    if (!parameter.isEmpty())
        fn.parameters.append({"X-P", {parameter}});
    const LineLayout layout(data);
    const QByteArray replaced = layout.replaced({first, last}, layout.encoded({QStringLiteral("VCARD"), {fn}, {}}));
    QTEST(replaced, "expected");
    const ReadResult back = read(replaced);
    // The other lines of the data read as text outside any card, so the written card is found by
    // its kind.
    const auto card = std::find_if(back.components.begin(), back.components.end(),
                                   [](const Component& component) { return component.kind == u"VCARD"; });
    QVERIFY(card != back.components.end());
    QCOMPARE(card->first("FN")->text(), name);
    QCOMPARE(card->first("FN")->parameterValues("X-P"), parameter.isEmpty() ? QStringList() : QStringList{parameter});
}

void tst_VCard::inlineDataNeverFollowsLinks_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("2.1 base64") << QByteArray("PHOTO;ENCODING=BASE64;TYPE=JPEG:aGVs\r\n bG8=") << QByteArray("hello");
    QTest::newRow("3.0 b") << QByteArray("PHOTO;ENCODING=b;TYPE=JPEG:aGVsbG8=") << QByteArray("hello");
    QTest::newRow("4.0 data uri") << QByteArray("PHOTO:data:image/jpeg;base64,aGVsbG8=") << QByteArray("hello");
    QTest::newRow("web address") << QByteArray("PHOTO;VALUE=uri:http://example.com/a.jpg") << QByteArray();
    QTest::newRow("file address") << QByteArray("PHOTO;VALUE=URL:file:///etc/passwd") << QByteArray();
    QTest::newRow("data uri without base64") << QByteArray("PHOTO:data:text/plain,hello") << QByteArray();
}

void tst_VCard::inlineDataNeverFollowsLinks()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, content);
    QCOMPARE(onlyCard(card(line)).first("PHOTO")->inlineData(), content);
}

void tst_VCard::writtenTextCannotAddProperties()
{
    // The text holds CRLF, END and BEGIN lines and separators. Written escaped, it must come back
    // as one SUMMARY, with CRLF turned into "\n".
    const QString hostile = QStringLiteral("Eve\r\nEND:VJOURNAL\r\nBEGIN:VJOURNAL\nX-EVIL:1;two,three\\");
    Component journal{QStringLiteral("VJOURNAL"), {Property::fromText("SUMMARY", hostile)}, {}};
    // A raw value with a line break is not allowed to break the line either.
    journal.properties.append(Property{{}, QStringLiteral("X-RAW"), {{"X-P", {"a\r\nb:c"}}}, QStringLiteral("x\ny")});
    const Component calendar{QStringLiteral("VCALENDAR"), {Property::fromText("VERSION", "2.0")}, {journal}};

    const ReadResult back = read(write(calendar));
    QCOMPARE(back.rejected, 0);
    QCOMPARE(int(back.components.size()), 1);
    QCOMPARE(int(back.components.front().children.size()), 1);
    const Component& entry = back.components.front().children.front();
    // Two properties show that neither the hostile text nor the raw value added a line of its own.
    QCOMPARE(entry.properties.size(), 2);
    QCOMPARE(entry.first("SUMMARY")->text(), QString(hostile).replace("\r\n", "\n"));
    QCOMPARE(entry.first("X-RAW")->parameterValues("X-P"), QStringList{"ab:c"});
}

void tst_VCard::foldsWithoutSplittingCharacters()
{
    // "äöü€ " is 10 UTF-8 bytes, so the value is 400 bytes and must fold over several lines.
    const QString longText = QString("äöü€ ").repeated(40);
    const QByteArray written = write({QStringLiteral("VCARD"), {Property::fromText("NOTE", longText)}, {}});
    for (const QByteArray& line : written.split('\n')) {
        // Converting to UTF-8 and back must leave each line unchanged, which fails if a fold split
        // a multi-byte sequence.
        QVERIFY2(line.size() <= 76, line.constData());  // 75 octets and the CR
        QVERIFY(QString::fromUtf8(line).toUtf8() == line);
    }
    QCOMPARE(onlyCard(written).first("NOTE")->text(), longText);
}

void tst_VCard::writesOnlyUtf8Values()
{
    // A 2.1 card with a Latin-1 quoted-printable N and a BASE64 photo is rewritten as 3.0; the
    // name must come back in UTF-8 and the photo bytes unchanged.
    Component read = onlyCard(card("N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;;;;\r\n"
                                   "PHOTO;ENCODING=BASE64;TYPE=JPEG:aGVsbG8=", "2.1"));
    setVersion30(read);
    const QByteArray written = write(read);
    QVERIFY(!written.contains("QUOTED-PRINTABLE"));
    QVERIFY(!written.contains("CHARSET"));
    QVERIFY(written.contains("VERSION:3.0\r\n"));
    const Component back = onlyCard(written);
    QCOMPARE(back.first("N")->components().first(), QStringLiteral("Müller"));
    QCOMPARE(back.first("PHOTO")->inlineData(), QByteArray("hello"));
}

// Runs the tests with a non-GUI application object; the moc file is included because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_VCard)
#include "tst_vcard.moc"
