/*
 * Turns a modem's byte stream into ModemEvents. m_splitter cuts lines, and readLine tries each
 * trimmed line first as a block line, then as RING, as an echo or as any other text. Block fields
 * gather in the members, each new value replacing the last, until endBlock hands them out as one
 * CallerId and clears them for the next block.
 */
#include "ModemParser.h"

#include "CallerText.h"

#include <QByteArrayList>

#include <cctype>

namespace kestrin::telephony {

namespace {

// Parameter types of a "MESG" the modem passes on undecoded.
enum MessageParameter : quint8 {
    ParameterNumber = 2,
    ParameterNumberAbsent = 4,
    ParameterName = 7,
    ParameterNameAbsent = 8,
};

// Matched against the upper-cased line, so lower-case answers count as well.
const QByteArrayList ResultCodes = {"OK", "ERROR", "CONNECT", "NO CARRIER", "NO DIALTONE", "NO DIAL TONE",
                                    "BUSY", "NO ANSWER", "VCON"};

bool isResultCode(const QByteArray& line)
{
    return ResultCodes.contains(line) || line.startsWith("CONNECT "); // CONNECT may carry a speed
}

// "O" (out of area) and "P" (private) stand for a value the network did not send.
bool isAbsent(QByteArrayView value)
{
    return value == "O" || value == "P";
}

bool isHex(QByteArrayView text)
{
    // Each byte takes two hex digits, so an empty or odd-length text is not a parameter.
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// "DATE=1215 TIME=0102", as far as the block gave them.
QString stampOf(const QString& date, const QString& time)
{
    QStringList parts;
    if (!date.isEmpty())
        parts.append(QStringLiteral("DATE=") + date);
    if (!time.isEmpty())
        parts.append(QStringLiteral("TIME=") + time);
    return parts.join(u' ');
}

} // namespace

void ModemParser::feed(QByteArrayView bytes, const EventHandler& take)
{
    m_splitter.feed(bytes, [&](const LineSplitter::Line& line) {
        if (line.overlong) {
            ModemEvent event;
            event.kind = ModemEvent::Overlong;
            take(event);
        } else {
            // Trimming makes a line of blanks count as blank, ending any open block.
            readLine(line.text.trimmed(), take);
        }
    });
}

void ModemParser::endBlock(const EventHandler& take)
{
    if (!m_blockOpen)
        return;
    ModemEvent block;
    block.kind = ModemEvent::CallerId;
    // Each std::exchange hands a value out and leaves its member empty, so no field carries over
    // into the next block.
    block.number = std::exchange(m_number, {});
    block.name = std::exchange(m_name, {});
    block.text = stampOf(std::exchange(m_date, {}), std::exchange(m_time, {}));
    m_blockOpen = false;
    take(block);
}

void ModemParser::reset()
{
    m_splitter.reset();
    m_blockOpen = false;
    m_number.clear();
    m_name.clear();
    m_date.clear();
    m_time.clear();
}

void ModemParser::readLine(QByteArrayView line, const EventHandler& take)
{
    if (line.isEmpty()) {
        endBlock(take);
        return;
    }
    // Block lines come first; a line with an unknown key before its '=' falls through to the
    // checks below.
    if (readBlockLine(line))
        return;
    const QByteArray upper = line.toByteArray().toUpper();
    if (upper.startsWith("RING")) {
        endBlock(take);
        ModemEvent ring;
        ring.kind = ModemEvent::Ring;
        take(ring);
    } else if (upper.startsWith("AT")) {
        // our own command, echoed
    } else {
        ModemEvent event;
        event.kind = isResultCode(upper) ? ModemEvent::Result : ModemEvent::Unrecognised;
        // callerName decodes the text, turns control characters into blanks and bounds it to
        // MaxNameLength; the upper-cased copy serves only for matching.
        event.text = callerName(line);
        take(event);
    }
}

bool ModemParser::readBlockLine(QByteArrayView line)
{
    // The first '=' splits key from value, so a value may itself hold '='.
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
        return false;
    const QByteArray key = line.first(equals).trimmed().toByteArray().toUpper();
    const QByteArrayView value = line.sliced(equals + 1).trimmed();
    if (key == "DATE") {
        m_date = callerName(value);
    } else if (key == "TIME") {
        m_time = callerName(value);
    } else if (key == "NMBR") {
        m_number = isAbsent(value) ? QString() : callerNumber(value);
    } else if (key == "NAME") {
        m_name = isAbsent(value) ? QString() : callerName(value);
    } else if (key == "MESG") {
        // A MESG that is not a caller parameter is swallowed without opening a block.
        if (!readMessage(value))
            return true; // message waiting and the like: no call
    } else {
        return false;
    }
    m_blockOpen = true;
    return true;
}

bool ModemParser::readMessage(QByteArrayView hex)
{
    if (!isHex(hex))
        return false;
    const QByteArray bytes = QByteArray::fromHex(hex.toByteArray());
    // type, length, data, checksum
    if (bytes.size() < 3)
        return false;
    const auto length = static_cast<quint8>(bytes[1]);
    // The bytes must hold the type, the length, that many data bytes and one more byte. With a
    // length of 3 the decoded bytes need at least 6, and data is bytes 2 to 4.
    if (2 + length + 1 > bytes.size())
        return false;
    const QByteArrayView data = QByteArrayView(bytes).sliced(2, length);
    switch (static_cast<quint8>(bytes[0])) {
    case ParameterNumber:
        m_number = callerNumber(data);
        break;
    case ParameterName:
        m_name = callerName(data);
        break;
    case ParameterNumberAbsent:
        m_number.clear();
        break;
    case ParameterNameAbsent:
        m_name.clear();
        break;
    default:
        return false;
    }
    return true;
}

} // namespace kestrin::telephony
