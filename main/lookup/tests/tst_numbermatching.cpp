/*
 * Table-driven tests of the number-matching helpers. contactSearchPattern turns a dialled number
 * into a LIKE pattern, and acceptsStoredNumber then decides whether a stored text really is that
 * number. chooseContactMatch picks one row and column among candidates using the same acceptance.
 * reversedDigits and reversedDigitsRange build keys for finding numbers by their trailing digits.
 * Each test feeds the pattern built from the number into the next helper, so the pattern's form
 * drives every check.
 */
#include "main/lookup/NumberMatching.h"

#include <QtTest>

using namespace kestrin;

class NumberMatchingTest : public QObject {
    Q_OBJECT
private slots:
    void searchPattern_data();
    void searchPattern();
    void storedNumber_data();
    void storedNumber();
    void reversedDigitsKeys();
    void choice_data();
    void choice();
};

void NumberMatchingTest::searchPattern_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("pattern");
    // Up to six characters the pattern is the number itself. Seven characters, a plus included,
    // are wrapped in % at both ends. Eight or more are spread with % between characters after one
    // zero is dropped, so 0049301234 becomes %0%4%9%3%0%1%2%3%4%.
    QTest::newRow("five digits stand for themselves") << "12345" << "12345";
    QTest::newRow("seven digits keep their zero") << "0301234" << "%0301234%";
    QTest::newRow("the plus counts for the length") << "+12345" << "%+12345%";
    QTest::newRow("eight or more lose one zero") << "030123456" << "%3%0%1%2%3%4%5%6%";
    QTest::newRow("only one zero goes") << "0049301234" << "%0%4%9%3%0%1%2%3%4%";
    QTest::newRow("plus stays in the pattern") << "+4930123456" << "%+%4%9%3%0%1%2%3%4%5%6%";
}

void NumberMatchingTest::searchPattern()
{
    QFETCH(QString, number);
    QFETCH(QString, pattern);
    QCOMPARE(contactSearchPattern(number), pattern);
}

void NumberMatchingTest::storedNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("accepted");
    // Acceptance is stricter than the LIKE pattern: "03012345" contains 0301234 and "089 1234567"
    // contains 8,9,1,2,3,4,5 in order, yet both are rejected as other lines. A plus in the dialled
    // number requires a plus in the stored text.
    QTest::newRow("short: equal text") << "12345" << "12345" << true;
    QTest::newRow("short: never inside another") << "12345" << "0812345" << false;
    QTest::newRow("seven: equal digits") << "0301234" << "0301234" << true;
    QTest::newRow("seven: a longer line is another") << "0301234" << "03012345" << false;
    QTest::newRow("seven: text around it") << "0301234" << "Tel. 0301234" << true;
    QTest::newRow("long: international form") << "030123456" << "+49 30 123456" << true;
    QTest::newRow("long: punctuated form") << "030123456" << "+49 (30) 123-456" << true;
    QTest::newRow("long: national form") << "030123456" << "030 123456" << true;
    QTest::newRow("long: an extension is another") << "030123456" << "030 1234567" << false;
    QTest::newRow("long: a subsequence is another") << "08912345" << "089 1234567" << false;
    QTest::newRow("long: digits out of order") << "030123456" << "654321030" << false;
    QTest::newRow("plus: stored with plus") << "+4930123456" << "+49 30 123456" << true;
    QTest::newRow("plus: stored without plus") << "+4930123456" << "0049 30 123456" << false;
    QTest::newRow("empty stored text") << "030123456" << "" << false;
}

void NumberMatchingTest::storedNumber()
{
    QFETCH(QString, number);
    QFETCH(QString, stored);
    QFETCH(bool, accepted);
    QCOMPARE(acceptsStoredNumber(stored, contactSearchPattern(number)), accepted);
}

void NumberMatchingTest::choice_data()
{
    QTest::addColumn<QList<MatchCandidate>>("candidates");
    QTest::addColumn<qsizetype>("row");
    QTest::addColumn<int>("column");

    const QString hit = QStringLiteral("030 123456");
    const QString other = QStringLiteral("030 1234567");
    // Each candidate is a key and its column texts. The lowest accepted column index wins, then
    // the smaller key: b's column 0 beats a's column 1, and k1 wins at row index 1.
    QTest::newRow("first column beats a later one")
        << QList<MatchCandidate>{{"a", {"", hit}}, {"b", {hit}}} << qsizetype(1) << 0;
    QTest::newRow("equal columns: smaller key")
        << QList<MatchCandidate>{{"k2", {hit}}, {"k1", {hit}}, {"k3", {hit}}} << qsizetype(1) << 0;
    // Row a's column 0 holds another line's number, so its accepted column is 1, which still beats
    // b's column 2.
    QTest::newRow("a rejected column does not count")
        << QList<MatchCandidate>{{"a", {other, hit}}, {"b", {"", "", hit}}} << qsizetype(0) << 1;
    QTest::newRow("nobody accepted") << QList<MatchCandidate>{{"a", {other}}} << qsizetype(-1) << -1;
}

void NumberMatchingTest::choice()
{
    QFETCH(QList<MatchCandidate>, candidates);
    QFETCH(qsizetype, row);
    QFETCH(int, column);
    const auto match = chooseContactMatch(candidates, contactSearchPattern(QStringLiteral("030123456")));
    // An empty result maps to -1 for both row and column.
    QCOMPARE(match ? match->row : -1, row);
    QCOMPARE(match ? match->column : -1, column);
}

void NumberMatchingTest::reversedDigitsKeys()
{
    // Only digits are kept, in reverse: the digits 49301234 become 43210394.
    QCOMPARE(reversedDigits(QStringLiteral("+49 (30) 123-4")), QStringLiteral("43210394"));
    QCOMPARE(reversedDigits(QStringLiteral("no digits")), QString());
    // Every key of a number ending in the pattern's digits falls in the range, no other.
    const ReversedDigitsRange range = reversedDigitsRange(contactSearchPattern(QStringLiteral("030123456")));
    // The range is half-open: lower inclusive, upper exclusive.
    const auto inRange = [&](const QString& stored) {
        const QString key = reversedDigits(stored);
        return key >= range.lower && key < range.upper;
    };
    // For 030123456 the pattern's digits reverse to 65432103, and "+49 30 123456" gives
    // 6543210394, which begins with them. "030 1234567" gives 7654321030 and falls outside.
    QVERIFY(inRange(QStringLiteral("+49 30 123456")));
    QVERIFY(inRange(QStringLiteral("(030) 12 34-56")));
    QVERIFY(!inRange(QStringLiteral("030 1234567")));
    QVERIFY(!inRange(QStringLiteral("30123456 9")));
}

QTEST_GUILESS_MAIN(NumberMatchingTest)
#include "tst_numbermatching.moc"
