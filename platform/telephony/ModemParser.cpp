#include "ModemParser.h"

#include "CallerText.h"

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

const QByteArrayList ResultCodes = {"OK", "ERROR", "CONNECT", "NO CARRIER", "NO DIALTONE", "NO DIAL TONE",
                                    "BUSY", "NO ANSWER", "VCON"};

bool isResultCode(const QByteArray& line)
{
    return ResultCodes.contains(line) || line.startsWith("CONNECT "); // CONNECT may carry a speed
}

// "O" (out of area) and "P" (private) stand for a value the network did not send.
bool isAbsent(const QByteArray& value)
{
    return value == "O" || value == "P";
}

bool isHex(const QByteArray& text)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

QList<ModemEvent> ModemParser::feed(QByteArrayView bytes)
{
    QList<ModemEvent> events;
    for (const LineSplitter::Line& line : m_splitter.feed(bytes)) {
        if (line.overlong) {
            ModemEvent event;
            event.kind = ModemEvent::Overlong;
            events.append(event);
        } else {
            readLine(line.text.trimmed(), events);
        }
    }
    return events;
}

QList<ModemEvent> ModemParser::endBlock()
{
    QList<ModemEvent> events;
    closeBlock(events);
    return events;
}

void ModemParser::reset()
{
    m_splitter.reset();
    m_blockOpen = false;
    m_block = {};
}

void ModemParser::readLine(const QByteArray& line, QList<ModemEvent>& events)
{
    if (line.isEmpty()) {
        closeBlock(events);
        return;
    }
    if (readBlockLine(line))
        return;
    const QByteArray upper = line.toUpper();
    if (upper.startsWith("RING")) {
        closeBlock(events);
        ModemEvent ring;
        ring.kind = ModemEvent::Ring;
        events.append(ring);
    } else if (upper.startsWith("AT")) {
        // our own command, echoed
    } else {
        ModemEvent event;
        event.kind = isResultCode(upper) ? ModemEvent::Result : ModemEvent::Unrecognised;
        event.text = callerName(line);
        events.append(event);
    }
}

bool ModemParser::readBlockLine(const QByteArray& line)
{
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
        return false;
    const QByteArray key = line.left(equals).trimmed().toUpper();
    const QByteArray value = line.mid(equals + 1).trimmed();
    if (key == "DATE" || key == "TIME") {
        const QString stamp = QString::fromLatin1(key) + u'=' + callerName(value);
        m_block.text = m_block.text.isEmpty() ? stamp : m_block.text + u' ' + stamp;
    } else if (key == "NMBR") {
        m_block.number = isAbsent(value) ? QString() : callerNumber(value);
    } else if (key == "NAME") {
        m_block.name = isAbsent(value) ? QString() : callerName(value);
    } else if (key == "MESG") {
        if (!readMessage(value))
            return true; // message waiting and the like: no call
    } else {
        return false;
    }
    if (!m_blockOpen) {
        m_blockOpen = true;
        m_block.kind = ModemEvent::CallerId;
    }
    return true;
}

bool ModemParser::readMessage(const QByteArray& hex)
{
    if (!isHex(hex))
        return false;
    const QByteArray bytes = QByteArray::fromHex(hex);
    // type, length, data, checksum
    if (bytes.size() < 3)
        return false;
    const auto length = static_cast<quint8>(bytes[1]);
    if (2 + length + 1 > bytes.size())
        return false;
    const QByteArray data = bytes.mid(2, length);
    switch (static_cast<quint8>(bytes[0])) {
    case ParameterNumber:
        m_block.number = callerNumber(data);
        break;
    case ParameterName:
        m_block.name = callerName(data);
        break;
    case ParameterNumberAbsent:
        m_block.number.clear();
        break;
    case ParameterNameAbsent:
        m_block.name.clear();
        break;
    default:
        return false;
    }
    return true;
}

void ModemParser::closeBlock(QList<ModemEvent>& events)
{
    if (!m_blockOpen)
        return;
    events.append(m_block);
    m_blockOpen = false;
    m_block = {};
}

} // namespace kestrin::telephony
