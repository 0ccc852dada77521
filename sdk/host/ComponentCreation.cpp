#include "ComponentCreation.h"

#include "ComponentRegistration.h"
#include "platform/registry/Registry.h"
#include "sdk/ComponentModule.h"

#include <QFile>
#include <QHash>

#include <dlfcn.h>

namespace kestrin::sdk {

namespace {

PluginError creationError(const QString& progId, const QString& cause, qint32 number = ErrCannotCreateObject)
{
    return {number, QStringLiteral("Cannot create component \"%1\": %2").arg(progId, cause),
            QStringLiteral("KestrinSdk")};
}

// The library registered for progId in the machine hive, or "" when there is none.
QString registeredLibrary(const QString& progId)
{
    using namespace registry;
    const auto value = hive(Root::LocalMachine).value(registrationKey(progId), QString::fromLatin1(LibraryValueName));
    if (!value || value->type != RegSz)
        return {};
    return QString::fromUtf8(value->data);
}

// Loaded modules by path. They are never unloaded (their handles stay open), so their entry
// points stay valid; the table lives as long as the process.
QHash<QString, GetClassObjectFunction>& loadedModules()
{
    static auto* modules = new QHash<QString, GetClassObjectFunction>;
    return *modules;
}

PluginResult<GetClassObjectFunction> loadModule(const QString& progId, const QString& path)
{
    if (auto it = loadedModules().constFind(path); it != loadedModules().constEnd())
        return *it;
    // dlopen takes the path exactly as given; a library loader that tries other names or
    // suffixes could end up loading a file nobody registered.
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module)
        return creationError(progId,
                             QStringLiteral("library %1 is not loadable: %2").arg(path, QString::fromLocal8Bit(::dlerror())));
    auto entry = reinterpret_cast<GetClassObjectFunction>(::dlsym(module, GetClassObjectEntry));
    if (!entry)
        return creationError(progId, QStringLiteral("library %1 has no entry point %2")
                                         .arg(path, QString::fromLatin1(GetClassObjectEntry)));
    loadedModules().insert(path, entry);
    return entry;
}

} // namespace

PluginResult<void*> createComponentObject(const QString& progId, const QString& interfaceId) noexcept
{
    return pluginBoundary(QStringLiteral("KestrinSdk"), [&]() -> PluginResult<void*> {
        if (!isProgId(progId))
            return creationError(progId, QStringLiteral("not a ProgID"));
        const QString path = registeredLibrary(progId);
        if (path.isEmpty())
            return creationError(progId, QStringLiteral("not registered"));
        if (const QString reason = unsafeModulePathReason(path); !reason.isEmpty())
            return creationError(progId, reason);
        PluginResult<GetClassObjectFunction> entry = loadModule(progId, path);
        if (!entry)
            return entry.error();
        ClassFactory* factory = entry.value()(progId);
        if (!factory)
            return creationError(progId, QStringLiteral("class unknown to library %1").arg(path));
        PluginResult<void*> object = factory->CreateInstance(interfaceId);
        if (!object) {
            const PluginError cause = object.error();
            if (cause.number == ErrInterfaceNotSupported)
                return creationError(progId, QStringLiteral("interface %1 not supported").arg(interfaceId),
                                     ErrInterfaceNotSupported);
            return creationError(progId, QStringLiteral("creation failed: %1").arg(cause.description));
        }
        if (!object.value())
            return creationError(progId, QStringLiteral("creation failed"));
        return object;
    });
}

} // namespace kestrin::sdk
