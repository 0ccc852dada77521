#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrin::wire {

class WireMessage;

// The field that holds the picture's extension in "incomingcall" and "outgoingcall"; the
// Base64 lines follow it to the end of the message.
inline constexpr int IncomingPictureExtensionField = 18;
inline constexpr int OutgoingPictureExtensionField = 16;

// The largest picture a call message carries, and the most fields such a message needs: the
// call's own, ten empty ones, the extension and one per 76-character Base64 line.
inline constexpr qsizetype MaxPictureBytes = 8 * 1024 * 1024;
inline constexpr qsizetype MaxPictureTextLength = (MaxPictureBytes + 2) / 3 * 4;
inline constexpr int MaxCallMessageFields = IncomingPictureExtensionField + int((MaxPictureTextLength + 75) / 76);

// The fields a call message ends with when it carries a picture: ten empty ones, the file's
// extension without the dot, then the bytes in Base64, one 76-character line per field.
QStringList pictureFields(const QString& extension, const QByteArray& bytes);

// The picture bytes of the Base64 lines from firstLineField to the end of message.
QByteArray joinPictureFields(const WireMessage& message, int firstLineField);
// How many characters those lines hold, without joining them.
qsizetype pictureTextLength(const WireMessage& message, int firstLineField);

} // namespace kestrin::wire
