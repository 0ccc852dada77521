/*
 * Pins the output of the shared text helpers for durations, names with numbers, version
 * comparison, phone numbers and small formats, and the behaviour of KeyedCollection. Most checks
 * are QTest data tables, where each *_data method feeds the test of the same name. One test swaps
 * component().translate for a lambda to show which words pass through translation, then restores
 * it. The collection test shows keys matched regardless of case and positions counted from 1.
 */
#include "common/Component.h"
#include "common/Error.h"
#include "common/KeyedCollection.h"
#include "common/TextHelpers.h"

#include <QtTest>

using namespace kestrin;

class TextHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void formatDuration_data();
    void formatDuration();
    void durationWordsAreTranslated();
    void formatNumberWithName_data();
    void formatNumberWithName();
    void compareVersions_data();
    void compareVersions();
    void pureTelNumber_data();
    void pureTelNumber();
    void pureTelNumber2_data();
    void pureTelNumber2();
    void smallFormats();
    void keyedCollection();
};

void TextHelpersTest::formatDuration_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << "0 seconds";
    QTest::newRow("7") << 7.0 << "7 seconds";
    // Fractions are cut off, not rounded: 59.9 gives 59.
    QTest::newRow("59.9 rounds down") << 59.9 << "59 seconds";
    QTest::newRow("60") << 60.0 << "1:00 minutes";
    // 125 s is 2 min 5 s; every field after the first gets two digits.
    QTest::newRow("125") << 125.0 << "2:05 minutes";
    QTest::newRow("3599") << 3599.0 << "59:59 minutes";
    QTest::newRow("3600") << 3600.0 << "1:00:00 hours";
    QTest::newRow("3725") << 3725.0 << "1:02:05 hours";
    // Hours are never folded into days: 90061 = 25 × 3600 + 60 + 1.
    QTest::newRow("90061, no days") << 90061.0 << "25:01:01 hours";
    // Negative input, as when the clock was set back, clamps to 0 seconds.
    QTest::newRow("-5, clock set back") << -5.0 << "0 seconds";
}

void TextHelpersTest::formatDuration()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(FormatDuration(seconds), text);
}

void TextHelpersTest::durationWordsAreTranslated()
{
    const auto saved = component().translate;
    // Every text except minutes translates to ?, showing both that minutes is translated and that
    // the (unknown) text of FormatNumberWithName also goes through translate.
    component().translate = [](const QString& text, const QStringList&) { return text == "minutes" ? "Minuten" : "?"; };
    QCOMPARE(FormatDuration(125), QString("2:05 Minuten"));
    QCOMPARE(FormatNumberWithName("", ""), QString("?"));
    // Restores the translator so later tests see the untranslated words.
    component().translate = saved;
}

void TextHelpersTest::formatNumberWithName_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("both") << "0301" << "Office" << "Office (0301)";
    // A name equal to the number is not repeated in brackets.
    QTest::newRow("name equals number") << "0301" << "0301" << "0301";
    QTest::newRow("number only") << "0301" << "" << "0301";
    QTest::newRow("name only") << "" << "Office" << "Office";
    QTest::newRow("neither") << "" << "" << "(unknown)";
}

void TextHelpersTest::formatNumberWithName()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(FormatNumberWithName(number, name), text);
}

void TextHelpersTest::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    QTest::newRow("equal") << "3.1.25" << "3.1.25" << 0;
    // Parts compare as numbers, so 10 beats 9 and the result is 1.
    QTest::newRow("numeric, not textual") << "1.10" << "1.9" << 1;
    QTest::newRow("fourth part") << "2.0.0.1" << "2" << 1;
    // Missing parts count as 0, and only the first four parts are compared.
    QTest::newRow("missing parts are 0") << "1.2" << "1.2.0.0" << 0;
    QTest::newRow("older") << "3.1" << "3.1.0.1" << -1;
    QTest::newRow("fifth part ignored") << "1.0.0.0.9" << "1" << 0;
    // A part that is not a number makes the result 0, unless an earlier part has already decided
    // it.
    QTest::newRow("x before a decision") << "x.1" << "1.0" << 0;
    QTest::newRow("x where parts are equal so far") << "1.x" << "1.0" << 0;
    QTest::newRow("first part decides before x") << "2.x" << "1.0" << 1;
    QTest::newRow("empty") << "" << "1.0" << 0;
    // A part too large for 32 bits also gives 0.
    QTest::newRow("beyond 32 bits") << "4294967296" << "1" << 0;
}

