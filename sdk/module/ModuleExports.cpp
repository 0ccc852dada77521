/*
 * Implements a module's exported entry points on top of its moduleClasses() list. Registering and
 * unregistering pass the ProgID of every class to the host's registrar. DllGetClassObject hands
 * out one cached factory per ProgID, and each factory creates objects only as its class's one
 * interface. Exceptions thrown by moduleClasses() or by a constructor are caught at the boundary
 * and become ModuleFailed, a null factory or a PluginError. DllCanUnloadNow answers only
 * ModuleNotNow, so the factory pointers handed out stay valid.
 */
#include "ModuleClasses.h"

#include <QHash>

#include <memory>

using namespace kestrin::sdk;

namespace {

class ModuleClassFactory final : public ClassFactory {
public:
    explicit ModuleClassFactory(ModuleClass moduleClass)
        : m_class(std::move(moduleClass))
    {
    }

    PluginResult<void*> CreateInstance(const QString& interfaceId) noexcept override
    {
        // Any other interface gives ErrInterfaceNotSupported, and the host's creation code reports
        // that number as it is.
        if (interfaceId != m_class.interfaceId)
            return PluginError{ErrInterfaceNotSupported,
                               QStringLiteral("Class does not support the interface %1").arg(interfaceId),
                               m_class.progId};
        return pluginBoundary(m_class.progId, [this] { return m_class.create(); });
    }

private:
    ModuleClass m_class;
};

// One factory per class, made on first request and kept while the module is loaded.
QHash<QString, std::shared_ptr<ModuleClassFactory>>& factories()
{
    static QHash<QString, std::shared_ptr<ModuleClassFactory>> table;
    return table;
}

qint32 forEachProgId(ComponentRegistrar* registrar, bool (ComponentRegistrar::*step)(const QString&) noexcept)
{
    if (!registrar)
        return ModuleFailed;
    const auto classes = pluginBoundary(QStringLiteral("module"), [] { return moduleClasses(); });
    if (!classes)
        return ModuleFailed;
    bool allDone = true;
    for (const ModuleClass& moduleClass : classes.value())
        allDone = (registrar->*step)(moduleClass.progId) && allDone;
    return allDone ? ModuleOk : ModuleFailed;
}

} // namespace

KESTRIN_MODULE_EXPORT qint32 DllRegisterServer(ComponentRegistrar* registrar)
{
    return forEachProgId(registrar, &ComponentRegistrar::registerClass);
}

KESTRIN_MODULE_EXPORT qint32 DllUnregisterServer(ComponentRegistrar* registrar)
{
    return forEachProgId(registrar, &ComponentRegistrar::unregisterClass);
}

KESTRIN_MODULE_EXPORT ClassFactory* DllGetClassObject(const QString& progId)
{
    // Factories are cached under the lower-case key and matched without regard to case, so
    // "kestfake.connection" and "KestFake.Connection" share one factory.
    const QString key = progId.toLower();
    if (auto it = factories().constFind(key); it != factories().constEnd())
        return it->get();
    const auto classes = pluginBoundary(QStringLiteral("module"), [] { return moduleClasses(); });
    if (!classes)
        return nullptr;
    for (const ModuleClass& moduleClass : classes.value()) {
        if (moduleClass.progId.compare(progId, Qt::CaseInsensitive) == 0) {
            auto factory = std::make_shared<ModuleClassFactory>(moduleClass);
            factories().insert(key, factory);
            return factory.get();
        }
    }
    return nullptr;
}

KESTRIN_MODULE_EXPORT qint32 DllCanUnloadNow()
{
    return ModuleNotNow;
}
