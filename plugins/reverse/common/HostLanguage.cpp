/*
 * Follows the host's language choice at each lookup, reopening the language database only when its
 * path or column changed.
 */
#include "HostLanguage.h"

#include "common/LanguageStartup.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/Settings.h"

namespace kestrin::reverse {

HostLanguage::HostLanguage()
{
    m_loc.sLanguageTableName = QStringLiteral("resstrings");
}

void HostLanguage::follow()
{
    const QString database = InstallDir() + QLatin1String(LanguageDatabaseFile);
    const QString column = userText(QString(), QStringLiteral("LanguageColumn"), QStringLiteral("Native"));
    // The path and the column together form the key, so a change of either one reopens the
    // database. An open that fails is logged again only after the key changes.
    const QString wanted = database + u'\n' + column;
    if (wanted != m_followed) {
        m_followed = wanted;
        m_loc.sForeignColumnName = column;
        if (!m_loc.OpenLanguageDatabase(database, true, LocVesk::TableForm))
            LogToProtocolFile(QStringLiteral("Unable to init language") + QStringLiteral(": ") + m_loc.sErrDescription());
    }
    // Another lookup object of this module may have been installed, and gone, meanwhile.
    installTranslation(m_loc);
}

} // namespace kestrin::reverse