void TextHelpersTest::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    QCOMPARE(CompareVersions(a, b), result);
}

void TextHelpersTest::pureTelNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("digits");
    QTest::newRow("international") << "+49 (30) 123-45" << "+493012345";
    QTest::newRow("zeros kept") << "0049 30 12345" << "00493012345";
    // A plus is kept only as the very first character; after a blank or inside the number it is
    // dropped.
    QTest::newRow("plus after a blank") << " +49 30" << "4930";
    QTest::newRow("inner plus") << "12+34" << "1234";
    QTest::newRow("lone plus") << "+" << "+";
    QTest::newRow("empty") << "" << "";
    // Only ASCII digits are kept; the non-ASCII digit is dropped.
    QTest::newRow("non-ASCII digits dropped") << "1٢3" << "13";
}

void TextHelpersTest::pureTelNumber()
{
    QFETCH(QString, typed);
    QFETCH(QString, digits);
    QCOMPARE(PureTelNumber(typed), digits);
}

void TextHelpersTest::pureTelNumber2_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("dialable");
    QTest::newRow("international") << "+12 (345) 678-90" << "+1234567890";
    // pureTelNumber2 also keeps * and #, and drops letters entirely.
    QTest::newRow("star and hash kept") << "*12#345" << "*12#345";
    QTest::newRow("inner plus dropped") << "0+12" << "012";
    QTest::newRow("lone plus") << "+" << "+";
    QTest::newRow("letters only") << "abc" << "";
    QTest::newRow("plus after a blank") << " +49 30" << "4930";
    QTest::newRow("empty") << "" << "";
}

void TextHelpersTest::pureTelNumber2()
{
    QFETCH(QString, typed);
    QFETCH(QString, dialable);
    QCOMPARE(kestrin::pureTelNumber2(typed), dialable);
}

void TextHelpersTest::smallFormats()
{
    // Jet literals are wrapped in #, with month/day/year without leading zeros and a 24-hour time
    // with two-digit fields; false drops the time.
    QCOMPARE(JetDateLiteral(QDateTime(QDate(2009, 12, 31), QTime(23, 59, 58)), true), QString("#12/31/2009 23:59:58#"));
    QCOMPARE(JetDateLiteral(QDateTime(QDate(2009, 12, 31), QTime(23, 59, 58)), false), QString("#12/31/2009#"));
    QCOMPARE(JetDateLiteral(QDateTime(QDate(2008, 7, 4), QTime(9, 5, 0)), true), QString("#7/4/2008 09:05:00#"));
    QCOMPARE(TwoDigits(9), QString("09"));
    QCOMPARE(TwoDigits(10), QString("10"));
    QCOMPARE(TwoDigits(0), QString("00"));
    QCOMPARE(MaxLong(3, -4), 3);
    QCOMPARE(MaxLong(-4, 3), 3);
    // AppVersionText has exactly three dot-separated parts.
    QCOMPARE(AppVersionText().split(u'.').size(), 3);
    // leadingNumber skips leading blanks and reads the number at the start; with no number it
    // gives 0.
    QCOMPARE(leadingNumber(" 12.5abc"), 12.5);
    QCOMPARE(leadingNumber("-3"), -3.0);
    QCOMPARE(leadingNumber("abc"), 0.0);
}

void TextHelpersTest::keyedCollection()
{
    KeyedCollection<int> calls;
    // Keys match regardless of case, but Key returns them as added; Item by number counts from 1
    // in insertion order.
    calls.Add("K7", 7);
    calls.Add("k1", 1);
    QVERIFY(CollectionKeyExists(calls, "K1"));
    QVERIFY(!CollectionKeyExists(calls, "K2"));
    QCOMPARE(calls.Item(1), 7);
    QCOMPARE(calls.Item("K1"), 1);
    QCOMPARE(calls.Key(2), QString("k1"));
    // Adding a key that differs only in case, reading position 3 of two, or reading an unknown key
    // raises Error.
    QVERIFY_THROWS_EXCEPTION(Error, calls.Add("k7", 8));
    QVERIFY_THROWS_EXCEPTION(Error, calls.Item(3));
    QVERIFY_THROWS_EXCEPTION(Error, calls.Item("K9"));
    // Removing the first item moves the rest up one position.
    calls.Remove("K7");
    QCOMPARE(calls.items(), QList<int>{1});
    QCOMPARE(calls.Item(1), 1);
}

QTEST_GUILESS_MAIN(TextHelpersTest)
#include "tst_texthelpers.moc"
