#pragma once

#include "main/engine/MainForm.h"

#include "common/testsupport/TestEnvironment.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QStringList>

#include <memory>

namespace kestrin::testing {

// What an engine test on the two virtual lines holds: a private environment, the lines and
// their control, the engine once the test has made it, and a journal of what the test records.
// In this order the engine ends before the lines, and they before the environment.
struct EngineOnVirtualLines {
    TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    telephony::VirtualPhoneControl control{tapi};
    std::unique_ptr<MainForm> form;
    QStringList journal;
};

} // namespace kestrin::testing
