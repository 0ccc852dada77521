#pragma once

#include <QObject>

#include <functional>

namespace kestrin {

namespace telephony {
class TelephonyLines;
}

// Says through log what lines report of themselves: entries of their configuration not taken,
// and, one translated line each, every move of a line's options at their first start and every
// move that could not be made. The
// connections last as long as receiver.
void logLineReports(telephony::TelephonyLines& lines, const QObject* receiver, std::function<void(const QString&)> log);

} // namespace kestrin
