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

// A program's host as plug-ins see it. Every program answers getTranslation and objLocVesk
// alike: the translation of its installed localization object, and that object's table name,
// password and database (a fresh object's when none is installed yet). Members a host lacks
// answer error 438.
class ProgramHostBase : public sdk::KestrinHostBase {
public:
    // The translation with its first four "%s" filled by the four texts, empty ones too.
    sdk::PluginResult<QString> getTranslation(const QString& sText, const QString& sParam1 = {},
                                              const QString& sParam2 = {}, const QString& sParam3 = {},
                                              const QString& sParam4 = {}) noexcept override;
    sdk::PluginResult<sdk::HostLocalization> objLocVesk() noexcept override;
};

} // namespace kestrin
