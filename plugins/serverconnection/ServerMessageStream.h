#pragma once

#include "common/wire/FrameReader.h"

#include <QByteArrayView>

#include <functional>

namespace kestrin::serverconnection {

// What arrives from the server, cut into messages within the limits of a server message. It is
// fed one message end at a time, so a message that is dropped costs only itself: the reading
// starts afresh after it. A message longer than the limit ends the stream for good.
class ServerMessageStream {
public:
    // Each message, and each message dropped with why, in the order they came. A handler that
    // returns false stops the reading of what arrived: the link was closed meanwhile.
    using MessageHandler = std::function<bool(const wire::WireMessage& message)>;
    using DropHandler = std::function<bool(wire::FrameReader::Error why)>;

    void read(QByteArrayView arrived, const MessageHandler& onMessage, const DropHandler& onDrop);
    bool ended() const { return m_reader.error() == wire::FrameReader::Error::MessageTooLong; }

private:
    wire::FrameReader m_reader{wire::ServerMessageLimits};
};

} // namespace kestrin::serverconnection
