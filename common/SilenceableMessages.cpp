#include "SilenceableMessages.h"

#include "Component.h"
#include "MessageBox.h"
#include "Settings.h"
#include "TextHelpers.h"

namespace kestrin {

namespace {
const QString warningsSection = QStringLiteral("Warnings");
}

bool AskSilenceable(const QString& value, const QString& text, bool isQuestion, bool initialTick)
{
    // A stored "1" silences the box; a missing value or "0" lets it show.
    if (TextToBoolean(GetUserSetting(warningsSection, value, QString())))
        return true;
    bool ticked = initialTick;
    // ticked starts at initialTick and holds the check box state once the box closes.
    const int style = isQuestion ? (vbYesNo | vbQuestion) : (vbOKOnly | vbInformation);
    const int button = MsgBoxEx(text, style, QString(), {}, translated(QLatin1String(DontShowAgainText)), ticked);
    // The program ended while the box was open: nobody answered it.
    if (programEnding())
        return false;
    if (isQuestion && button != vbYes)
        return false;
    // Reached only for a notice or a Yes. An unticked box stores "0", which keeps the box showing
    // next time.
    SaveUserSetting(warningsSection, value, ticked ? QStringLiteral("1") : QStringLiteral("0"));
    return true;
}

} // namespace kestrin
