#include "FrameReader.h"

#include "WireText.h"

namespace kestrin::wire {

namespace {

const QByteArray FieldSeparator = QByteArrayLiteral("\r\n");

// UTF-8 never holds 0xFF, so a field is sound when each of its list pieces is.
bool isWireText(QByteArrayView field)
{
    for (qsizetype from = 0;;) {
        const qsizetype end = field.indexOf(RecordEnd, from);
        if (!field.sliced(from, (end < 0 ? field.size() : end) - from).isValidUtf8())
            return false;
        if (end < 0)
            return true;
        from = end + 1;
    }
}

} // namespace

FrameReader::FrameReader(FrameLimits limits)
    : m_limits(limits)
{
}

void FrameReader::append(QByteArrayView bytes)
{
    if (m_error != Error::None)
        return;
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_scanned -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes);
}

std::optional<WireMessage> FrameReader::popMessage()
{
    while (m_error == Error::None) {
        const qsizetype end = m_buffer.indexOf(MessageEnd, m_scanned);
        if (end < 0) {
            m_scanned = m_buffer.size();
            if (m_buffer.size() - m_start > m_limits.maxMessageBytes)
                fail(Error::MessageTooLong);
            return std::nullopt;
        }
        const QByteArrayView frame = QByteArrayView(m_buffer).sliced(m_start, end - m_start);
        m_start = m_scanned = end + 1;
        if (frame.isEmpty())
            continue;
        if (frame.size() > m_limits.maxMessageBytes) {
            fail(Error::MessageTooLong);
            return std::nullopt;
        }
        return split(frame);
    }
    return std::nullopt;
}

std::optional<WireMessage> FrameReader::split(QByteArrayView frame)
{
    QList<QByteArray> parts;
    for (qsizetype from = 0;;) {
        if (parts.size() > m_limits.maxFields) {
            fail(Error::TooManyFields);
            return std::nullopt;
        }
        const qsizetype end = frame.indexOf(FieldSeparator, from);
        const QByteArrayView part = frame.sliced(from, (end < 0 ? frame.size() : end) - from);
        if (!isWireText(part)) {
            fail(Error::InvalidText);
            return std::nullopt;
        }
        parts += part.toByteArray();
        if (end < 0)
            return WireMessage(std::move(parts));
        from = end + FieldSeparator.size();
    }
}

void FrameReader::fail(Error error)
{
    m_error = error;
    m_buffer.clear();
    m_start = m_scanned = 0;
}

} // namespace kestrin::wire
