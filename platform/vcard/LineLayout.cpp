/*
 * Cuts data into the physical lines read() counts, recording where each line starts, the data's
 * encoding and its first line end. The constructor decides all of this once. bytes() and
 * replaced() then work from the start offsets, and encoded() and inFileForm() turn UTF-8 text with
 * CRLF line ends into the data's own encoding and line end, so a replaced component sits among
 * untouched bytes.
 */
#include "LineLayout.h"

#include "TextDecoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <optional>

namespace kestrin::vcard {

namespace {

// The charset of files that are not UTF-8: Windows-1252, Latin-1 where that is not known.
const QByteArray& legacyCharset()
{
    // Chosen once, on first use; the static spares every later call from building an encoder.
    static const QByteArray charset =
        QStringEncoder("windows-1252").isValid() ? QByteArray("windows-1252") : QByteArray("ISO-8859-1");
    return charset;
}

// Text in the legacy charset when every character has a byte there.
std::optional<QByteArray> legacyBytes(const QString& text)
{
    QStringEncoder encoder(legacyCharset().constData());
    const QByteArray bytes = encoder.encode(text);
    QStringDecoder decoder(legacyCharset().constData());
    // A round trip must give back the same text, so only text that every legacy byte stands for
    // exactly is returned as legacy bytes.
    if (encoder.hasError() || QString(decoder.decode(bytes)) != text)
        return std::nullopt;
    return bytes;
}

// Whether every line of the component says its name, group and parameters in ASCII: a reader
// takes them as UTF-8, whatever CHARSET the line names.
bool hasAsciiHeads(const Component& component)
{
    for (const Property& property : component.properties) {
        if (!isAscii(property.group) || !isAscii(property.name))
            return false;
        for (const Parameter& parameter : property.parameters) {
            if (!isAscii(parameter.name))
                return false;
            for (const QString& value : parameter.values)
                if (!isAscii(value))
                    return false;
        }
    }
    // Nested components are checked too, through this same function.
    return isAscii(component.kind)
        && std::all_of(component.children.begin(), component.children.end(), hasAsciiHeads);
}

} // namespace

LineLayout::LineLayout(QByteArray data)
    : m_data(std::move(data))
{
    qsizetype start = 0;
    qsizetype unit = 1;
    // A UTF-16 byte-order mark fixes the encoding and makes code units 2 bytes long from offset 2;
    // otherwise a UTF-8 mark is skipped, and the rest decides between UTF-8 and the legacy
    // charset.
    if (m_data.startsWith("\xFF\xFE") || m_data.startsWith("\xFE\xFF")) {
        m_encoding = m_data.startsWith("\xFF") ? Encoding::Utf16LE : Encoding::Utf16BE;
        start = unit = 2;
    } else {
        if (m_data.startsWith("\xEF\xBB\xBF"))
            start = 3;
        m_encoding = QByteArrayView(m_data).sliced(start).isValidUtf8() ? Encoding::Utf8 : Encoding::Legacy;
    }
    const char* bytes = std::as_const(m_data).constData();
    const auto codeUnit = [this, bytes, unit](qsizetype at) -> char16_t {
        if (unit == 1)
            return uchar(bytes[at]);
        const char16_t first = uchar(bytes[at]);
        const char16_t second = uchar(bytes[at + 1]);
        // For example, the bytes 0x0A 0x00 give u'\n' in little-endian data.
        return m_encoding == Encoding::Utf16LE ? char16_t(second << 8 | first) : char16_t(first << 8 | second);
    };
    // Line ends as read() takes them: CR, LF or CRLF.
    m_starts.push_back(start);
    bool lineEndKnown = false;
    // In UTF-16 data this stops before a trailing odd byte, which no code unit can hold.
    for (qsizetype at = start; at + unit <= m_data.size();) {
        const char16_t c = codeUnit(at);
        at += unit;
        if (c != u'\r' && c != u'\n')
            continue;
        // CR followed by LF counts as one line end; a CR alone or an LF alone also ends a line.
        const bool crlf = c == u'\r' && at + unit <= m_data.size() && codeUnit(at) == u'\n';
        if (crlf)
            at += unit;
        // Only the first line end found becomes the style for written text.
        if (!lineEndKnown) {
            m_lineEnd = crlf ? "\r\n" : QByteArray(1, char(c));
            lineEndKnown = true;
        }
        m_starts.push_back(at);
    }
    // Data that does not end in a line end gets its size as a last start, so every line has an end
    // offset. For example, "A\r\nB" gives starts 0, 3, 4 and a line count of 2.
    m_lastLineOpen = m_starts.back() != m_data.size();
    if (m_lastLineOpen)
        m_starts.push_back(m_data.size());
}

qsizetype LineLayout::startOf(int line) const
{
    // Lines count from 1; numbers past the end clamp to the data size, so startOf(lineCount() + 1)
    // is the end of the data.
    return m_starts[std::size_t(std::clamp(line - 1, 0, lineCount()))];
}

QByteArray LineLayout::bytes(LineRange range) const
{
    if (range.first < 1 || range.first > lineCount() || range.last < range.first)
        return {};
    return m_data.mid(startOf(range.first), startOf(range.last + 1) - startOf(range.first));
}

QByteArray LineLayout::withLineEnd(QByteArray utf8Text) const
{
    // write() gives CRLF line ends; in LF data each "\r\n" becomes "\n".
    if (m_lineEnd != "\r\n")
        utf8Text.replace("\r\n", m_lineEnd);
    return utf8Text;
}

QByteArray LineLayout::inFileForm(const QByteArray& utf8Text) const
{
    if (m_encoding != Encoding::Utf16LE && m_encoding != Encoding::Utf16BE)
        return withLineEnd(utf8Text);
    QStringEncoder encoder(m_encoding == Encoding::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return encoder.encode(QString::fromUtf8(withLineEnd(utf8Text)));
}

QByteArray LineLayout::encoded(const Component& component) const
{
    // write() is given the legacy charset so that non-ASCII values carry CHARSET, and the line end
    // is fitted before the text is encoded.
    if (m_encoding == Encoding::Legacy && hasAsciiHeads(component)) {
        if (std::optional<QByteArray> bytes = legacyBytes(QString::fromUtf8(withLineEnd(write(component, legacyCharset())))))
            return *bytes;
    }
    return inFileForm(write(component));
}

QByteArray LineLayout::replaced(LineRange range, const QByteArray& replacement) const
{
    const bool appended = range.first > lineCount();
    const qsizetype from = appended ? m_data.size() : startOf(range.first);
    const qsizetype to = appended ? m_data.size() : startOf(range.last + 1);
    QByteArray result = m_data.left(from);
    // An open last line gets a line end first, so the appended component starts a line of its own;
    // in a UTF-16 file that line end is encoded too.
    if (appended && m_lastLineOpen)
        result += inFileForm("\r\n");
    return result + replacement + m_data.mid(to);
}

} // namespace kestrin::vcard
