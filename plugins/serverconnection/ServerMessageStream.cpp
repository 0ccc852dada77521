/*
 * Feeds the FrameReader one message end at a time and hands out each message it completes. After a
 * drop the reader is replaced, so the next message is read afresh. Reading stops when a handler
 * returns false, or for good once the reader reports MessageTooLong.
 */
#include "ServerMessageStream.h"

#include "common/wire/WireText.h"

namespace kestrin::serverconnection {

void ServerMessageStream::read(QByteArrayView arrived, const MessageHandler& onMessage, const DropHandler& onDrop)
{
    for (qsizetype from = 0; from < arrived.size() && !ended();) {
        // Given 5 bytes with an end at index 3, the first slice is bytes 0 to 3 and the second is
        // the 1 byte left over.
        const qsizetype end = arrived.indexOf(wire::MessageEnd, from);
        const qsizetype next = end < 0 ? arrived.size() : end + 1;
        m_reader.append(arrived.sliced(from, next - from));
        from = next;
        while (const std::optional<wire::WireMessage> message = m_reader.popMessage()) {
            if (!onMessage(*message))
                return;
        }
        const wire::FrameReader::Error error = m_reader.error();
        if (error == wire::FrameReader::Error::None)
            continue;
        // The too-long reader is kept, so ended() stays true and later reads do nothing.
        if (error != wire::FrameReader::Error::MessageTooLong)
            m_reader = wire::FrameReader(wire::ServerMessageLimits);
        if (!onDrop(error))
            return;
    }
}

} // namespace kestrin::serverconnection
