#include "PasswordCheck.h"

#include <QCryptographicHash>

namespace kestrin {

bool passwordMatches(const QString& sent, const QString& expected)
{
    // Digests have one length whatever the texts, so the loop always runs the same way.
    const QByteArray a = QCryptographicHash::hash(sent.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(expected.toUtf8(), QCryptographicHash::Sha256);
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

} // namespace kestrin
