#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin::telephony {

class VirtualPhoneControl;

// The text protocol of the local phone control: one UTF-8 command per line, answered by one
// line that starts with "OK", or with "ERR" and a sentence that says why. Arguments are
// separated by blanks; a text with blanks is written in double quotes, with \" and \\ inside.
//
//   ring <line> <caller> [--called N] [--name T] [--withhold]   -> OK <handle>
//   callerid <handle> <number> [--name T]                       -> OK
//   calledid <handle> <number> [--name T]                       -> OK
//   answer|hangup|busy <handle>                                 -> OK
//   dial <line> <number>                                        -> OK <handle>
//   state <handle> <state> [--line N]                           -> OK
//   lines | calls | journal                                     -> OK <JSON array>
//
// Nothing received is run or used as a path; only these commands act, and only on the
// virtual lines.
namespace phoneprotocol {

inline constexpr qsizetype MaxLineLength = 1024;
inline constexpr qsizetype MaxTextLength = 128;

// Runs one command line (without its line break) and gives the answer line.
QString execute(VirtualPhoneControl& control, const QByteArray& line);
// Why the words cannot be run as written (command, arguments, options), without acting;
// nullopt when they can.
std::optional<QString> usageProblem(const QStringList& words);

// The words of a command line as execute reads them; false on an unclosed quote.
bool splitWords(const QString& line, QStringList& words);
// One word as a command line carries it.
QString quoteWord(const QString& word);

} // namespace phoneprotocol
} // namespace kestrin::telephony
