#include "TextHelpers.h"

#include <QString>

namespace kestrin {

bool TextToBoolean(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    default:
        break;
    }
    if (!value.isValid())
        return false;
    const QString text = value.toString();
    if (text.isEmpty() || text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("Falsch"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    return !isNumber || number != 0.0;
}

} // namespace kestrin
