#pragma once

#include <QByteArrayView>
#include <QString>

namespace kestrin::telephony {

// Texts a line reports about a caller, read from bytes of unknown charset (UTF-8 when valid,
// else Windows-1252), trimmed and cut to a bounded number of characters. A number drops
// control characters; a name shows each as a blank.
inline constexpr qsizetype MaxNumberLength = 64;
inline constexpr qsizetype MaxNameLength = 255;

QString callerNumber(QByteArrayView bytes);
QString callerName(QByteArrayView bytes);

} // namespace kestrin::telephony
