#include "CallerText.h"

#include "platform/vcard/CardNames.h"
#include "platform/vcard/TextDecoding.h"

namespace kestrin::telephony {

namespace {

QString boundedText(QByteArrayView bytes, qsizetype maxLength)
{
    return vcard::cleanName(decodeText(bytes)).left(maxLength).trimmed();
}

} // namespace

QString callerNumber(QByteArrayView bytes)
{
    return boundedText(bytes, MaxNumberLength);
}

QString callerName(QByteArrayView bytes)
{
    return boundedText(bytes, MaxNameLength);
}

} // namespace kestrin::telephony
