/*
 * Cuts a byte stream into messages. append adds each read's bytes to one buffer. popMessage looks
 * for the next NUL from where the last search stopped, checks the frame against the limits and the
 * text rule, and hands the frame to a WireMessage together with the start of each field. Read
 * bytes stay at the front of the buffer until the next append or until the whole buffer is read. A
 * failure clears the buffer and sets m_error, which both append and popMessage check first.
 */
#include "FrameReader.h"

#include "WireText.h"

#include <utility>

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
    // Dropping the read messages here moves the rest of the buffer once per read, not once per
    // message. m_scanned shifts with it, so bytes already searched are not searched again.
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
            // No NUL lies before the end, so the next search starts at the end.
            m_scanned = m_buffer.size();
            // Only the pending message counts, not the messages read before it. With the limit of
            // 65536, 65537 pending bytes without a NUL fail here, before their NUL arrives.
            if (m_buffer.size() - m_start > m_limits.maxMessageBytes)
                fail(Error::MessageTooLong);
            return std::nullopt;
        }
        const qsizetype start = m_start;
        m_start = m_scanned = end + 1;
        // A NUL right after a NUL is an empty message, and it is skipped.
        if (end == start) {
            releaseConsumed();
            continue;
        }
        if (end - start > m_limits.maxMessageBytes) {
            fail(Error::MessageTooLong);
            return std::nullopt;
        }
        // On failure fieldStarts has already called fail, so nullopt is all that is left to
        // return.
        std::optional<QList<qsizetype>> starts = fieldStarts(QByteArrayView(m_buffer).sliced(start, end - start));
        if (!starts)
            return std::nullopt;
        QByteArray frame;
        if (start == 0 && m_start == m_buffer.size()) {
            // The buffer is this frame alone: it becomes the message's block without a copy.
            frame = std::exchange(m_buffer, QByteArray());
            // Drops the closing NUL, which is the buffer's last byte.
            frame.chop(1);
            m_start = m_scanned = 0;
        } else {
            frame = m_buffer.mid(start, end - start);
            // Copies the frame. The read bytes before m_start stay until the next append, unless
            // the buffer is used up.
            releaseConsumed();
        }
        return WireMessage(std::move(frame), std::move(*starts));
    }
    return std::nullopt;
}

std::optional<QList<qsizetype>> FrameReader::fieldStarts(QByteArrayView frame)
{
    QList<qsizetype> starts{0};
    for (qsizetype from = 0;;) {
        const qsizetype end = frame.indexOf(FieldSeparator, from);
        // The text check of a piece comes before the field count check.
        if (!isWireText(frame.sliced(from, (end < 0 ? frame.size() : end) - from))) {
            fail(Error::InvalidText);
            return std::nullopt;
        }
        if (end < 0)
            return starts;
        // starts holds the keyword and the fields found so far. With maxFields 16, the 17th
        // separator, which would begin field 17, fails.
        if (starts.size() > m_limits.maxFields) {
            fail(Error::TooManyFields);
            return std::nullopt;
        }
        from = end + FieldSeparator.size();
        starts.append(from);
    }
}

void FrameReader::releaseConsumed()
{
    // A large message's buffer is given back once it is read, not kept for the next one.
    if (m_start == m_buffer.size()) {
        m_buffer = QByteArray();
        m_start = m_scanned = 0;
    }
}

void FrameReader::fail(Error error)
{
    m_error = error;
    // The buffer is freed at once, and since m_error stays set, nothing refills it.
    m_buffer.clear();
    m_start = m_scanned = 0;
}

} // namespace kestrin::wire
