#include "OffscreenNotes.h"

#include <QString>
#include <QtGlobal>

namespace kestrin {

namespace {

QtMessageHandler passOn = nullptr;

void passOnAllButOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtWarningMsg || !message.startsWith(QLatin1String("This plugin does not support")))
        passOn(type, context, message);
}

} // namespace

void dropOffscreenNotes()
{
    // Installed twice, the filter would pass its messages on to itself.
    if (!passOn)
        passOn = qInstallMessageHandler(passOnAllButOffscreenNotes);
}

} // namespace kestrin
