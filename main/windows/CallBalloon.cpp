#include "CallBalloon.h"

#include "common/Component.h"
#include "common/Log.h"
#include "common/TextHelpers.h"
#include "platform/database/SqlValues.h"

#include <QVariant>

namespace kestrin {

namespace {

// The number, then its name and its extra information, each on a line of its own when given.
QString partyBlock(const QSqlRecord& call, const QString& prefix)
{
    QString block = call.value(prefix + QStringLiteral("ID")).toString();
    for (const QString& field : {prefix + QStringLiteral("Name"), prefix + QStringLiteral("Extra")}) {
        const QString text = call.value(field).toString();
        if (!text.isEmpty())
            block += QStringLiteral("\r\n") + text;
    }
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
