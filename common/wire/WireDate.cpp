/*
 * Writes and reads the wire's local-time dates. The writer formats the local wall time. The
 * lenient reader builds the date by calendar steps from year, month and day. The exact reader
 * accepts text only when writing its result back gives the same text.
 */
#include "WireDate.h"

namespace kestrin::wire {

namespace {

constexpr qint64 SecondsPerDay = 24 * 60 * 60;

// The leading decimal digits of characters [from, from + length) of text, 0 without any.
int leadingNumber(QStringView text, qsizetype from, qsizetype length)
{
    int number = 0;
    // Stops at the first non-digit: "x5" reads 0 and "1x" reads 1. A part past the text's end is
    // an empty view and reads 0.
    for (const QChar c : text.mid(from, length)) {
        if (c < u'0' || c > u'9')
            break;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

} // namespace

QString FormatCallDate(const QDateTime& moment, bool withTime)
{
    if (moment.isNull())
        return QString();
    return moment.toLocalTime().toString(withTime ? QStringLiteral("yyyyMMddHHmmss") : QStringLiteral("yyyyMMdd"));
}

QDateTime ParseCallDate(QStringView text, bool withTime)
{
    if (text.size() <= 5)
        return QDateTime();
    // QDate has no year 0, so a year of "0000" or one without digits makes this date invalid.
    QDate date = QDate(leadingNumber(text, 0, 4), 1, 1);
    if (!date.isValid())
        return QDateTime();
    // The steps start from 1 January: for "20071315" the code adds 12 months, then 14 days, giving
    // 15 January 2008.
    date = date.addMonths(leadingNumber(text, 4, 2) - 1).addDays(leadingNumber(text, 6, 2) - 1);
    qint64 seconds = 0;
    if (withTime && text.size() > 6)
        seconds = leadingNumber(text, 8, 2) * 3600LL + leadingNumber(text, 10, 2) * 60LL + leadingNumber(text, 12, 2);
    // Calendar arithmetic on the wall clock, so a daylight-saving change moves nothing.
    date = date.addDays(seconds / SecondsPerDay);
    // For 23:60:60 the sum is 86460 seconds, which adds one day and leaves 00:01:00.
    return QDateTime(date, QTime(0, 0).addSecs(int(seconds % SecondsPerDay)));
}

QDateTime parseExactCallDate(QStringView text)
{
    if (text.size() != 14)
        return QDateTime();
    const QDateTime moment = ParseCallDate(text, true);
    // Any rollover changes the text read back: "20240230250000" parses into March, so it is
    // refused.
    return FormatCallDate(moment, true) == text ? moment : QDateTime();
}

} // namespace kestrin::wire
