#include "LineReportsLog.h"

#include "common/Component.h"
#include "platform/telephony/TelephonyLines.h"

namespace kestrin {

void logLineReports(telephony::TelephonyLines& lines, const QObject* receiver, std::function<void(const QString&)> log)
{
    QObject::connect(&lines, &telephony::TelephonyLines::message, receiver, log);
    QObject::connect(&lines, &telephony::TelephonyLines::lineOptionsMoved, receiver,
                     [log = std::move(log)](const QString& from, const QString& to) {
                         log(translated(QStringLiteral("The options of line %s are now those of line %s"), {from, to}));
                     });
}

} // namespace kestrin
