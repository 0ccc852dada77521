#pragma once

#include <QSqlRecord>
#include <QString>

namespace kestrin {

// The balloon shown over a call of the history: a title and lines of plain text.
struct CallBalloon {
    QString title;
    QString text;

    bool operator==(const CallBalloon&) const = default;
};

// The balloon of one row of Calls (the whole row as read by its CallID).
CallBalloon buildCallBalloon(const QSqlRecord& call);

} // namespace kestrin
