#pragma once

#include "WireMessage.h"
#include "WirePicture.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace kestrin::wire {

// The most a reader takes in one message: its bytes without the closing NUL, and its fields
// after the keyword.
struct FrameLimits {
    qsizetype maxMessageBytes;
    int maxFields;
};

// What a client may send the server.
inline constexpr FrameLimits ClientMessageLimits{64 * 1024, 16};
// What a server may send a client: room for a picture and a long replay, and as many fields
// as a call with the largest picture needs (one per Base64 line), so that a message of tiny
// fields cannot multiply in memory.
inline constexpr FrameLimits ServerMessageLimits{32 * 1024 * 1024, MaxCallMessageFields};

// Cuts a byte stream into messages, whatever way the reads split it: at NUL, then at CR LF.
// A message past the limits or with a field that is not UTF-8 (0xFF counts as a list
// separator) puts the reader in an error state for good: it drops everything from then on.
class FrameReader {
public:
    enum class Error { None, MessageTooLong, TooManyFields, InvalidText };

    explicit FrameReader(FrameLimits limits);

    void append(QByteArrayView bytes);
    // The next whole message, or nothing when none is complete or the reader failed; empty
    // messages (NUL after NUL) are skipped.
    std::optional<WireMessage> popMessage();
    Error error() const { return m_error; }

private:
    // Where each part of frame begins; nothing when the frame breaks a limit or is no text.
    std::optional<QList<qsizetype>> fieldStarts(QByteArrayView frame);
    void releaseConsumed();
    void fail(Error error);

    FrameLimits m_limits;
    QByteArray m_buffer;
    qsizetype m_start = 0;   // first byte of the message being read
    qsizetype m_scanned = 0; // bytes already searched for its NUL
    Error m_error = Error::None;
};

} // namespace kestrin::wire
