/*
 * Builds the call identity "id/yyyymmddhhnnss" and reads the start back out of it, and places the
 * identity in a call message's fields. Reading checks the form with a pattern and the start with
 * parseExactCallDate, so a start that would roll over is refused.
 */
#include "WireCallIdentity.h"

#include "WireDate.h"

#include <QRegularExpression>

namespace kestrin::wire {

QString callIdentity(qint64 rowId, const QDateTime& start)
{
    if (rowId < 1 || !start.isValid())
        return {};
    return QString::number(rowId) + u'/' + FormatCallDate(start, true);
}

QDateTime callIdentityStart(const QString& identity)
{
    // The id part is only checked for its form, never turned into a number.
    static const QRegularExpression form(QStringLiteral("^[1-9][0-9]{0,18}/([0-9]{14})$"));
    const QRegularExpressionMatch match = form.match(identity);
    return match.hasMatch() ? parseExactCallDate(match.capturedView(1)) : QDateTime();
}

QStringList withCallIdentity(QStringList fields, const QString& identity)
{
    if (identity.isEmpty())
        return fields;
    // Pads up to index 7. An outgoing call's 5 fields get two empty ones; in a longer list, such
    // as one with a picture, that slot is one of the empty picture fields and is overwritten.
    while (fields.size() < CallIdentityField)
        fields.append(QString());
    fields[CallIdentityField - 1] = identity;
    return fields;
}

} // namespace kestrin::wire
