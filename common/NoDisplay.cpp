#include "NoDisplay.h"

#include "Component.h"
#include "MessageBox.h"

#include <QtGlobal>

namespace kestrin {

bool runOffscreenWithoutDisplay()
{
    for (const char* named : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(named))
            return false;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

void reportNoDisplay()
{
    MsgBox(translated(QStringLiteral("No display found: %s needs one to show its windows."), {component().title}),
           vbOKOnly | vbCritical, component().title);
}

} // namespace kestrin
