/*
 * Blanks the characters that would end a field or a message, so that a value stays in its field.
 */
#include "WireText.h"

#include <algorithm>

namespace kestrin::wire {

QString blankBreaks(QString value, QStringView alsoBlank)
{
    const auto breaks = [alsoBlank](QChar c) {
        return c == u'\r' || c == u'\n' || c == QChar(u'\0') || alsoBlank.contains(c);
    };
    if (std::none_of(value.cbegin(), value.cend(), breaks))
        return value;
    // CR LF goes first, as one blank; blanking its two characters one by one would give two.
    // "Hans\r\nMeier" gives "Hans Meier".
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    std::replace_if(value.begin(), value.end(), breaks, u' ');
    return value;
}

} // namespace kestrin::wire
