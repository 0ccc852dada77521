#pragma once

#include "platform/vcard/VCard.h"

#include <QByteArray>

#include <vector>

namespace kestrin::vcard {

// Data as read() takes it, cut into the physical lines read() counts, so that the lines of one
// component can be replaced in the data's own encoding and line ends while every other byte
// stays: a byte-order mark, other cards in another vCard version, text no reader took.
class LineLayout {
public:
    explicit LineLayout(QByteArray data);

    // The bytes of those lines, their line ends included; a range past the last line gives none.
    QByteArray bytes(LineRange range) const;
    // Text (UTF-8 with CRLF line ends, as write() gives it) in the data's encoding and line end:
    // UTF-16 in a UTF-16 file; Windows-1252 in a file that is not UTF-8, when every character
    // has a byte there (else UTF-8, which read() takes as well).
    QByteArray encoded(const QByteArray& utf8Text) const;
    // The data with those lines replaced by replacement, bytes in the data's encoding; a range
    // past the last line appends it on a line of its own.
    QByteArray replaced(LineRange range, const QByteArray& replacement) const;
    // The range just past the last line, where a new component goes.
    LineRange end() const { return {lineCount() + 1, lineCount() + 1}; }

private:
    enum class Encoding { Utf8, Utf16LE, Utf16BE, Legacy };

    int lineCount() const { return int(m_starts.size()) - 1; }
    qsizetype startOf(int line) const;

    QByteArray m_data;
    Encoding m_encoding = Encoding::Utf8;
    // The byte offset where each line starts, then the end of the data.
    std::vector<qsizetype> m_starts;
    QByteArray m_lineEnd = "\r\n";  // the data's first line end, as UTF-8
    bool m_lastLineOpen = false;     // the data ends inside a line
};

} // namespace kestrin::vcard
