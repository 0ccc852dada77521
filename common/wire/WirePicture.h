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

// The fields a call message ends with when it carries a picture: ten empty ones, the file's
// extension without the dot, then the bytes in Base64, one 76-character line per field.
QStringList pictureFields(const QString& extension, const QByteArray& bytes);

// The picture bytes of the Base64 lines from firstLineField to the end of message.
QByteArray joinPictureFields(const WireMessage& message, int firstLineField);

} // namespace kestrin::wire
