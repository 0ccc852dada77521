#include "LanguageSwitch.h"

#include "MainOptions.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/LanguageStartup.h"
#include "common/LocVesk.h"
#include "common/MessageBox.h"
#include "common/Paths.h"
#include "common/Settings.h"

namespace kestrin {

bool LanguageSwitch::ChangeLanguage(const QString& column)
{
    LocVesk* loc = installedLocVesk();
    if (!loc)
        return false;
    // The phrase table stays keyed by the native column: every text is translated from its
    // native form, whichever language was shown before.
    if (!SetupLanguage(InstallDir() + QLatin1String(LanguageDatabaseFile), column, *loc))
        return false;
    // The new language is in use from here on, whatever fails below.
    trapErrors(QStringLiteral("ChangeLanguage"), [&] {
        SaveUserSetting(QString(), QStringLiteral("LanguageColumn"), column);
        for (OptionList* list : {&m_options.cmbTrayAction, &m_options.cmbDataConnection, &m_options.lstTapiDevices,
                                 &m_options.cmbOutgoingDevice, &m_options.lstConnectionPlugins,
                                 &m_options.lstNotificationPlugins, &m_options.cmbReverseCountry,
                                 &m_options.cmbReversePlugin})
            list->retranslate();
        emit languageChanged();
        MsgBox(translated(QStringLiteral("Language changed")), vbOKOnly | vbInformation);
    });
    return true;
}

} // namespace kestrin
