#pragma once

#include "sdk/PluginCall.h"

namespace kestrin {

class CCall;

// The call as plug-ins and automation clients get it: a copy of its fields.
sdk::PluginCall toPluginCall(const CCall& call);

} // namespace kestrin
