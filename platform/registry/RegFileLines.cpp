#include "platform/registry/RegFileLines.h"

#include <QIODevice>
#include <QStringDecoder>

namespace kestrin::registry {

namespace {

constexpr qint64 readBytes = 64 * 1024;
const QByteArray utf16Bom("\xFF\xFE");
const QByteArray utf8Bom("\xEF\xBB\xBF");
const QByteArray utf16LineFeed("\n\0", 2);

} // namespace

RegFileLines::RegFileLines(QIODevice& device)
    : m_device(device)
{
}

void RegFileLines::start()
{
    m_started = true;
    while (m_held.size() < utf8Bom.size() && readMore()) {
    }
    m_utf16 = m_held.startsWith(utf16Bom);
    if (m_utf16)
        m_start = utf16Bom.size();
    else if (m_held.startsWith(utf8Bom))
        m_start = utf8Bom.size();
    m_scanned = m_start;
}

bool RegFileLines::readMore()
{
    // What was given is let go of first: only the line being read stays.
    m_held.remove(0, m_start);
    m_scanned -= m_start;
    m_start = 0;
    const QByteArray more = m_device.read(readBytes);
    m_held += more;
    return !more.isEmpty();
}

qsizetype RegFileLines::lineEnd()
{
    if (!m_utf16) {
        const qsizetype end = m_held.indexOf('\n', m_scanned);
        m_scanned = end < 0 ? m_held.size() : end;
        return end;
    }
    // A line feed is the code unit 0A 00 at an even distance from the line's start.
    for (qsizetype end = m_held.indexOf(utf16LineFeed, m_scanned); end >= 0;
         end = m_held.indexOf(utf16LineFeed, end + 1)) {
        if ((end - m_start) % 2 == 0)
            return end;
    }
    m_scanned = std::max(m_start, m_held.size() - 1);
    return -1;
}

std::optional<QString> RegFileLines::next()
{
    if (m_failed)
        return std::nullopt;
    if (!m_started)
        start();
    for (;;) {
        if (const qsizetype end = lineEnd(); end >= 0)
            return take(end, end + (m_utf16 ? 2 : 1));
        if (!readMore())
            break;
    }
    if (m_start == m_held.size())
        return std::nullopt;
    return take(m_held.size(), m_held.size());
}

std::optional<QString> RegFileLines::take(qsizetype end, qsizetype next)
{
    const QByteArrayView bytes = QByteArrayView(m_held).sliced(m_start, end - m_start);
    ++m_number;
    m_start = m_scanned = next;
    // Each line alone: a character cut by the end of the file is no text either.
    QStringDecoder decoder(m_utf16 ? QStringConverter::Utf16LE : QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError() || (m_utf16 && bytes.size() % 2 != 0)) {
        m_failed = true;
        return std::nullopt;
    }
    if (text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

} // namespace kestrin::registry
