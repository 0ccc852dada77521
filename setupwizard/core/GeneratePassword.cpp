/*
 * Builds a password one character at a time, drawing each from a 62-character alphabet through the
 * system random generator.
 */
#include "GeneratePassword.h"

#include <QRandomGenerator>

namespace kestrin::wizard {

QString GeneratePassword(int length)
{
    static const QString alphabet =
        QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    QString password;
    password.reserve(length);
    for (int i = 0; i < length; ++i)
        password += alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size())));
    return password;
}

} // namespace kestrin::wizard
