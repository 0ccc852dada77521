#pragma once

#include "common/wire/WireRecords.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace kestrin {

// The calls since a moment that a client may hear of, as the old-call list of "accepted".
class OldCallReplay {
public:
    // Whether the client hears of a call tested on this number.
    using NumberFilter = std::function<bool(const QString& number)>;
    using LogLine = std::function<void(const QString& line)>;

    OldCallReplay(QSqlDatabase db, NumberFilter allowed, LogLine log);

    // The rows of Calls from since on (in the database's order); throws Error when the query
    // fails.
    wire::RecordList callsSince(const QDateTime& since) const;

private:
    QSqlDatabase m_db;
    NumberFilter m_allowed;
    LogLine m_log;
};

} // namespace kestrin
