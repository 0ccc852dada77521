#pragma once

#include <QString>

#include <functional>

namespace kestrin {

class LocVesk;

// The language database file name in the installation.
inline constexpr auto LanguageDatabaseFile = "langdata.db";

// Opens the default language of the user section LangOptions. False without a box when
// DefaultLanguage is not a number; a failed opening has shown its box.
bool SetupDefaultLanguage(LocVesk& loc);

// Opens the database at path with the language column, or switches the width test on for the
// path "<TESTWIDTH>", or closes localization when path or column is empty. A failed opening
// shows its reason in a box and gives false.
bool SetupLanguage(const QString& path, const QString& column, LocVesk& loc);

// The language steps every program starts with: the user's default language, then the column
// LanguageColumn (user root, default "Native") of the installation's language database. A
// failure is reported ("Unable to init default language", "Unable to init language") and gives
// false: the program ends then.
bool StartLanguages(const std::function<bool()>& setupDefaultLanguage,
                    const std::function<bool(const QString& path, const QString& column)>& setupLanguage);

// The native text of a numbered string. The program defines none, so every number gives the
// unknown-string text followed by the number.
QString NumberedStringText(qint32 number, int numberOfValues, const QString& unknownText);

} // namespace kestrin
