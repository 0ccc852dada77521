#include "LineLayout.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <optional>

namespace kestrin::vcard {

namespace {

// Text in Windows-1252 (Latin-1 where that is not known) when every character has a byte there.
std::optional<QByteArray> legacyBytes(const QString& text)
{
    QStringEncoder encoder("windows-1252");
    if (!encoder.isValid()) {
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; }))
            return std::nullopt;
        return text.toLatin1();
    }
    const QByteArray bytes = encoder.encode(text);
    QStringDecoder decoder("windows-1252");
    if (encoder.hasError() || QString(decoder.decode(bytes)) != text)
        return std::nullopt;
    return bytes;
}

} // namespace

LineLayout::LineLayout(QByteArray data)
    : m_data(std::move(data))
{
    qsizetype start = 0;
    qsizetype unit = 1;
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
        return m_encoding == Encoding::Utf16LE ? char16_t(second << 8 | first) : char16_t(first << 8 | second);
    };
    // Line ends as read() takes them: CR, LF or CRLF.
    m_starts.push_back(start);
    bool lineEndKnown = false;
    for (qsizetype at = start; at + unit <= m_data.size();) {
        const char16_t c = codeUnit(at);
        at += unit;
        if (c != u'\r' && c != u'\n')
            continue;
        const bool crlf = c == u'\r' && at + unit <= m_data.size() && codeUnit(at) == u'\n';
        if (crlf)
            at += unit;
        if (!lineEndKnown) {
            m_lineEnd = crlf ? "\r\n" : QByteArray(1, char(c));
            lineEndKnown = true;
        }
        m_starts.push_back(at);
    }
    m_lastLineOpen = m_starts.back() != m_data.size();
    if (m_lastLineOpen)
        m_starts.push_back(m_data.size());
}

qsizetype LineLayout::startOf(int line) const
{
    return m_starts[std::size_t(std::clamp(line - 1, 0, lineCount()))];
}

QByteArray LineLayout::bytes(LineRange range) const
{
    if (range.first < 1 || range.first > lineCount() || range.last < range.first)
        return {};
    return m_data.mid(startOf(range.first), startOf(range.last + 1) - startOf(range.first));
}

QByteArray LineLayout::encoded(const QByteArray& utf8Text) const
{
    QByteArray text = utf8Text;
    if (m_lineEnd != "\r\n")
        text.replace("\r\n", m_lineEnd);
    switch (m_encoding) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        QStringEncoder encoder(m_encoding == Encoding::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return encoder.encode(QString::fromUtf8(text));
    }
    case Encoding::Legacy:
        return legacyBytes(QString::fromUtf8(text)).value_or(text);
    case Encoding::Utf8:
        break;
    }
    return text;
}

QByteArray LineLayout::replaced(LineRange range, const QByteArray& replacement) const
{
    const bool appended = range.first > lineCount();
    const qsizetype from = appended ? m_data.size() : startOf(range.first);
    const qsizetype to = appended ? m_data.size() : startOf(range.last + 1);
    QByteArray result = m_data.left(from);
    if (appended && m_lastLineOpen)
        result += encoded("\r\n");
    return result + replacement + m_data.mid(to);
}

} // namespace kestrin::vcard
