/*
 * Data-driven Qt tests for the reverse-lookup helpers: tag stripping, the two text cleaners, HTML
 * entity decoding, regular-expression extraction, the product Debug switch and the directory query
 * URL builder. Each *_data slot declares columns and rows, and QTest runs the slot of the same
 * name once per row, which reads the row with QFETCH and compares results. The rows that write
 * settings or registry values first construct a testing::TestEnvironment in that slot. One slot
 * feeds half a million tags and references through the stripping and decoding helpers in a single
 * call each.
 */
#include "plugins/reverse/common/basReversePlugins.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QtTest>

using namespace kestrin;
using namespace kestrin::reverse;

class BasReversePluginsTest : public QObject {
    Q_OBJECT

private slots:
    void stripHtmlTags_data();
    void stripHtmlTags();
    void cleanText_data();
    void cleanText();
    void decodeHtmlEntities_data();
    void decodeHtmlEntities();
    void pagesFullOfMarkupTakeOnePass();
    void regExMatch_data();
    void regExMatch();
    void invalidPatternIsAnError();
    void productSettingSwitches_data();
    void productSettingSwitches();
    void queryUrlEncodesValuesOnTheBaseAddress_data();
    void queryUrlEncodesValuesOnTheBaseAddress();
};

void BasReversePluginsTest::stripHtmlTags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pair") << "a<b>c</b>d" << "acd";
    // When the first > comes before the first <, nothing is removed, not even the later <i> pair.
    QTest::newRow("first > before first <") << "x > y <i>z</i>" << "x > y <i>z</i>";
    // Both <br> tags go in the same call, not only the first.
    QTest::newRow("repeated tag in one pass") << "<br><br>text" << "text";
    QTest::newRow("nested") << "<span class=\"x\"><b>Beispiel</b> GmbH</span>" << "Beispiel GmbH";
    // Once <b> is gone, the remainder starts with a > before any <, as in the row above, and is
    // kept whole.
    QTest::newRow("unopened > keeps the rest") << "<b>x > y <i>z</i>" << "x > y <i>z</i>";
    // A < with no closing > is not treated as a tag.
    QTest::newRow("no end") << "a <b c" << "a <b c";
    QTest::newRow("empty") << "" << "";
}

void BasReversePluginsTest::stripHtmlTags()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QString inPlace = text;
    // StripHtmlTags both changes its argument and returns the result, so the copy is checked after
    // the call as well.
    QCOMPARE(StripHtmlTags(inPlace), expected);
    QCOMPARE(inPlace, expected);
}

void BasReversePluginsTest::cleanText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("northAmerican");
    // The German cleaner drops the leading CR LF and turns the inner one into two blanks; the
    // other cleaner leaves a single blank.
    QTest::newRow("line breaks around and inside") << "\r\nab\r\ncd" << "ab  cd" << "ab cd";
    // German output keeps one blank for each trailing tab, CR and LF (three here); the other
    // cleaner trims them away.
    QTest::newRow("trailing tab and break") << "\nName\t\r\n" << "Name   " << "Name";
    // Only the German cleaner replaces an inner tab; the other keeps it as it is.
    QTest::newRow("inner tab") << "a\tb" << "a b" << "a\tb";
    QTest::newRow("leading tab") << "\tx" << " x" << "x";
    QTest::newRow("nbsp") << "a&nbsp;b" << "a b" << "a b";
    // Ordinary spaces at either end survive both cleaners, so neither trims blanks.
    QTest::newRow("blanks stay") << "  a  " << "  a  " << "  a  ";
    // A lone CR and a lone LF each become one blank in both cleaners.
    QTest::newRow("lone carriage return") << "a\rb\nc" << "a b c" << "a b c";
}

void BasReversePluginsTest::cleanText()
{
    QFETCH(QString, text);
    QFETCH(QString, german);
    QFETCH(QString, northAmerican);
    // Both cleaners get the same input, one expectation column each.
    QCOMPARE(CleanTextDasOertliche(text), german);
    QCOMPARE(CleanTextVerizonWeb(text), northAmerican);
}

