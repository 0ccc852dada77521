/*
 * Provides helpers shared by TAPI providers. It turns error codes and bit-set values into readable
 * names, using the per-kind tables of valueNames for values. It also runs provider work as
 * separate event-loop items and checks whether a provider survived an event callback.
 * runAsEventLoopItem queues the work on a zero timer of its own. deliverEvent calls the callback
 * and reports whether the provider object still exists afterwards.
 */
#include "TapiWrapper.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace kestrin::telephony {

namespace {

// One bit of a value kind and its name.
struct ValueName {
    qint32 value;
    const char* name;
};

// Names of TAPI values; every kind is a set of bits, so a value names each of its bits.
QList<ValueName> valueNames(qint32 kind)
{
    // An unknown kind yields an empty table, so tapiValueName answers "" for it.
    switch (kind) {
    case ValueKindCallState:
        return {{1, "idle"}, {2, "offering"}, {4, "accepted"}, {8, "dialtone"}, {16, "dialing"},
                {32, "ringback"}, {64, "busy"}, {128, "specialinfo"}, {256, "connected"},
                {512, "proceeding"}, {1024, "onhold"}, {2048, "conferenced"}, {4096, "onholdpendconf"},
                {8192, "onholdpendtransfer"}, {16384, "disconnected"}, {32768, "unknown"}};
    case ValueKindCallFeatures:
        return {{1, "accept"}, {2, "addtoconf"}, {4, "answer"}, {8, "blindtransfer"}, {16, "completecall"},
                {32, "completetransf"}, {64, "dial"}, {128, "drop"}, {256, "gatherdigits"},
                {512, "generatedigits"}, {1024, "generatetone"}, {2048, "hold"}, {4096, "monitordigits"},
                {8192, "monitormedia"}, {16384, "monitortones"}, {32768, "park"}, {65536, "prepareaddconf"},
                {131072, "redirect"}, {262144, "removefromconf"}, {524288, "secure"},
                {1048576, "senduseruserinfo"}, {2097152, "setcallparams"}, {4194304, "setmediacontrol"},
                {8388608, "setterminal"}, {16777216, "setupconf"}, {33554432, "setuptransfer"},
                {67108864, "swaphold"}, {134217728, "unhold"}};
    case ValueKindCallFeatures2:
        return {{1, "noholdconference"}, {2, "onestepconference"}, {4, "onesteptransfer"},
                {8, "transfernorm"}, {16, "transferconf"}, {32, "parkdirect"}, {64, "parknondirect"}};
    case ValueKindCallReason:
        return {{1, "direct"}, {2, "fwdbusy"}, {4, "fwdnoanswer"}, {8, "fwdunconditional"}, {16, "pickup"},
                {32, "unpark"}, {64, "redirect"}, {128, "callcompletion"}, {256, "transfer"},
                {512, "reminder"}, {1024, "unknown"}, {2048, "unavail"}, {4096, "intrusion"},
                {8192, "parked"}, {16384, "camped"}, {32768, "routerequest"}};
    case ValueKindCallOrigin:
        return {{1, "outbound"}, {2, "internal"}, {4, "external"}, {16, "unknown"}, {32, "unavail"},
                {64, "conference"}, {128, "inbound"}};
    case ValueKindCallPrivilege:
        return {{1, "none"}, {2, "monitor"}, {4, "owner"}};
    default:
        return {};
    }
}

} // namespace

TapiWrapper::~TapiWrapper() = default;

// The default ignores the line: the reason comes from the code alone.
QString TapiWrapper::refusalReason(qint32, qint32 code)
{
    return tapiErrorName(code);
}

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
    case TapiErrAccessDenied: return QStringLiteral("access denied");
    // An unknown negative code reads as "error -42" or the like; 0 and positive results (success
    // or a request id) give an empty string.
    default: return code < 0 ? QStringLiteral("error %1").arg(code) : QString();
    }
}

QString tapiValueName(qint32 kind, qint32 value)
{
    QStringList names;
    // Each set bit adds its name in table order: ValueKindCallState with 258 (256 + 2) gives
    // "offering, connected". Bits that no entry names are passed over, so 0 gives "".
    for (const ValueName& entry : valueNames(kind)) {
        if ((value & entry.value) != 0)
            names.append(QString::fromLatin1(entry.name));
    }
    return names.join(QStringLiteral(", "));
}

void runAsEventLoopItem(QObject* owner, std::function<void()> work)
{
    // A zero timer of its own rather than a posted call: the event loop runs timers nested
    // inside a handler's processEvents, whichever dispatcher it uses.
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    // The connection has owner as its context, so if owner is destroyed before the timeout, work
    // never runs; the timer, a child of owner, goes with it.
    QObject::connect(timer, &QTimer::timeout, owner, [timer, work = std::move(work)] {
        // deleteLater rather than delete, because the timer is still emitting timeout when this
        // runs.
        timer->deleteLater();
        work();
    });
    // A zero interval runs work at the next pass of the event loop, never inside the caller.
    timer->start(0);
}

bool deliverEvent(TapiCallback callback, const TapiEvent& event, QObject* provider)
{
    // The callback is a copy: the handler may restart the library and replace the provider's.
    const QPointer<QObject> alive(provider);
    callback(event);
    return !alive.isNull();
}

} // namespace kestrin::telephony
