#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace kestrin::telephony {

// Cuts a byte stream from a device or socket into lines ending in CR LF, CR or LF, each handed
// on as it is cut. A line longer than MaxLine is not kept: it is reported once, when it crosses
// the limit, and the rest of it up to the next line end is passed over, so the buffer never
// holds more than MaxLine.
class LineSplitter {
public:
    static constexpr qsizetype MaxLine = 4096;

    struct Line {
        QByteArrayView text;   // without its line end; empty for a blank line; valid in take only
        bool overlong = false; // a line passed over; text is empty
    };
    using LineHandler = std::function<void(const Line&)>;

    void feed(QByteArrayView bytes, const LineHandler& take);
    // Forgets a partial line, as when the connection starts anew.
    void reset();

private:
    QByteArray m_line;
    bool m_skipping = false;
    bool m_afterCr = false;
};

} // namespace kestrin::telephony
