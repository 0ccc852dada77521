#include "WireMessage.h"

#include "WireText.h"

namespace kestrin::wire {

namespace {

const QByteArray FieldSeparator = QByteArrayLiteral("\r\n");

QByteArray framed(const QString& keyword, const QList<QByteArray>& fields)
{
    QByteArray message = blankBreaks(keyword).toUtf8();
    for (const QByteArray& field : fields) {
        message += FieldSeparator;
        message += field;
    }
    message += MessageEnd;
    return message;
}

} // namespace

WireMessage::WireMessage(QList<QByteArray> parts)
    : m_parts(std::move(parts))
{
    if (m_parts.isEmpty())
        m_parts.append(QByteArray());
}

QByteArray WireMessage::bytesOf(int index) const
{
    return index >= 0 && index < m_parts.size() ? m_parts[index] : QByteArray();
}

QString WireMessage::field(int index) const
{
    return QString::fromUtf8(bytesOf(index));
}

QList<QStringList> WireMessage::records(int index) const
{
    return decodeRecords(bytesOf(index));
}

QByteArray encodeMessage(const QString& keyword, const QStringList& fields)
{
    QList<QByteArray> encoded;
    encoded.reserve(fields.size());
    for (const QString& field : fields)
        encoded += blankBreaks(field).toUtf8();
    return framed(keyword, encoded);
}

QByteArray encodeMessage(const QString& keyword, const RecordList& list)
{
    return framed(keyword, {list.bytes()});
}

} // namespace kestrin::wire
