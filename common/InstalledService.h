#pragma once

#include <memory>

namespace kestrin {

// One swappable backend per component (message boxes, the shell opener, the sound player):
// the fallback until a program installs another, and again after installing nothing.
template <class Interface, class Fallback>
class InstalledService {
public:
    static std::shared_ptr<Interface>& current()
    {
        static std::shared_ptr<Interface> service = std::make_shared<Fallback>();
        return service;
    }

    static void install(std::shared_ptr<Interface> service)
    {
        current() = service ? std::move(service) : std::make_shared<Fallback>();
    }
};

} // namespace kestrin
