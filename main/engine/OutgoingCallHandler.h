#pragma once

#include <memory>

namespace kestrin {

class CCall;

// Where a call that has been dialled goes once its numbers are known: the outgoing pipeline in
// the program. Monitoring, the call-state machine, the plug-ins' events and the simulation all
// hand their outgoing calls here.
class OutgoingCallHandler {
public:
    virtual ~OutgoingCallHandler() = default;

    // True once the pass is over. An error thrown goes where an error of the caller's step goes.
    virtual bool OutgoingCall(std::shared_ptr<CCall> oCall) = 0;
};

} // namespace kestrin
