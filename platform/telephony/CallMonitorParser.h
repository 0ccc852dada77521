#pragma once

#include "LineSplitter.h"

#include <QString>

#include <functional>

namespace kestrin::telephony {

// One line of a router's call monitor.
struct CallMonitorEvent {
    enum Kind {
        Ring,       // incoming: caller (empty when withheld), called, trunk
        Call,       // outgoing: extension, caller (own number), called (dialled), trunk
        Connect,    // answered: extension, caller (the other party's number)
        Disconnect, // ended: seconds
        Ignored,    // a line that is none of these; text holds it
        Overlong,   // a line over LineSplitter::MaxLine, passed over
    };
    Kind kind = Ignored;
    qint32 connectionId = 0;
    QString caller;
    QString called;
    QString extension;
    QString trunk;
    qint32 seconds = 0;
    QString text;

    friend bool operator==(const CallMonitorEvent&, const CallMonitorEvent&) = default;
};

// Reads the call monitor's stream: "date;RING;connId;caller;called;trunk;",
// "date;CALL;connId;extension;caller;called;trunk;", "date;CONNECT;connId;extension;number;",
// "date;DISCONNECT;connId;seconds;", each ending in LF or CR LF; further fields are accepted.
// Each line's event is handed on as the line is read; blank lines give nothing.
class CallMonitorParser {
public:
    using EventHandler = std::function<void(const CallMonitorEvent&)>;

    void feed(QByteArrayView bytes, const EventHandler& take);
    void reset() { m_splitter.reset(); }

    static CallMonitorEvent parseLine(QByteArrayView line);

private:
    LineSplitter m_splitter;
};

} // namespace kestrin::telephony
