/*
 * Checks the wire date functions against fixed rows. Lenient reading is checked case by case: a
 * rollover of each part, letters inside a part, short and overlong text, and the cases that give
 * no moment. Formatting is checked with and without time and for a null moment. Each formatted
 * text is then read back, to show that the writer and the lenient reader agree.
 */
#include "common/wire/WireDate.h"

#include <QtTest>

using namespace kestrin::wire;

class WireDateTest : public QObject {
    Q_OBJECT

private slots:
    void parsesLeniently_data();
    void parsesLeniently();
    void formats_data();
    void formats();
};

void WireDateTest::parsesLeniently_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<QDateTime>("expected");
    // Builds moments in local time, the same kind ParseCallDate returns.
    const auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    };
    QTest::newRow("full") << "20070315143005" << true << at(2007, 3, 15, 14, 30, 5);
    QTest::newRow("without the time flag") << "20070315143005" << false << at(2007, 3, 15);
    QTest::newRow("8 characters") << "20070315" << true << at(2007, 3, 15);
    QTest::newRow("hour only") << "2007031514" << true << at(2007, 3, 15, 14);
    // With 6 characters the day reads 0, so the result is the day before 1 March.
    QTest::newRow("6 characters: day 0") << "200703" << true << at(2007, 2, 28);
    QTest::newRow("month 13") << "20071315120000" << true << at(2008, 1, 15, 12);
    // Month 00 steps back one month from 1 January 2007 to 1 December 2006, and day 15 adds 14
    // days.
    QTest::newRow("month 00") << "20070015" << true << at(2006, 12, 15);
    QTest::newRow("day 00") << "20070300" << true << at(2007, 2, 28);
    // One day before 1 March 2008 is 29 February, because 2008 is a leap year.
    QTest::newRow("day 00 in a leap year") << "20080300" << true << at(2008, 2, 29);
    // 1 January plus 31 days is 1 February.
    QTest::newRow("day 32") << "20070132" << true << at(2007, 2, 1);
    // Hour 24 is 86400 seconds, which is one whole day into the next year.
    QTest::newRow("hour 24 on New Year's Eve") << "20071231240000" << true << at(2008, 1, 1);
    QTest::newRow("minute and second 60") << "20070315236060" << true << at(2007, 3, 16, 0, 1);
    // Month "ab" reads 0, so the date steps back into December 2006.
    QTest::newRow("letters read as 0") << "2007ab15" << true << at(2006, 12, 15);
    // Day "x5" reads 0, so the date is the day before 1 December.
    QTest::newRow("leading digits of a part") << "200712x5" << true << at(2007, 11, 30);
    // Characters after the 14th are never read.
    QTest::newRow("beyond 14 characters ignored") << "20070315143005999" << true << at(2007, 3, 15, 14, 30, 5);
    QTest::newRow("5 characters") << "20073" << true << QDateTime();
    QTest::newRow("empty") << "" << true << QDateTime();
    // Year 0 has no date, and neither does a text with no digits in its year.
    QTest::newRow("year 0") << "00000315" << true << QDateTime();
    QTest::newRow("no digits at all") << "abcdefgh" << true << QDateTime();
}

void WireDateTest::parsesLeniently()
{
    QFETCH(QString, text);
    QFETCH(bool, withTime);
    QFETCH(QDateTime, expected);
    const QDateTime parsed = ParseCallDate(text, withTime);
    // Validity is compared first, so that a row that expects no moment never compares two moments.
    QCOMPARE(parsed.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(parsed, expected);
}

void WireDateTest::formats_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<QString>("expected");
    const QDateTime moment(QDate(2007, 3, 5), QTime(4, 3, 2));
    QTest::newRow("with time") << moment << true << "20070305040302";
    QTest::newRow("date only") << moment << false << "20070305";
    QTest::newRow("no value") << QDateTime() << true << "";
    // A UTC moment formats as its local wall time, so the text matches the local row.
    QTest::newRow("UTC in local time") << moment.toUTC() << true << "20070305040302";
}

void WireDateTest::formats()
{
    QFETCH(QDateTime, moment);
    QFETCH(bool, withTime);
    QFETCH(QString, expected);
    const QString text = FormatCallDate(moment, withTime);
    QCOMPARE(text, expected);
    if (!text.isEmpty())
        QCOMPARE(ParseCallDate(text, withTime), withTime ? moment : QDateTime(moment.toLocalTime().date(), QTime(0, 0)));
}

QTEST_GUILESS_MAIN(WireDateTest)
#include "tst_wiredate.moc"
