#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>

namespace kestrin {

// protocol.log of this component: $KESTRIN_STATE_DIR/<component>/protocol.log, else under the
// XDG state folder.
QString GetLogfilename();

// Appends "<date time>: text" to protocol.log when Debug or Log is on. Failures are ignored.
void LogToProtocolFile(const QString& text);

// Appends one finished line to protocol.log, creating its folder (owner-only) first, cut as
// cutLogLine cuts. A file that would outgrow MaxProtocolLogBytes becomes "protocol.log.1" first
// (one older copy, owner-only). No switch is checked; false on any failure.
bool appendProtocolLine(const QString& line);

// The longest log line: a flood of text fills neither the log list, nor a client's evtLog, nor
// the file.
constexpr qsizetype MaxLogLineChars = 4096;
constexpr qint64 MaxProtocolLogBytes = 16 * 1024 * 1024;

// The line, or its start and "..." in MaxLogLineChars characters (never half a surrogate pair).
QString cutLogLine(const QString& line);

// A line of the main log: dated when, its line breaks flattened, cut.
QString mainLogLine(const QString& text, const QDateTime& when);

// "Short date, blank, long time" in the given locale's formats, with a four-digit year and no
// time zone.
QString logTimestamp(const QDateTime& when, const QLocale& locale = QLocale::system());

// Every line break (CR LF, lone CR, lone LF) becomes " | ", so one entry stays one line.
QString flattenLineBreaks(const QString& text);

// The clock that log lines and calls read; tests replace it.
QDateTime currentDateTime();
void setClock(std::function<QDateTime()> clock);

} // namespace kestrin
