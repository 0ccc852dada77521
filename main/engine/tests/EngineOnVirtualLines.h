#pragma once

#include "main/engine/MainForm.h"

#include "common/testsupport/TestEnvironment.h"
#include "main/engine/testsupport/FakeCallerIdServer.h"
#include "main/engine/testsupport/FakeMainFormView.h"
#include "main/engine/testsupport/FakeOutgoingCallHandler.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QStringList>

#include <memory>

namespace kestrin::testing {

// What an engine test on the two virtual lines holds: a private environment, the lines and
// their control, a caller-ID server, a window and a taker of outgoing calls for the engine to use
// when the test gives them, the engine once the test has made it, and a journal of what the test
// records. In this order the engine ends before the fakes and the lines, and they before the
// environment.
struct EngineOnVirtualLines {
    TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    telephony::VirtualPhoneControl control{tapi};
    FakeCallerIdServer server;
    FakeMainFormView view;
    FakeOutgoingCallHandler outgoingCalls;
    std::unique_ptr<MainForm> form;
    QStringList journal;
};

} // namespace kestrin::testing
