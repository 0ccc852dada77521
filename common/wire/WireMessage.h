#pragma once

#include "WireRecords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin::wire {

class FrameReader;

// One received message: the keyword (field 0) and the fields after it. The message keeps its
// frame as one block and each field as a place in it, so a message of many small fields costs
// little more than its bytes; fields are decoded from UTF-8 when read.
class WireMessage {
public:
    explicit WireMessage(const QList<QByteArray>& parts);

    QString keyword() const { return field(0); }
    // Fields after the keyword.
    int fieldCount() const { return int(m_starts.size()) - 1; }
    // A field the message does not carry reads empty.
    QString field(int index) const;
    // The field's bytes, valid while the message lives.
    QByteArrayView fieldBytes(int index) const;
    // Field index read as a list (see decodeRecords).
    QList<QStringList> records(int index) const;

private:
    friend class FrameReader;
    // starts: where each part begins in frame; parts are separated by CR LF.
    WireMessage(QByteArray frame, QList<qsizetype> starts);

    QByteArray m_frame;
    QList<qsizetype> m_starts;
};

// keyword, then CR LF and each field in order, then NUL. Line breaks and NUL inside a value
// become blanks (a picture travels as one field per Base64 line).
QByteArray encodeMessage(const QString& keyword, const QStringList& fields = {});
// keyword with list as its only field; an empty list is an empty field.
QByteArray encodeMessage(const QString& keyword, const RecordList& list);

} // namespace kestrin::wire
