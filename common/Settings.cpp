/*
 * Reads and writes program settings in the registry below ProgramKey, under the machine or the
 * user root. The public Get and Save pairs and the typed helpers all go through readSetting and
 * saveSetting. These add the section path and can pass values through the byte scramble. Reads
 * fall back to the caller's default and become a bool when that default is one, so each typed
 * helper gets its type from the default it passes.
 */
#include "Settings.h"

#include "TextHelpers.h"
#include "platform/registry/Registry.h"

namespace kestrin {

using registry::Root;

namespace {

// The scrambling addend; every deliverable must use the same one.
constexpr int ScrambleAddend = 9;

// Unscrambling works on the stored text before the default is checked. A bool default sends the
// result through TextToBoolean, so a stored "Falsch" reads as false.
QVariant readSetting(Root root, const QString& section, const QString& name, const QVariant& defaultValue,
                     bool unscramble)
{
    QVariant value = registry::RegGetValue(root, sectionKeyPath(section), name);
    if (unscramble)
        value = UnscrambleSettingValue(value.isValid() ? value.toString() : QString());
    if (!value.isValid())
        value = defaultValue;
    if (defaultValue.typeId() == QMetaType::Bool)
        return TextToBoolean(value);
    return value;
}

void saveSetting(Root root, const QString& section, const QString& name, const QString& text, bool scramble)
{
    // Only plain text is trimmed: a scrambled blank at either end is part of the value.
    if (scramble)
        registry::RegSetText(root, sectionKeyPath(section), name, ScrambleSettingValue(text));
    else
        registry::RegSetValue(root, sectionKeyPath(section), name, text);
}

} // namespace

// For the section Warnings this gives ProgramKey, a backslash and Warnings.
QString sectionKeyPath(const QString& section)
{
    return QLatin1String(ProgramKey) + u'\\' + section;
}

QVariant GetMachineSetting(const QString& section, const QString& name, const QVariant& defaultValue, bool unscramble)
{
    return readSetting(Root::LocalMachine, section, name, defaultValue, unscramble);
}

QVariant GetUserSetting(const QString& section, const QString& name, const QVariant& defaultValue, bool unscramble)
{
    return readSetting(Root::CurrentUser, section, name, defaultValue, unscramble);
}

void SaveMachineSetting(const QString& section, const QString& name, const QString& text, bool scramble)
{
    saveSetting(Root::LocalMachine, section, name, text, scramble);
}

void SaveUserSetting(const QString& section, const QString& name, const QString& text, bool scramble)
{
    saveSetting(Root::CurrentUser, section, name, text, scramble);
}

QString userText(const QString& section, const QString& name, const QString& defaultValue)
{
    return GetUserSetting(section, name, defaultValue).toString();
}

bool userFlag(const QString& section, const QString& name, bool defaultValue)
{
    return GetUserSetting(section, name, defaultValue).toBool();
}

// A DWORD is turned into text first, so stored numbers and stored texts are parsed alike: " 12 "
// gives 12, while "abc" gives the default.
int userNumber(const QString& section, const QString& name, int defaultValue)
{
    bool ok = false;
    const int number = GetUserSetting(section, name, defaultValue).toString().trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

QString machineText(const QString& section, const QString& name, const QString& defaultValue)
{
    return GetMachineSetting(section, name, defaultValue).toString();
}

// Each UTF-8 byte c at position i (from 1) becomes ((c - 1 + i + K) mod 255) + 1, a character
// from U+0001 to U+00FF; so no stored character is ever NUL.
QString ScrambleSettingValue(const QString& plain)
{
    const QByteArray bytes = plain.toUtf8();
    QString scrambled;
    scrambled.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Worked example: "A" (byte 65) at position 1 gives (65 - 1 + 1 + 9) mod 255 + 1 = 75,
        // which is stored as "K".
        const int c = static_cast<unsigned char>(bytes[i]);
        // The position wraps after 254, so the 255th byte is shifted with position 0.
        const int position = int((i + 1) % 255);
        scrambled.append(QChar(char16_t((c - 1 + position + ScrambleAddend) % 255 + 1)));
    }
    return scrambled;
}

QString UnscrambleSettingValue(const QString& scrambled)
{
    QByteArray bytes;
    bytes.reserve(scrambled.size());
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        // Only the low byte of each character counts, since scrambled characters stay within
        // U+00FF.
        const int s = scrambled[i].unicode() & 0xFF;
        const int position = int((i + 1) % 255);
        // Adding 255 before the second modulo brings a negative difference back into range. The
        // stored "K" (75) at position 1 gives 64 and so byte 65 again.
        const int c = ((s - 1 - position - ScrambleAddend) % 255 + 255) % 255 + 1;
        bytes.append(char(c));
    }
    return QString::fromUtf8(bytes);
}

bool isSwitchOn(const QVariant& value)
{
    // A text such as " 1 " or "01" also counts as on; "true" or "2" counts as off.
    if (value.typeId() == QMetaType::Int)
        return value.toInt() == 1;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok && number == 1;
}

} // namespace kestrin
