/*
 * Sets up the program's user-interface language at start-up. StartLanguages takes two callbacks
 * and calls them in order: the default language first, then the language database in the install
 * folder with the user's column. SetupDefaultLanguage reads the stored language number and, from
 * it, the database and column, then hands these to SetupLanguage, which configures the LocVesk
 * object. Failures inside either setup are caught by reportingFailures and shown in untranslated
 * boxes.
 */
#include "LanguageStartup.h"

#include "Component.h"
#include "Error.h"
#include "LocVesk.h"
#include "MessageBox.h"
#include "Paths.h"
#include "Settings.h"

#include <QLocale>

#include <cmath>

namespace kestrin {

namespace {

const QString langOptions = QStringLiteral("LangOptions");

// Boxes of the start-up carry the program's title and are not translated: the language may be
// what failed.
void warn(const QString& text)
{
    MsgBox(text, vbOKOnly | vbExclamation, component().title);
}

// The table form for stored paths naming the old file kind and for ".db" files; the text form
// for anything else.
int databaseKindOf(const QString& path)
{
    // The ".mdb" check matches anywhere in the path, while ".db" must end it; both are
    // case-insensitive.
    const bool table = path.contains(QLatin1String(".mdb"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".db"), Qt::CaseInsensitive);
    return table ? LocVesk::TableForm : LocVesk::TextForm;
}

template <class Body>
bool reportingFailures(const QString& procedure, Body&& body)
{
    // Only exceptions derived from std::exception are caught; any other propagates to the caller.
    QString description;
    try {
        return body();
    } catch (const std::exception&) {
        description = caughtError().description;
    }
    // E.g. a failed SetupLanguage shows "SetupLanguage() Error: " followed by the description.
    warn(procedure + QStringLiteral("() Error: ") + description);
    return false;
}

} // namespace

bool StartLanguages(const std::function<bool()>& setupDefaultLanguage,
                    const std::function<bool(const QString& path, const QString& column)>& setupLanguage)
{
    // The default language is set up first, and a failure stops before the user's language is
    // tried.
    if (!setupDefaultLanguage()) {
        RaiseError(QStringLiteral("Unable to init default language"));
        return false;
    }
    const QString languageDatabase = InstallDir() + QLatin1String(LanguageDatabaseFile);
    // The column comes from the user's setting and defaults to "Native".
    const QString column = userText(QString(), QStringLiteral("LanguageColumn"), QStringLiteral("Native"));
    if (!setupLanguage(languageDatabase, column)) {
        RaiseError(QStringLiteral("Unable to init language"));
        return false;
    }
    return true;
}

bool SetupDefaultLanguage(LocVesk& loc)
{
    return reportingFailures(QStringLiteral("SetupDefaultLanguage"), [&loc] {
        const QString setting = GetUserSetting(langOptions, QStringLiteral("DefaultLanguage"), 0).toString().trimmed();
        bool numeric = false;
        // The C locale is used so the stored number parses the same whatever the system locale;
        // non-numeric text returns false without a warning box.
        const double number = QLocale::c().toDouble(setting, &numeric);
        if (!numeric)
            return false;
        // Values that round outside the qint32 range raise Error 6; NaN fails the comparison as
        // well.
        if (!(std::fabs(number) < 2147483647.5))
            throw Error(6, QStringLiteral("Overflow"));
        // "2" gives "Language2"; under the default rounding mode "2.5" rounds to 2.
        const QString key = QStringLiteral("Language%1").arg(qint64(std::nearbyint(number)));
        const QString commonDatabase =
            GetUserSetting(langOptions, QStringLiteral("LanguageDB"), InstallDir() + QLatin1String(LanguageDatabaseFile)).toString();
        // The per-language database falls back to the common LanguageDB setting, which in turn
        // falls back to the installed language file.
        const QString database = GetUserSetting(langOptions, key + QStringLiteral("/LanguageDB"), commonDatabase).toString();
        const QString column = GetUserSetting(langOptions, key + QStringLiteral("/LanguageColumn"), QStringLiteral("Native")).toString();
        return SetupLanguage(database, column, loc);
    });
}

bool SetupLanguage(const QString& path, const QString& column, LocVesk& loc)
{
    return reportingFailures(QStringLiteral("SetupLanguage"), [&] {
        // Reset first, so the test-width mode holds only while the sentinel path stays in use.
        loc.bTestStrWidth = false;
        if (path.trimmed().compare(QLatin1String("<TESTWIDTH>"), Qt::CaseInsensitive) == 0) {
            loc.bTestStrWidth = true;
            return true;
        }
        // An empty path or column closes any open database and still counts as success.
        if (path.trimmed().isEmpty() || column.trimmed().isEmpty()) {
            loc.CloseLanguageDatabase();
            return true;
        }
        loc.sForeignColumnName = column;
        if (loc.OpenLanguageDatabase(path, true, databaseKindOf(path)))
            return true;
        // Two CRs separate the heading from the database's own error description.
        warn(QStringLiteral("While opening Language Database (") + path + QStringLiteral(") the following error occurred:")
             + QStringLiteral("\r\r") + loc.sErrDescription());
        return false;
    });
}

QString NumberedStringText(qint32 number, int /*numberOfValues*/, const QString& unknownText)
{
    // The count argument is ignored; ("#", 42) gives "#42".
    return unknownText + QString::number(number);
}

} // namespace kestrin
