#include "OldCallReplay.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/TextHelpers.h"
#include "common/wire/WireDate.h"
#include "platform/database/SqlValues.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

namespace kestrin {

OldCallReplay::OldCallReplay(QSqlDatabase db, NumberFilter allowed, LogLine log)
    : m_db(std::move(db))
    , m_allowed(std::move(allowed))
    , m_log(std::move(log))
{
}

wire::RecordList OldCallReplay::callsSince(const QDateTime& since) const
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM Calls WHERE CallDate>=?"));
    query.addBindValue(sqlDateTime(m_db, since));
    if (!query.exec())
        throw Error(-1, query.lastError().text());

    wire::RecordList list;
    const auto text = [&](const char* column) { return query.value(QLatin1String(column)).toString(); };
    const auto truth = [&](const char* column) {
        return query.value(QLatin1String(column)).toBool() ? QStringLiteral("1") : QStringLiteral("0");
    };
    while (query.next()) {
        const bool incoming = query.value(QStringLiteral("Incoming")).toBool();
        if (!m_allowed(incoming ? text("CalledID") : text("CallerID")))
            continue;
        const QDateTime start = dateTimeFromSql(query.value(QStringLiteral("CallDate")));
        const QDateTime end = dateTimeFromSql(query.value(QStringLiteral("CallEnd")));
        list.append({wire::FormatCallDate(start, true), wire::FormatCallDate(end, true), text("CalledDevice"),
                     text("CallerID"), text("CallerName"), text("CallerGUID"), text("CalledID"), text("CalledName"),
                     text("CalledGuid"), truth("Incoming"), truth("Answered"), text("CallerExtra"),
                     text("CalledExtra")});
        const bool answered = query.value(QStringLiteral("Answered")).toBool();
        m_log(u'[' + text("CallID") + QStringLiteral("] ")
              + translated(QStringLiteral("Sending old call: on %s, %s called %s (answered: %s)"),
                           {QLocale().toString(start, QLocale::ShortFormat),
                            FormatNumberWithName(text("CallerID"), text("CallerName")),
                            FormatNumberWithName(text("CalledID"), text("CalledName")),
                            translated(answered ? QStringLiteral("yes") : QStringLiteral("no"))}));
    }
    return list;
}

} // namespace kestrin
