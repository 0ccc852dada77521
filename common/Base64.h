#pragma once

#include <QByteArray>
#include <QString>

namespace kestrin {

// Standard Base64 (RFC 4648 alphabet, "=" padding) in MIME lines: CR LF after every 76
// characters of output, none at the end. Decoding skips everything outside the alphabet
// (line breaks, blanks, padding), so wrapped and unwrapped text give the same bytes.
class Base64Class {
public:
    static QString EncodeString(const QString& text);
    static QString EncodeByteArray(const QByteArray& bytes);
    static QString DecodeToString(const QString& base64);
    static QByteArray DecodeToByteArray(const QString& base64);
};

} // namespace kestrin
