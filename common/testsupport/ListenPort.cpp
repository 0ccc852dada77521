#include "ListenPort.h"

#include <QRandomGenerator>
#include <QTcpServer>

namespace kestrin::testing {

quint16 unusedListenPort()
{
    constexpr quint32 First = 20000;
    constexpr quint32 End = 32768; // where Linux starts handing out ports to outgoing connections
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(First, End));
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    qFatal("no free TCP port between %u and %u", First, End - 1);
}

} // namespace kestrin::testing
