#pragma once

#include "LineSplitter.h"

#include <QString>

#include <functional>

namespace kestrin::telephony {

// What a caller-ID modem said.
struct ModemEvent {
    enum Kind {
        Ring,         // a line starting with "RING"
        CallerId,     // a caller-ID block ended: number and name (empty when withheld or absent)
        Result,       // a result code ("OK", "ERROR", ...) in text
        Unrecognised, // any other line (the answer to "ATI", noise) in text
        Overlong,     // a line over LineSplitter::MaxLine, passed over
    };
    Kind kind = Unrecognised;
    QString number;
    QString name;
    QString text; // Result, Unrecognised; for CallerId the block's DATE and TIME, for the log

    friend bool operator==(const ModemEvent&, const ModemEvent&) = default;
};

// Reads a modem's stream, handing on each event as its line is read. Echoed commands and blank
// lines give nothing. A caller-ID block is made of "DATE", "TIME", "NMBR", "NAME" and "MESG"
// lines ("KEY = value", blanks optional, any order; of a key given twice the last counts) and
// ends at a blank line, a RING (its CallerId comes first) or when the owner reports quiet
// through endBlock(). "O" and "P" (out of area, private) stand for no number or name; "MESG"
// carries one parameter the modem did not decode, in hex.
class ModemParser {
public:
    using EventHandler = std::function<void(const ModemEvent&)>;

    void feed(QByteArrayView bytes, const EventHandler& take);
    // The modem has been quiet: an open block ends now.
    void endBlock(const EventHandler& take);
    bool blockOpen() const { return m_blockOpen; }
    void reset();

private:
    void readLine(QByteArrayView line, const EventHandler& take);
    // True when the line belonged to a block.
    bool readBlockLine(QByteArrayView line);
    // False for a parameter that says nothing about a caller.
    bool readMessage(QByteArrayView hex);

    LineSplitter m_splitter;
    bool m_blockOpen = false;
    QString m_number;
    QString m_name;
    QString m_date;
    QString m_time;
};

} // namespace kestrin::telephony
