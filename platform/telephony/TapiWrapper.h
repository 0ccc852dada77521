#pragma once

#include <QString>

#include <functional>

class QObject;

namespace kestrin::telephony {

// TAPI call states, by their TAPI values.
enum TapiCallState : qint32 {
    CallStateIdle = 1,
    CallStateOffering = 2,
    CallStateAccepted = 4,
    CallStateDialtone = 8,
    CallStateDialing = 16,
    CallStateRingback = 32,
    CallStateBusy = 64,
    CallStateConnected = 256,
    CallStateProceeding = 512,
    CallStateOnHold = 1024,
    CallStateDisconnected = 16384,
};

// Message types of the line callback.
enum TapiMessageType : qint32 {
    MessageCallState = 1,
    MessageCallerId = 2,
    MessageCalledId = 3,
};

// Call feature bits.
enum TapiCallFeature : qint32 {
    CallFeatureAnswer = 4,
    CallFeatureDrop = 128,
};

// Line privileges when opening: owner and monitor, or monitor only.
enum TapiPrivilege : qint32 {
    PrivilegeMonitor = 2,
    PrivilegeOwnerAndMonitor = 6,
};

// Media modes.
enum TapiMediaMode : qint32 {
    MediaModeInteractiveVoice = 4,
    MediaModeAutomatedVoice = 8,
    MediaModeDataModem = 16,
};

// Advanced line features: the line can place calls.
inline constexpr qint32 AdvancedFeatureCanDial = 8;

// Items of getCallRelevantInfos.
enum TapiCallItem : qint32 {
    ItemCallState = 1,
    ItemCallerId = 2,
    ItemConnectedId = 3,
    ItemCalledId = 6,
    ItemTrunk = 7,
    ItemCallReason = 9,
    ItemCallerName = 11,
    ItemCallId = 15,
    ItemCallFeatures = 20,
    ItemCallPrivilege = 22,
};

// Value kinds of getStrFromValue.
enum TapiValueKind : qint32 {
    ValueKindCallState = 1,
    ValueKindCallFeatures = 5,
    ValueKindCallFeatures2 = 6,
    ValueKindCallReason = 7,
    ValueKindCallOrigin = 8,
    ValueKindCallPrivilege = 24,
};

// What the routines answer instead of 0 or a request id.
enum TapiError : qint32 {
    TapiErrNotInitialised = -1,
    TapiErrBadLine = -2,
    TapiErrNotOpen = -3,
    TapiErrMediaModeUnsupported = -4,
    TapiErrNotOwner = -5,
    TapiErrUnknownHandle = -6,
    TapiErrWrongState = -7,
    TapiErrEmptyNumber = -8,
    TapiErrOperationUnavailable = -9,
    TapiErrAccessDenied = -10,
};

// The name of a routine's error code, for logs and the control interface.
QString tapiErrorName(qint32 code);

// The names of a TAPI value's bits, as getStrFromValue gives them.
QString tapiValueName(qint32 kind, qint32 value);

// One line event as the callback gets it. callState is set for MessageCallState; number and
// name for MessageCallerId and MessageCalledId.
struct TapiEvent {
    qint32 line = 0;
    qint32 messageType = 0;
    qint32 callRef = 0;
    qint32 callState = 0;
    qint32 handle = 0;
    QString number;
    QString name;

    friend bool operator==(const TapiEvent&, const TapiEvent&) = default;
};

using TapiCallback = std::function<void(const TapiEvent&)>;

// Runs work on owner's thread as an event-loop item of its own, as providers deliver events.
void runAsEventLoopItem(QObject* owner, std::function<void()> work);
// Hands a provider's event to the callback. False when the callback, which may turn the event
// loop, has destroyed the provider meanwhile: the provider must not touch itself then.
bool deliverEvent(TapiCallback callback, const TapiEvent& event, QObject* provider);

// The telephony routines the call engine uses. Events reach the callback on the thread that
// owns the implementation, each as its own event-loop item, never inside a routine call.
// Nothing throws: routines answer 0, a request id, or a negative TapiError.
class TapiWrapper {
public:
    virtual ~TapiWrapper();

    // Starts (or restarts, replacing the callback) the library; lineCount receives the lines.
    virtual qint32 TapiLineInitEx(TapiCallback callback, qint32& lineCount, const QString& appName) = 0;
    virtual qint32 getMediaModes(qint32 line) = 0;
    // The line's name as the provider has it, untrimmed.
    virtual QString getDeviceName(qint32 line) = 0;
    // apiVersion and extVersion are the fixed words 27 and 0 the engine passes.
    virtual qint32 TapiLineOpen(qint32 line, qint32 mediaMode, qint32 privileges, qint32 apiVersion,
                                qint32 extVersion) = 0;
    virtual qint32 TapiLineClose(qint32 line) = 0;
    virtual qint32 TapiLineShutDown() = 0;
    // The engine passes 0, 0, 4, 1, 1 and "" as the fixed words.
    virtual qint32 TapiLineDial(qint32 line, const QString& number, qint32 countryCode, qint32 callParams,
                                qint32 mediaMode, qint32 bearerMode, qint32 addressMode,
                                const QString& userData) = 0;
    virtual qint32 TapiLineAnswer(qint32 line, qint32 handle) = 0;
    virtual qint32 TapiLineDrop(qint32 line, qint32 handle) = 0;
    virtual qint32 getActiveCallFeatures(qint32 line, qint32 handle) = 0;
    virtual qint32 getAdvancedFeatures(qint32 line, qint32 address, qint32 select, qint32 reserved) = 0;
    // The item's text for the call with this call reference; "" when unset or unknown.
    virtual QString getCallRelevantInfos(qint32 line, qint32 callRef, qint32 item) = 0;
    virtual QString getStrFromValue(qint32 kind, qint32 value) = 0;
    virtual qint32 getDeviceIdFromName(const QString& name) = 0;
    // Why the last TapiLineOpen of the line answered code, in words for the user.
    virtual QString refusalReason(qint32 line, qint32 code);
};

} // namespace kestrin::telephony
