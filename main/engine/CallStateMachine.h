#pragma once

#include "platform/telephony/TapiWrapper.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace kestrin {

class CCall;
class CDevice;
class MainForm;

// The number rule of a device: the entries of the ";"-list prefixes, each tried once in
// order, are cut from the front of number when it begins with them.
QString CutNumberPrefixes(const QString& number, const QString& prefixes);

// The call-state machine of telephone-line calls: creates and updates the live calls from the
// line events, hands each new call once to the incoming or outgoing pipeline, marks calls
// answered and ended and removes ended calls.
class CallStateMachine : public QObject {
    Q_OBJECT
public:
    explicit CallStateMachine(MainForm& form, QObject* parent = nullptr);

    // One event of an open line. Never throws: a failure is reported.
    void TapiEventCallback(const telephony::TapiEvent& event);

    void OnCallState(qint32 line, qint32 callRef, qint32 state, qint32 handle);
    void OnCallerID(qint32 line, qint32 callRef, qint32 handle, const QString& number, const QString& name);
    void OnCalledID(qint32 handle, const QString& number, const QString& name);

    // The call-information record of a call, in debug mode.
    void LogCallInfo(qint32 line, qint32 callRef);

    using CallPtr = std::shared_ptr<CCall>;
    // The end of a connected call, wherever it was reported: the log line, the completed row,
    // the journal entry, automation, the notification window and the clients' "disconnect".
    void EndConnectedCall(const CallPtr& call);
    // Tells automation, the clients (with toClients) and the checked notification plug-ins
    // that the call was answered.
    void AnnounceAnswer(const CCall& call, bool toClients);

private:
    void onIdle(qint32 handle);
    void onOffering(qint32 line, qint32 callRef, qint32 handle);
    void onRingbackOrBusy(qint32 line, qint32 callRef, qint32 handle);
    void onConnected(const CallPtr& call);
    // The record of handle; a record still connected is ended and replaced by a fresh one, and
    // a handle that reported another call a second time leaves it for a fresh one.
    CallPtr freshCall(qint32 handle);
    // The device whose options apply to a call on deviceId.
    std::shared_ptr<CDevice> deviceOptions(qint32 deviceId);
    bool waitsForCallerId(qint32 deviceId);
    // Hands the call to the incoming pipeline, remembering that its pass began.
    void enterIncoming(const CallPtr& call);
    bool passBegan(const CallPtr& call) const;
    // A caller id that brings, within 10 s, the numbers of another live call: the handle is a
    // second report of that call, and its own record and row go.
    bool joinsAnotherReport(qint32 handle, const CallPtr& call, const QString& caller);
    // A caller-id event within 10 s of the start that brings the number the pass ran with.
    bool repeatsThePass(const CallPtr& call, const QString& number) const;
    void logIgnored(qint32 handle, const CCall& found);
    void logCallLine(const CCall& call, const QString& text);
    QString callInfoText(qint32 line, qint32 callRef, qint32 item);

    MainForm& m_form;
    // Calls whose incoming pass began here, for the caller-id events that follow it.
    std::vector<std::weak_ptr<CCall>> m_passed;
};

} // namespace kestrin
