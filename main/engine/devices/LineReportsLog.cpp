/*
 * Connects three signals of the telephony lines to one log function, each for as long as receiver
 * lives. Messages are passed on as they are. Option moves and failed moves are turned into a
 * translated sentence, with the %s placeholders filled in argument order.
 */
#include "LineReportsLog.h"

#include "common/Component.h"
#include "platform/telephony/TelephonyLines.h"

namespace kestrin {

void logLineReports(telephony::TelephonyLines& lines, const QObject* receiver, std::function<void(const QString&)> log)
{
    QObject::connect(&lines, &telephony::TelephonyLines::message, receiver, log);
    QObject::connect(&lines, &telephony::TelephonyLines::lineOptionsMoved, receiver,
                     [log](const QString& from, const QString& to) {
                         log(translated(QStringLiteral("The options of line %s are now those of line %s"), {from, to}));
                     });
    // log is moved into this last connection only after the two connections above have taken their
    // copies.
    QObject::connect(&lines, &telephony::TelephonyLines::lineOptionsNotMoved, receiver,
                     [log = std::move(log)](const QString& router, const QString& from, const QString& to) {
                         log(translated(QStringLiteral("Router %s: the options of line %s could not be moved to line %s, "
                                                       "as the settings could not be written; the next start tries again"),
                                        {router, from, to}));
                     });
}

} // namespace kestrin
