#include "TapiWrapper.h"

namespace kestrin::telephony {

TapiWrapper::~TapiWrapper() = default;

QString tapiErrorName(qint32 code)
{
    switch (code) {
    case TapiErrNotInitialised: return QStringLiteral("not initialised");
    case TapiErrBadLine: return QStringLiteral("bad line");
    case TapiErrNotOpen: return QStringLiteral("line not open");
    case TapiErrMediaModeUnsupported: return QStringLiteral("media mode unsupported");
    case TapiErrNotOwner: return QStringLiteral("not owner");
    case TapiErrUnknownHandle: return QStringLiteral("unknown handle");
    case TapiErrWrongState: return QStringLiteral("wrong state");
    case TapiErrEmptyNumber: return QStringLiteral("empty number");
    case TapiErrOperationUnavailable: return QStringLiteral("operation unavailable");
    default: return code < 0 ? QStringLiteral("error %1").arg(code) : QString();
    }
}

} // namespace kestrin::telephony
