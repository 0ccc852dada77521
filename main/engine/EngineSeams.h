#pragma once

#include "main/engine/plugins/ConnectionPlugins.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace kestrin {

class CCall;

// Runs a seam with its arguments when it is set.
template <class Signature, class... Arguments>
void callIfSet(const std::function<Signature>& seam, Arguments&&... arguments)
{
    if (seam)
        seam(std::forward<Arguments>(arguments)...);
}

// Work of parts of the program that monitoring and the call-state machine reach by name and
// that live apart from them (the outgoing pipeline). An empty member does nothing and gives an empty, zero or
// true answer. An error thrown by one goes where an error of its step goes.
struct EngineSeams {
    // The outgoing-call pipeline.
    std::function<bool(const std::shared_ptr<CCall>& oCall)> OutgoingCall;
};

} // namespace kestrin
