#pragma once

#include <QString>
#include <QVariant>

namespace kestrin {

// The program key, the same path under both roots.
inline constexpr auto ProgramKey = "Software\\Dulcamo\\Kestrin";

// Settings below the program key. A section is a key path relative to it ("" is the key
// itself). Reads give the stored value (QString, or qint32 for a REG_DWORD), the default when
// missing, and a bool whenever the default is one. Every write is trimmed REG_SZ text.
QVariant GetMachineSetting(const QString& section, const QString& name, const QVariant& defaultValue,
                           bool unscramble = false);
QVariant GetUserSetting(const QString& section, const QString& name, const QVariant& defaultValue,
                        bool unscramble = false);
void SaveMachineSetting(const QString& section, const QString& name, const QString& text, bool scramble = false);
void SaveUserSetting(const QString& section, const QString& name, const QString& text, bool scramble = false);

// Typed reads for the common cases.
QString userText(const QString& section, const QString& name, const QString& defaultValue = {});
bool userFlag(const QString& section, const QString& name, bool defaultValue);
int userNumber(const QString& section, const QString& name, int defaultValue);
QString machineText(const QString& section, const QString& name, const QString& defaultValue = {});

// The full key path of a section below the program key.
QString sectionKeyPath(const QString& section);

// Obfuscation of stored passwords and the update address: a position-dependent shift of the
// text's UTF-8 bytes. It hides a value from a glance, not from anyone who reads this code.
QString ScrambleSettingValue(const QString& plain);
QString UnscrambleSettingValue(const QString& scrambled);

// A machine switch such as Debug or Log: on for the DWORD 1 or a text that is the number 1.
bool isSwitchOn(const QVariant& value);

} // namespace kestrin
