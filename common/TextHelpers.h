#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace kestrin {

// The truth value of a stored value: "False", "Falsch" (any case), "0", the empty text, false
// and the number 0 are false; other numbers, true and any other text are true.
bool TextToBoolean(const QVariant& value);

// A duration in whole hours, minutes or seconds with the translated unit: "1:02:05 hours",
// "2:05 minutes", "7 seconds". A negative duration counts as 0.
QString FormatDuration(double seconds);

// "name (number)" when both are given and differ; else whichever is given; else the translated
// "(unknown)".
QString FormatNumberWithName(const QString& number, const QString& name);

// Compares dotted versions part by part (four parts, missing ones 0): 1 when a is newer, -1 when
// b is, 0 when equal or when a part that decides cannot be read as a number.
int CompareVersions(const QString& a, const QString& b);

// "#M/D/YYYY#" or "#M/D/YYYY hh:mm:ss#", whatever the user's regional settings. For SQL text
// only; queries bind QDateTime values instead.
QString JetDateLiteral(const QDateTime& when, bool withTime);

// The decimal text with a leading "0" below 10.
QString TwoDigits(qint64 number);

// The ASCII digits of a typed number, with one "+" in front when the text starts with "+".
QString PureTelNumber(const QString& number);

// A dialable number: the ASCII digits, "#" and "*" of a text in their order, with one "+" in
// front when the text starts with "+".
QString pureTelNumber2(const QString& number);

// The larger of two numbers; the first on a tie.
qint32 MaxLong(qint32 a, qint32 b);

// The running program's version: major.minor.revision.
QString AppVersionText();

// The number a text starts with, as the language-data files write numbers: leading blanks, a
// sign, digits, a decimal point, an exponent; 0 when the text starts with none.
double leadingNumber(const QString& text);

} // namespace kestrin
