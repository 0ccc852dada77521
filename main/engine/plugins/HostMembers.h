#pragma once

#include "common/Component.h"
#include "common/Error.h"
#include "sdk/IKestrinHost.h"
#include "sdk/PluginError.h"

#include <QString>

namespace kestrin {

// A host member's body as plug-ins call it: whatever it throws reaches them as the error it
// carried.
template <class Body>
auto hostMember(Body&& body) noexcept
{
    return sdk::pluginBoundary(component().name, [&] {
        try {
            return body();
        } catch (...) {
            const ErrorInfo caught = caughtError();
            throw sdk::PluginException({caught.number, caught.description, caught.source});
        }
    });
}

// What every host answers for getTranslation and objLocVesk: the translation of the program's
// installed localization object, and that object's table name, password and database (a fresh
// object's when none is installed yet).
sdk::PluginResult<QString> hostTranslation(const QString& sText, const QStringList& params) noexcept;
sdk::PluginResult<sdk::HostLocalization> hostLocalization() noexcept;

} // namespace kestrin
