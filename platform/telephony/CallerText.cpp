#include "CallerText.h"

#include "platform/vcard/CardNames.h"
#include "platform/vcard/TextDecoding.h"

namespace kestrin::telephony {

namespace {

// No text is a null text, as the other lines report it.
QString bounded(const QString& text, qsizetype maxLength)
{
    const QString cut = leftCharacters(text.trimmed(), maxLength).trimmed();
    return cut.isEmpty() ? QString() : cut;
}

} // namespace

QString callerNumber(QByteArrayView bytes)
{
    QString number = decodeText(bytes);
    number.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return bounded(number, MaxNumberLength);
}

QString callerName(QByteArrayView bytes)
{
    return bounded(vcard::cleanName(decodeText(bytes)), MaxNameLength);
}

} // namespace kestrin::telephony
