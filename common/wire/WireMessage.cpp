/*
 * Keeps a received message as one frame plus the start of each part, and builds outgoing bytes.
 * fieldBytes takes a part's end from the next start minus the two CR LF bytes, so fields are cut
 * out only when read. encodeMessage blanks breaks in each value, then framed joins the keyword,
 * the CR LF separated fields and the NUL.
 */
#include "WireMessage.h"

#include "WireText.h"

namespace kestrin::wire {

namespace {

const QByteArray FieldSeparator = QByteArrayLiteral("\r\n");

// fields arrive already encoded and are not blanked here, so a list's 0xFF and "|" bytes pass
// through.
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

WireMessage::WireMessage(const QList<QByteArray>& parts)
{
    // Even with no parts, starts holds one entry, so fieldCount is 0 and the keyword reads empty.
    m_starts.reserve(qMax(parts.size(), qsizetype(1)));
    m_starts.append(0);
    for (qsizetype index = 0; index < parts.size(); ++index) {
        if (index > 0) {
            m_frame += FieldSeparator;
            m_starts.append(m_frame.size());
        }
        m_frame += parts[index];
    }
}

WireMessage::WireMessage(QByteArray frame, QList<qsizetype> starts)
    : m_frame(std::move(frame))
    , m_starts(std::move(starts))
{
}

QByteArrayView WireMessage::fieldBytes(int index) const
{
    if (index < 0 || index >= m_starts.size())
        return {};
    const qsizetype start = m_starts[index];
    // In "listen\r\n\r\nsecret" the starts are 0, 8 and 10. Field 1 runs from 8 to 10 - 2 and is
    // empty; field 2 runs to the frame's end.
    const qsizetype end = index + 1 < m_starts.size() ? m_starts[index + 1] - FieldSeparator.size() : m_frame.size();
    return QByteArrayView(m_frame).sliced(start, end - start);
}

QString WireMessage::field(int index) const
{
    return QString::fromUtf8(fieldBytes(index));
}

QList<QStringList> WireMessage::records(int index) const
{
    return decodeRecords(fieldBytes(index));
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
    // An empty list still makes one empty field: "accepted\r\n\0".
    return framed(keyword, {list.bytes()});
}

} // namespace kestrin::wire
