#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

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

} // namespace kestrin