void BasReversePluginsTest::decodeHtmlEntities_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("three digits") << "M&#252;nster" << "Münster";
    QTest::newRow("two in a row") << "&#252;&#246;" << "üö";
    // Numeric references above 255 yield the full code point, not a byte.
    QTest::newRow("above 255") << "&#338;" << "Œ";
    QTest::newRow("four digits") << "&#8364; 5" << "€ 5";
    // A code point outside the basic plane comes back as a surrogate pair in the QString.
    QTest::newRow("beyond the basic plane") << "&#128512;" << QString::fromUtf8("\xF0\x9F\x98\x80");
    // The number 150 is read through the Windows-1252 table, giving an en dash rather than the C1
    // control of that number.
    QTest::newRow("Windows-1252 range") << "a&#150;b" << "a–b";
    // Zero, lone surrogates and values above U+10FFFF are left as the reference text.
    QTest::newRow("zero stays") << "&#0;" << "&#0;";
    QTest::newRow("surrogate stays") << "&#55296;" << "&#55296;";
    QTest::newRow("above U+10FFFF stays") << "&#1114112;" << "&#1114112;";
    // More than seven digits leave the reference untouched.
    QTest::newRow("eight digits stay") << "&#12345678;" << "&#12345678;";
    QTest::newRow("no digits stay") << "&#;x" << "&#;x";
    QTest::newRow("hexadecimal stays") << "&#x41;" << "&#x41;";
    // A reference needs its semicolon to be decoded.
    QTest::newRow("no semicolon") << "a&#65 b" << "a&#65 b";
    // A malformed reference does not stop the scan; the valid one after it is still decoded.
    QTest::newRow("bad one before a good one") << "&#x;&#65;" << "&#x;A";
    // The & produced by &#38; is not scanned again, so the #65; after it stays text.
    QTest::newRow("inserted ampersand not reread") << "&#38;#65;" << "&#65;";
    // gt, lt, quot and amp match in any letter case.
    QTest::newRow("named, any case") << "&GT;&lt;&Quot;&amp;" << "><\"&";
    QTest::newRow("umlauts") << "&Uuml;ber &auml;&Ouml;&szlig;" << "Über äÖß";
    // Umlaut and sharp-s names must match their exact case, unlike the four in the row above.
    QTest::newRow("umlaut names exact case") << "&UUML;" << "&UUML;";
    // The & from &amp; is not re-read as part of a following amp or gt name.
    QTest::newRow("encoded ampersand") << "&amp;amp;" << "&amp;";
    QTest::newRow("ampersand then gt") << "&amp;gt;" << "&gt;";
    // Umlaut names are looked up after &amp; has been turned into &, so &amp;uuml; ends as ü.
    QTest::newRow("ampersand then uuml") << "&amp;uuml;" << "ü";
    QTest::newRow("other named stays") << "&eacute;" << "&eacute;";
}

void BasReversePluginsTest::decodeHtmlEntities()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(DecodeHtmlEntities(text), expected);
}

// Half a million tags or references: each was once removed or replaced over the whole text.
void BasReversePluginsTest::pagesFullOfMarkupTakeOnePass()
{
    // Half a million tags and references make an approach that rescans the whole text per item too
    // slow for the test run.
    constexpr int count = 500000;
    QString tags;
    for (int i = 0; i < count; ++i)
        tags += QStringLiteral("<t%1>x").arg(i);
    // Each <tN> tag goes and only the x after it remains.
    QCOMPARE(StripHtmlTags(tags), QString(count, u'x'));
    // The trailing &amp; checks that the named-entity step still runs after the numeric ones.
    QCOMPARE(DecodeHtmlEntities(QStringLiteral("&#65;").repeated(count) + QStringLiteral("&amp;")),
             QString(count, u'A') + u'&');
}

void BasReversePluginsTest::regExMatch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("matchIndex");
    QTest::addColumn<int>("groupIndex");
    QTest::addColumn<QString>("expected");
    // No match gives empty text, not an error.
    QTest::newRow("no match") << "abc" << "x(y)" << 0 << 0 << "";
    QTest::newRow("first group") << "key=one;key=two" << "key=(\\w+)" << 0 << 0 << "one";
    QTest::newRow("second match") << "key=one;key=two" << "key=(\\w+)" << 1 << 0 << "two";
    // A matchIndex past the last match also gives empty text.
    QTest::newRow("match beyond the last") << "key=one" << "key=(\\w+)" << 1 << 0 << "";
    // groupIndex counts capture groups from 0; one past the last group falls back to the whole
    // match.
    QTest::newRow("group beyond the pattern") << "key=one" << "key=(\\w+)" << 0 << 1 << "key=one";
    // A pattern with no groups returns the whole match for group 0.
    QTest::newRow("no groups") << "key=one" << "key=\\w+" << 0 << 0 << "key=one";
    QTest::newRow("second group") << "a1b2" << "a(\\d)b(\\d)" << 0 << 1 << "2";
    // Matching ignores letter case.
    QTest::newRow("letter case ignored") << "NAME: Lee" << "name: (\\w+)" << 0 << 0 << "Lee";
    // ^ and $ match at line breaks, not only at the ends of the text.
    QTest::newRow("anchors at line breaks") << "x\nline two" << "^line (\\w+)$" << 0 << 0 << "two";
    // The lazy [\s\S]*? crosses the CR LF and stops at the first </span>.
    QTest::newRow("lazy across lines") << "<b>a\r\nb</span>c</span>" << "<b>([\\s\\S]*?)</span>" << 0 << 0
                                       << "a\r\nb";
}

