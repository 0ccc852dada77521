#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

namespace kestrin::wire {

// A list carried in one field: records of sub-fields joined by "|", each record followed by
// the byte 0xFF (the last one too). Line breaks, NUL and "|" inside a sub-field become blanks,
// so every record keeps its number of sub-fields; UTF-8 never holds 0xFF.
class RecordList {
public:
    void append(const QStringList& subFields);
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The records of a list field's bytes, each split into its sub-fields. A field without any
// 0xFF holds no list; empty records are skipped.
QList<QStringList> decodeRecords(QByteArrayView field);

} // namespace kestrin::wire
