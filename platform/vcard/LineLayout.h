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
    // The component as write() gives it, in the data's encoding and line end: UTF-16 in a UTF-16
    // file; in a file that is not UTF-8, Windows-1252 with its CHARSET on every line whose value
    // needs it, when every character has a byte there and names and parameters are ASCII (else
    // UTF-8, which read() takes as well). Each value reads back as it was written.
    QByteArray encoded(const Component& component) const;
    // The data with those lines replaced by replacement, bytes in the data's encoding; a range
    // past the last line appends it on a line of its own.
    QByteArray replaced(LineRange range, const QByteArray& replacement) const;
    // The range just past the last line, where a new component goes.
    LineRange end() const { return {lineCount() + 1, lineCount() + 1}; }

private:
    enum class Encoding { Utf8, Utf16LE, Utf16BE, Legacy };

    int lineCount() const { return int(m_starts.size()) - 1; }
    QByteArray withLineEnd(QByteArray utf8Text) const;
    // UTF-8 text with CRLF line ends in the data's line end, and in UTF-16 in a UTF-16 file.
    QByteArray inFileForm(const QByteArray& utf8Text) const;
    qsizetype startOf(int line) const;

    QByteArray m_data;
    Encoding m_encoding = Encoding::Utf8;
    // The byte offset where each line starts, then the end of the data.
    std::vector<qsizetype> m_starts;
    QByteArray m_lineEnd = "\r\n";  // the data's first line end, as UTF-8
    bool m_lastLineOpen = false;     // the data ends inside a line
};

} // namespace kestrin::vcard
