#include "NoDisplay.h"

#include "Component.h"
#include "DisplayProbe.h"
#include "MessageBox.h"

#include <QtGlobal>

namespace kestrin {

bool runOffscreenWithoutDisplay()
{
    // A platform the user chose is left to Qt, and so is its display.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || namedDisplayOpens(QProcessEnvironment::systemEnvironment()))
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

void reportNoDisplay()
{
    MsgBox(translated(QStringLiteral("No display found: %s needs one to show its windows."), {component().title}),
           vbOKOnly | vbCritical, component().title);
}

} // namespace kestrin
