/*
 * Small text conversions shared by the programs: settings values to booleans, durations, version
 * comparison, Jet date literals, telephone digits and the leading number of a text. Durations and
 * unknown names end in words passed through translated.
 */
#include "TextHelpers.h"

#include "Component.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kestrin {

bool TextToBoolean(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // A number counts as true when it is non-zero, so 2 and -1 are both true.
        return value.toDouble() != 0.0;
    default:
        break;
    }
    if (!value.isValid())
        return false;
    // "False" and "Falsch" in any case, the empty text, and texts that are a zero number such as
    // "0" or "0.0" are false. Every other text, such as "yes", is true.
    const QString text = value.toString();
    if (text.isEmpty() || text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("Falsch"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    return !isNumber || number != 0.0;
}

// Whole seconds only: 3725 gives "1:02:05 hours", 125 gives "2:05 minutes" and 59.9 gives "59
// seconds". The 1e15 limit keeps the conversion to qint64 in range, and NaN counts as zero.
QString FormatDuration(double seconds)
{
    // A negative duration (the clock set back during a call) counts as none.
    const qint64 total = seconds > 0 ? qint64(std::floor(std::min(seconds, 1e15))) : 0;
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 rest = total % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3 ").arg(hours).arg(TwoDigits(minutes), TwoDigits(rest)) + translated(QStringLiteral("hours"));
    if (minutes > 0)
        return QStringLiteral("%1:%2 ").arg(minutes).arg(TwoDigits(rest)) + translated(QStringLiteral("minutes"));
    return QStringLiteral("%1 ").arg(rest) + translated(QStringLiteral("seconds"));
}

QString FormatNumberWithName(const QString& number, const QString& name)
{
    // With number 12 and name Office this gives "Office (12)"; when both are equal, only the
    // number is given.
    if (!number.isEmpty() && !name.isEmpty() && name != number)
        return name + QStringLiteral(" (") + number + u')';
    if (!number.isEmpty())
        return number;
    if (!name.isEmpty())
        return name;
    return translated(QStringLiteral("(unknown)"));
}

int CompareVersions(const QString& a, const QString& b)
{
    const QStringList partsA = (a + QStringLiteral(".0.0.0")).split(u'.');
    const QStringList partsB = (b + QStringLiteral(".0.0.0")).split(u'.');
    for (int i = 0; i < 4; ++i) {
        bool okA = false;
        bool okB = false;
        const qint32 numberA = partsA.at(i).trimmed().toInt(&okA);
        const qint32 numberB = partsB.at(i).trimmed().toInt(&okB);
        // A part that is not a number makes the two versions count as equal.
        if (!okA || !okB)
            return 0;
        if (numberA != numberB)
            return numberA > numberB ? 1 : -1;
    }
    return 0;
}

QString JetDateLiteral(const QDateTime& when, bool withTime)
{
    const QDate date = when.date();
    // Month, day and year come in that order without padding, and the time uses two digits for
    // each part: #M/D/YYYY HH:MM:SS#.
    QString literal = QStringLiteral("#%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year());
    if (withTime) {
        const QTime time = when.time();
        literal += u' ' + TwoDigits(time.hour()) + u':' + TwoDigits(time.minute()) + u':' + TwoDigits(time.second());
    }
    return literal + u'#';
}

QString TwoDigits(qint64 number)
{
    return number >= 10 ? QString::number(number) : QStringLiteral("0") + QString::number(number);
}

QString PureTelNumber(const QString& number)
{
    // A leading plus is kept and every other non-digit is dropped, so "+12 (34) 5" gives "+12345".
    QString digits = number.startsWith(u'+') ? QStringLiteral("+") : QString();
    for (const QChar c : number) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

QString pureTelNumber2(const QString& number)
{
    QString dialable = number.startsWith(u'+') ? QStringLiteral("+") : QString();
    for (const QChar c : number) {
        // Unlike PureTelNumber, this also keeps # and *.
        if ((c >= u'0' && c <= u'9') || c == u'#' || c == u'*')
            dialable += c;
    }
    return dialable;
}

qint32 MaxLong(qint32 a, qint32 b)
{
    return a >= b ? a : b;
}

QString AppVersionText()
{
    return QStringLiteral(KESTRIN_VERSION);
}

double leadingNumber(const QString& text)
{
    // Leading blanks and tabs are skipped and an optional exponent is read: " 12.5kg" gives 12.5,
    // "1e3x" gives 1000, ".5" gives 0.5, and a text without a leading number gives 0.
    static const QRegularExpression number(QStringLiteral("^[ \\t]*([+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?)"));
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

} // namespace kestrin
