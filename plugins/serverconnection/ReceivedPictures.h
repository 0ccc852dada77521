#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>

namespace kestrin::wire {
class WireMessage;
}

namespace kestrin::serverconnection {

// The pictures of pushed calls, each saved as a temporary file for the host. The files are
// bounded in bytes together: a new one removes the oldest until all fit.
class ReceivedPictures {
public:
    static constexpr qint64 DefaultMaxBytes = 64 * 1024 * 1024;

    explicit ReceivedPictures(qint64 maxBytes = DefaultMaxBytes);

    enum class Outcome { None, Saved, Unusable };
    struct Result {
        Outcome outcome = Outcome::None;
        QString path;
    };
    // The picture message carries from extensionField on: None without one, Unusable when it
    // is too large or cannot be written.
    Result save(const wire::WireMessage& message, int extensionField);

    qint64 keptBytes() const { return m_keptBytes; }

private:
    void makeRoomFor(qint64 bytes);

    struct Kept {
        QString path;
        qint64 bytes;
    };
    qint64 m_maxBytes;
    qint64 m_keptBytes = 0;
    std::deque<Kept> m_kept; // oldest first
};

} // namespace kestrin::serverconnection
