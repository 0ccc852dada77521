#include "CallBalloon.h"

#include "common/Component.h"
#include "common/Log.h"
#include "common/TextHelpers.h"
#include "platform/database/SqlValues.h"

#include <QVariant>

namespace kestrin {

namespace {

// The number, then its name and its extra information, each on a line of its own when given;
// a name that only repeats the number is left out, as the list leaves it out.
QString partyBlock(const QSqlRecord& call, const QString& prefix)
{
    const QString number = call.value(prefix + QStringLiteral("ID")).toString();
    const QString name = call.value(prefix + QStringLiteral("Name")).toString();
    const QString extra = call.value(prefix + QStringLiteral("Extra")).toString();
    QString block = number;
    if (!name.isEmpty() && name != number)
        block += QStringLiteral("\r\n") + name;
    if (!extra.isEmpty())
        block += QStringLiteral("\r\n") + extra;
    return block;
}

} // namespace

CallBalloon buildCallBalloon(const QSqlRecord& call)
{
    const QDateTime start = dateTimeFromSql(call.value(QStringLiteral("CallDate")));
    const QDateTime end = dateTimeFromSql(call.value(QStringLiteral("CallEnd")));
    const QString duration = end.isValid() && TextToBoolean(call.value(QStringLiteral("Answered")))
        ? translated(QStringLiteral("Duration: %s"), {FormatDuration(start.secsTo(end))})
        : translated(QStringLiteral("Not answered"));
    CallBalloon balloon;
    balloon.title = TextToBoolean(call.value(QStringLiteral("Incoming"))) ? translated(QStringLiteral("Incoming call"))
                                                                           : translated(QStringLiteral("Outgoing call"));
    balloon.text = translated(QStringLiteral("%s{\\r}%s{\\r}{\\r}Caller: %s{\\r}{\\r}Callee: %s"),
                              {logTimestamp(start), duration, partyBlock(call, QStringLiteral("Caller")),
                               partyBlock(call, QStringLiteral("Called"))});
    return balloon;
}

} // namespace kestrin
