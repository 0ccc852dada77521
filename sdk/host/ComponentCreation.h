#pragma once

#include "sdk/PluginError.h"

#include <QString>

#include <memory>

namespace kestrin::sdk {

// Creates a new object of the registered class progId as the interface interfaceId. The
// module is looked up in the machine hive, loaded once per path by its exact path and never
// unloaded. Each
// failure is an error that names the ProgID and the cause.
PluginResult<void*> createComponentObject(const QString& progId, const QString& interfaceId) noexcept;

// A new object of the class progId as interface I, deleted through its virtual destructor.
template <class I>
PluginResult<std::unique_ptr<I>> createComponent(const QString& progId) noexcept
{
    PluginResult<void*> object = createComponentObject(progId, QString::fromLatin1(I::InterfaceId));
    if (!object)
        return object.error();
    return std::unique_ptr<I>(static_cast<I*>(std::move(object).value()));
}

} // namespace kestrin::sdk
