#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace kestrin::registry {

// The lines of a ".reg" file as it is read: UTF-16LE after the byte-order mark FF FE, else UTF-8
// (its byte-order mark dropped). Lines are cut at LF on the bytes, a CR before it is dropped, and
// each is decoded alone, so only the line being read is held, never the whole file.
class RegFileLines {
public:
    explicit RegFileLines(QIODevice& device);
    RegFileLines(const RegFileLines&) = delete;
    RegFileLines& operator=(const RegFileLines&) = delete;

    // The next line; nothing at the end of the file and from a line that is no valid text on.
    std::optional<QString> next();
    // A line was no valid text of the file's encoding.
    bool failed() const { return m_failed; }
    // The number of the line last given (or found invalid), from 1.
    int lineNumber() const { return m_number; }

private:
    void start();
    // Reads more of the file behind what is held; false at its end.
    bool readMore();
    // Where the line that begins at m_start ends (its LF), or -1 while none is held.
    qsizetype lineEnd();
    std::optional<QString> take(qsizetype end, qsizetype next);

    QIODevice& m_device;
    bool m_started = false;
    bool m_utf16 = false;
    bool m_failed = false;
    int m_number = 0;
    QByteArray m_held;
    qsizetype m_start = 0;   // the next line's first byte in m_held
    qsizetype m_scanned = 0; // bytes from m_start on already searched for its end
};

} // namespace kestrin::registry
