#pragma once

#include <QObject>

#include <functional>

namespace kestrin {

namespace telephony {
class TelephonyLines;
}

// Says through log, one translated line each, every move of a line's options that lines make at
// their first start; the connection lasts as long as receiver.
void logLineOptionsMoves(telephony::TelephonyLines& lines, const QObject* receiver,
                         std::function<void(const QString&)> log);

} // namespace kestrin
