#pragma once

#include <QList>
#include <QStringList>

namespace kestrin::telephony {

// A router whose call monitor is reached over TCP.
struct RouterConfig {
    QString host;
    quint16 port = 1012;
    QString name;        // the line's name; made from host (and port) when empty
    QStringList numbers; // own numbers that get a line of their own
    QString key;         // its subkey under the routers' key: who it is, whatever its address
};

// The names of each router's lines: its own line first, then one per own number ("<name>
// <number>"). A router without a Name is "Router call monitor (<host>)" while it is the only
// one without a Name on its host, and "Router call monitor (<host>:<port>)" while another
// shares its host: no router's name follows the order of the others.
QList<QStringList> routerLineNames(const QList<RouterConfig>& routers);

// A line's options moved from the key of its former name to that of its name now.
struct MovedLineOptions {
    QString from;
    QString to;
    QString router; // the key of the router whose line it is
};

// What keepRouterLineOptions did: the moves made, or, when the settings could not be written
// (another program holding them beyond the wait), the moves it would have made, made at none.
struct LineOptionsMoves {
    QList<MovedLineOptions> moved;
    QList<MovedLineOptions> notMoved;
};

// Line options are user-hive subkeys of optionsKey named after their lines. The line of a
// router without a Name is named after its address, which changes when another router comes to
// share its host or has it alone again, and when its host or port is edited. Its options
// remember the router's key, so this moves them, with its numbers' lines, to the name the same
// key has now: once, and never over options the new name has already, but for options there
// that do not say whose they are while another line's say they are that router's (the
// program's own save of a start whose move failed). Options whose router is gone go to the
// router that now has their name. routers are in key order. A move that fails changes nothing,
// so the next start makes it.
LineOptionsMoves keepRouterLineOptions(const QList<RouterConfig>& routers, const QString& optionsKey);

} // namespace kestrin::telephony
