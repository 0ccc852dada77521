#include "WirePicture.h"

#include "WireMessage.h"

#include "common/Base64.h"

namespace kestrin::wire {

namespace {

// The empty fields before a picture's extension.
constexpr int ReservedPictureFields = 10;

} // namespace

QStringList pictureFields(const QString& extension, const QByteArray& bytes)
{
    QStringList fields(ReservedPictureFields, QString());
    fields += extension;
    fields += Base64Class::EncodeByteArray(bytes).split(QStringLiteral("\r\n"));
    return fields;
}

QByteArray joinPictureFields(const WireMessage& message, int firstLineField)
{
    QByteArray text;
    text.reserve(pictureTextLength(message, firstLineField));
    for (int index = firstLineField; index <= message.fieldCount(); ++index)
        text += message.fieldBytes(index);
    // Bytes outside ASCII are no Base64 digits whichever way they decode, and are skipped.
    return Base64Class::DecodeToByteArray(QString::fromLatin1(text));
}

qsizetype pictureTextLength(const WireMessage& message, int firstLineField)
{
    qsizetype length = 0;
    for (int index = qMax(firstLineField, 0); index <= message.fieldCount(); ++index)
        length += message.fieldBytes(index).size();
    return length;
}

} // namespace kestrin::wire
