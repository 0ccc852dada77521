#pragma once

#include <QString>

namespace kestrin {

// This machine as the network knows it: its host name and its first IPv4 address that is
// not a loopback one (empty when it has none).
struct LocalMachine {
    QString hostName;
    QString address;
};

LocalMachine thisMachine();

} // namespace kestrin
