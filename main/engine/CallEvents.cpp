/*
 * Raises a call signal on a later event-loop pass, using a zero-delay timer tied to the context
 * object, and reports the receivers' errors.
 */
#include "CallEvents.h"

#include "common/Error.h"

#include <QPointer>
#include <QTimer>

namespace kestrin {

void CallEvents::raiseLater(QObject& context, CallSignal signal, qint32 DBCallID)
{
    QTimer::singleShot(0, &context, [events = QPointer<CallEvents>(this), signal, DBCallID] {
        if (events)
            trapErrors(QString(), [&] { (events->*signal)(DBCallID); });
    });
}

} // namespace kestrin
