#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

#include <algorithm>

namespace kestrin {

// Text from outside whose charset may be unknown: the named charset when there is one that
// can be decoded; else UTF-8 when the bytes are valid UTF-8, else Windows-1252, which is what
// older files and pages without a charset are written in.
inline QString decodeText(QByteArrayView bytes, QByteArrayView charset = {})
{
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.toByteArray().constData());
        if (named.isValid())
            return named.decode(bytes);
    }
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QStringDecoder windows1252("windows-1252");
    return windows1252.isValid() ? QString(windows1252.decode(bytes)) : QString::fromLatin1(bytes);
}

inline bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The first count characters of text (code points: a surrogate pair is never split); the whole
// text when it is no longer.
inline QString leftCharacters(const QString& text, qsizetype count)
{
    qsizetype end = 0;
    for (qsizetype characters = 0; end < text.size() && characters < count; ++characters)
        end += (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(end);
}

} // namespace kestrin
