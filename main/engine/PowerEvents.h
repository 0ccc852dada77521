#pragma once

#include "main/engine/PowerMonitor.h"

#include <QDBusConnection>

#include <memory>

namespace kestrin {

// Where the machine's standby and resume are heard. The load starts the watch once; a source
// that cannot be set up throws Error, which ends the start.
class PowerEvents {
public:
    virtual ~PowerEvents() = default;

    // A monitor whose goingToSleep and resumed the engine follows; null when there is nothing
    // to follow.
    virtual std::unique_ptr<PowerMonitor> startWatching() = 0;
};

// A program that does not follow standby and resume.
class NoPowerEvents : public PowerEvents {
public:
    std::unique_ptr<PowerMonitor> startWatching() override { return nullptr; }
};

// logind's announcements on the system bus, which is reached only when the watch starts.
class LogindPowerEvents : public PowerEvents {
public:
    std::unique_ptr<PowerMonitor> startWatching() override
    {
        return std::make_unique<PowerMonitor>(QDBusConnection::systemBus());
    }
};

} // namespace kestrin
