/*
 * Installs the program's desktop backends: the message boxes, the desktop shell opener and the
 * module-loaded sound player.
 */
#include "DesktopServices.h"

#include "DesktopShellOpener.h"
#include "ModuleSoundPlayer.h"
#include "WidgetMessageBoxes.h"

#include "common/Shell.h"
#include "common/Sound.h"

#include <memory>

namespace kestrin {

void installDesktopServices()
{
    installMessageBoxes();
    setShellOpener(std::make_shared<DesktopShellOpener>());
    setSoundPlayer(std::make_shared<ModuleSoundPlayer>());
}

} // namespace kestrin
