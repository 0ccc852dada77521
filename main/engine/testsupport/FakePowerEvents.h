#pragma once

#include "main/engine/PowerEvents.h"

#include <functional>

namespace kestrin::testing {

// Standby and resume in a test: starting the watch runs the test's hook (which may throw) and
// follows nothing.
class FakePowerEvents : public PowerEvents {
public:
    std::function<void()> onWatch;

    std::unique_ptr<PowerMonitor> startWatching() override
    {
        if (onWatch)
            onWatch();
        return nullptr;
    }
};

} // namespace kestrin::testing
