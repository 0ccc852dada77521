#pragma once

#include "sdk/ComponentModule.h"

#include <QList>
#include <QString>

#include <functional>

// What a component module builds with: it defines kestrin::sdk::moduleClasses() and links
// kestrin_sdk_module, which adds the four entry points and, at load, gives the module's
// foundation the module's file name as component name and the host's kind of message boxes.
// Those entry points (and whatever the module marks itself) are the module's only exported
// symbols.

namespace kestrin::sdk {

// One creatable class of a module.
struct ModuleClass {
    QString progId;
    QString interfaceId;
    std::function<void*()> create; // a new object as its interface; may throw
};

template <class Class, class Interface>
ModuleClass moduleClass(const QString& progId)
{
    return {progId, QString::fromLatin1(Interface::InterfaceId),
            [] { return static_cast<void*>(static_cast<Interface*>(new Class)); }};
}

// The module's classes; each module defines it once.
QList<ModuleClass> moduleClasses();

} // namespace kestrin::sdk

#define KESTRIN_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
