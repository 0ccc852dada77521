// The module's one class, and the sound player of its own foundation copy for the settings
// dialog's play button.

#include "Connection.h"
#include "ConnectionSettings.h"

#include "common/Sound.h"
#include "common/gui/ModuleSoundPlayer.h"
#include "sdk/module/ModuleClasses.h"

namespace kestrin::sdk {

QList<ModuleClass> moduleClasses()
{
    return {moduleClass<serverconnection::Connection, IKestrinConnectionPlugin>(
        QString::fromLatin1(serverconnection::ProgId))};
}

} // namespace kestrin::sdk

namespace {

const bool soundPlayerSet = [] {
    kestrin::setSoundPlayer(std::make_shared<kestrin::ModuleSoundPlayer>());
    return true;
}();

} // namespace
