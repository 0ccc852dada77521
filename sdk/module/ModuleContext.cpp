// Every module links its own copy of the foundation. Without this it would go by the host's
// name (writing into, and at its start removing, the host's protocol.log) and answer its boxes
// itself even where the host shows real ones.

#include "common/Component.h"
#include "common/gui/WidgetMessageBoxes.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

// The module's file name without its suffix: "KestFake" for ".../KestFake.so".
QString moduleName()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&moduleName), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).completeBaseName();
}

// Runs when the module is loaded, before any of its classes is asked for.
const bool contextSet = [] {
    if (const QString name = moduleName(); !name.isEmpty()) {
        kestrin::component().name = name;
        kestrin::component().title = name;
    }
    kestrin::installHostKindOfMessageBoxes();
    return true;
}();

} // namespace
