#pragma once

#include "KestrinSdkExport.h"
#include "PluginError.h"

#include <QString>

// The entry points every component module exports with C linkage, and the objects they
// exchange with the program that loads the module.

namespace kestrin::sdk {

// Where a module's classes get registered; the caller of DllRegisterServer supplies it and
// knows the module's path.
class KESTRIN_SDK_EXPORT ComponentRegistrar {
public:
    virtual ~ComponentRegistrar();
    virtual bool registerClass(const QString& progId) noexcept = 0;
    virtual bool unregisterClass(const QString& progId) noexcept = 0;
};

// Makes the objects of one class. Each call gives a new object, owned by the caller and
// deleted through the interface's virtual destructor.
class KESTRIN_SDK_EXPORT ClassFactory {
public:
    virtual ~ClassFactory();
    // The new object as the interface interfaceId (e.g. "IKestrinConnectionPlugin/1"),
    // to be cast to that interface; error 430 for an interface the class lacks.
    virtual PluginResult<void*> CreateInstance(const QString& interfaceId) noexcept = 0;
};

// Answers of the entry points.
enum ModuleStatus : qint32 {
    ModuleOk = 0,
    ModuleNotNow = 1, // DllCanUnloadNow: the module stays loaded
    ModuleFailed = -2147467259,
};

// Names and types of the entry points.
inline constexpr auto RegisterServerEntry = "DllRegisterServer";
inline constexpr auto UnregisterServerEntry = "DllUnregisterServer";
inline constexpr auto GetClassObjectEntry = "DllGetClassObject";
inline constexpr auto CanUnloadNowEntry = "DllCanUnloadNow";
using RegisterServerFunction = qint32 (*)(ComponentRegistrar* registrar);
// The module's factory for the ProgID (owned by the module), or null for an unknown class.
using GetClassObjectFunction = ClassFactory* (*)(const QString& progId);
using CanUnloadNowFunction = qint32 (*)();

} // namespace kestrin::sdk
