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
    QString text;
    for (int index = firstLineField; index <= message.fieldCount(); ++index)
        text += message.field(index);
    return Base64Class::DecodeToByteArray(text);
}

} // namespace kestrin::wire
