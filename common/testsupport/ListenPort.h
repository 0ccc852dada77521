#pragma once

#include <QtGlobal>

namespace kestrin::testing {

// A TCP port free on every address for a server the test starts later. It lies below the
// kernel's range for outgoing connections, so no client socket of a test running beside this
// one takes it before the server listens.
quint16 unusedListenPort();

} // namespace kestrin::testing
