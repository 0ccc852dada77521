#pragma once

#include "main/engine/OutgoingCallHandler.h"

#include <functional>

namespace kestrin::testing {

// Takes the engine's outgoing calls in place of the pipeline: each goes to the test's hook,
// and the pass counts as over.
class FakeOutgoingCallHandler : public OutgoingCallHandler {
public:
    std::function<bool(const std::shared_ptr<CCall>& oCall)> onCall;

    bool OutgoingCall(std::shared_ptr<CCall> oCall) override { return onCall ? onCall(oCall) : true; }
};

} // namespace kestrin::testing
