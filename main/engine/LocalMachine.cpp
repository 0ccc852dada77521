/*
 * Gives this machine's host name and the first IPv4 address that is not loopback, in the order Qt
 * lists all interfaces' addresses; address stays empty when none qualifies.
 */
#include "LocalMachine.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

namespace kestrin {

LocalMachine thisMachine()
{
    LocalMachine machine{QHostInfo::localHostName(), QString()};
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            machine.address = address.toString();
            break;
        }
    }
    return machine;
}

} // namespace kestrin
