/*
 * Encodes text as UTF-8, or raw bytes, into Base64 broken into 76-character lines, and decodes by
 * keeping only alphabet characters before handing them to Qt's decoder.
 */
#include "Base64.h"

namespace kestrin {

namespace {

constexpr qsizetype lineLength = 76;

bool inAlphabet(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

QString Base64Class::EncodeString(const QString& text)
{
    return EncodeByteArray(text.toUtf8());
}

QString Base64Class::EncodeByteArray(const QByteArray& bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QString text;
    // Reserves two extra characters per full line: 152 digits reserve 156, though only one break
    // (154) is written, since none follows the last line.
    text.reserve(encoded.size() + encoded.size() / lineLength * 2);
    for (qsizetype at = 0; at < encoded.size(); at += lineLength) {
        if (at > 0)
            text += QLatin1String("\r\n");
        text += QLatin1String(encoded.mid(at, lineLength));
    }
    return text;
}

QString Base64Class::DecodeToString(const QString& base64)
{
    return QString::fromUtf8(DecodeToByteArray(base64));
}

QByteArray Base64Class::DecodeToByteArray(const QString& base64)
{
    QByteArray digits;
    digits.reserve(base64.size());
    for (const QChar c : base64) {
        // Padding "=" and line breaks are dropped here, so Qt decodes the digits unpadded.
        if (inAlphabet(c.unicode()))
            digits += char(c.unicode());
    }
    // A single character left over after the last full group carries no whole byte.
    if (digits.size() % 4 == 1)
        digits.chop(1);
    return QByteArray::fromBase64(digits);
}

} // namespace kestrin
