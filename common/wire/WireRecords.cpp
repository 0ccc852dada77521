/*
 * Joins records into one list field and splits such a field back into records. The writer blanks
 * "|" in values and ends each record with 0xFF, so no value can add sub-fields on the way back.
 */
#include "WireRecords.h"

#include "WireText.h"

namespace kestrin::wire {

void RecordList::append(const QStringList& subFields)
{
    for (qsizetype i = 0; i < subFields.size(); ++i) {
        if (i > 0)
            m_bytes += SubFieldSeparator;
        // "|" is blanked only here; a plain message field keeps it.
        m_bytes += blankBreaks(subFields[i], u"|").toUtf8();
    }
    // An empty subFields list leaves a lone 0xFF, which is an empty record that the reader skips.
    m_bytes += RecordEnd;
}

QList<QStringList> decodeRecords(QByteArrayView field)
{
    QList<QStringList> records;
    if (!field.contains(RecordEnd))
        return records;
    for (const QByteArray& record : field.toByteArray().split(RecordEnd)) {
        // This also drops the empty piece that split leaves after the final 0xFF.
        if (record.isEmpty())
            continue;
        QStringList subFields;
        for (const QByteArray& subField : record.split(SubFieldSeparator))
            subFields += QString::fromUtf8(subField);
        records += subFields;
    }
    return records;
}

} // namespace kestrin::wire
