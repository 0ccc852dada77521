#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

namespace kestrin::wire {

// A moment as the wire carries it, in local time: "yyyymmdd", followed by "hhnnss" when
// withTime is set; empty for a null moment.
QString FormatCallDate(const QDateTime& moment, bool withTime);

// Reads a wire date leniently: year (characters 1-4), month (5-6), day (7-8) and, with
// withTime and more than 6 characters, hour, minute and second (9-14), each its leading
// digits (none count as 0). Parts out of range roll over as on a calendar: month 13 is January
// of the next year, day 0 the last day of the month before, hour 24 the next day. Nothing
// (an invalid moment) for 5 characters or fewer or a year 0.
QDateTime ParseCallDate(QStringView text, bool withTime);

// A moment the sender wrote as one: "yyyymmddhhnnss" that names a real moment and reads back as
// the same text; invalid otherwise (nothing rolls over).
QDateTime parseExactCallDate(QStringView text);

} // namespace kestrin::wire
