#pragma once

#include "WireRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin::wire {

// One received message: the keyword (field 0) and the fields after it, kept as their bytes and
// decoded from UTF-8 when read.
class WireMessage {
public:
    explicit WireMessage(QList<QByteArray> parts);

    QString keyword() const { return field(0); }
    // Fields after the keyword.
    int fieldCount() const { return int(m_parts.size()) - 1; }
    // A field the message does not carry reads empty.
    QString field(int index) const;
    // Field index read as a list (see decodeRecords).
    QList<QStringList> records(int index) const;

private:
    QByteArray bytesOf(int index) const;

    QList<QByteArray> m_parts;
};

// keyword, then CR LF and each field in order, then NUL. Line breaks and NUL inside a value
// become blanks (a picture travels as one field per Base64 line).
QByteArray encodeMessage(const QString& keyword, const QStringList& fields = {});
// keyword with list as its only field; an empty list is an empty field.
QByteArray encodeMessage(const QString& keyword, const RecordList& list);

} // namespace kestrin::wire
