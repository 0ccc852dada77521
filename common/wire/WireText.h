#pragma once

#include <QString>
#include <QStringView>

namespace kestrin::wire {

// The bytes with a role in the framing: NUL ends a message, CR LF separates fields, 0xFF ends
// a list record and "|" separates its sub-fields.
inline constexpr char MessageEnd = '\0';
inline constexpr char RecordEnd = '\xFF';
inline constexpr char SubFieldSeparator = '|';

// value with each line break (CR LF, a lone CR or LF) and each NUL turned into one blank, and
// so are the characters of alsoBlank: nothing a sender writes can split or cut a message.
QString blankBreaks(QString value, QStringView alsoBlank = {});

} // namespace kestrin::wire