void BasReversePluginsTest::regExMatch()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(int, matchIndex);
    QFETCH(int, groupIndex);
    QFETCH(QString, expected);
    // Both indexes reach RegExMatch as qint16.
    QCOMPARE(RegExMatch(text, pattern, qint16(matchIndex), qint16(groupIndex)), expected);
}

void BasReversePluginsTest::invalidPatternIsAnError()
{
    // An unclosed group makes RegExMatch throw Error rather than return empty text.
    QVERIFY_THROWS_EXCEPTION(Error, RegExMatch(QStringLiteral("text"), QStringLiteral("(unclosed"), 0, 0));
}

void BasReversePluginsTest::productSettingSwitches_data()
{
    QTest::addColumn<QVariant>("stored"); // null: missing
    QTest::addColumn<bool>("dword"); // else text
    QTest::addColumn<bool>("on");
    // Text "1" and DWORD 1 both count as on; "0", 0, "yes" and a missing value count as off.
    QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << false << true;
    QTest::newRow("dword 1") << QVariant(1) << true << true;
    QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << false << false;
    QTest::newRow("dword 0") << QVariant(0) << true << false;
    QTest::newRow("text yes") << QVariant(QStringLiteral("yes")) << false << false;
    QTest::newRow("missing") << QVariant() << false << false;
}

void BasReversePluginsTest::productSettingSwitches()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, dword);
    QFETCH(bool, on);
    testing::TestEnvironment env;
    // The missing row writes nothing, so the default 0 passed below is what is read.
    if (!stored.isNull())
        registry::RegSetValue(registry::Root::LocalMachine, QString::fromLatin1(ProgramKey), QStringLiteral("Debug"),
                              stored, dword ? std::optional<int>(registry::RegDword) : std::nullopt);
    // The value written under ProgramKey is expected back through GetProductSetting with an empty
    // first argument.
    QCOMPARE(isSwitchOn(GetProductSetting(QString(), QStringLiteral("Debug"), 0)), on);
    // readLogFlags must run before the component flags are checked; logMode stays false because no
    // Log value is written in any row.
    readLogFlags();
    QCOMPARE(component().debugMode, on);
    QCOMPARE(component().logMode, false);
}

void BasReversePluginsTest::queryUrlEncodesValuesOnTheBaseAddress_data()
{
    QTest::addColumn<QString>("baseUrl"); // empty: the default
    QTest::addColumn<QString>("expected");
    // The + of the phone value is percent-encoded, an empty value keeps its =, and the trailing
    // raw query is appended as given, its + unchanged.
    QTest::newRow("default") << "" << "https://directory.example/find?ph=%2B49301234567&empty=&end=a+b";
    QTest::newRow("configured with port") << "http://127.0.0.1:8080"
                                          << "http://127.0.0.1:8080/find?ph=%2B49301234567&empty=&end=a+b";
    // A base ending in / joined with /find gives a single slash.
    QTest::newRow("configured with a path") << "http://mirror.example/dir/"
                                            << "http://mirror.example/dir/find?ph=%2B49301234567&empty=&end=a+b";
}

void BasReversePluginsTest::queryUrlEncodesValuesOnTheBaseAddress()
{
    QFETCH(QString, baseUrl);
    QFETCH(QString, expected);
    testing::TestEnvironment env;
    // Only rows with a base store BaseUrl for KestTest; the default row falls back to the second
    // argument of directoryQueryUrl.
    if (!baseUrl.isEmpty())
        SaveMachineSetting(QStringLiteral("KestTest"), QStringLiteral("BaseUrl"), baseUrl);
    QCOMPARE(directoryQueryUrl(QStringLiteral("KestTest"), QStringLiteral("https://directory.example"),
                               QStringLiteral("/find"),
                               {{QStringLiteral("ph"), QStringLiteral("+49301234567")},
                                {QStringLiteral("empty"), QString()}},
                               QStringLiteral("end=a+b")),
             expected);
}

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(BasReversePluginsTest)
#include "tst_basreverseplugins.moc"
