#pragma once

#include "main/engine/OutgoingCallHandler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kestrin {

class CCall;
class IncomingCallHost;
class IncomingCallPipeline;
class WaitingLookups;
struct CallAtStart;
struct LookupResult;

// The road of every outgoing call once its numbers are known: the numbers cleaned and
// rewritten by the device's rules, the own number named, the stored row, the lookup of the
// called party, automation and the caller-ID server's clients. It shares the incoming
// pipeline's lookups: a pass whose lookup waits for a directory is resumed, from the event loop,
// when the answer comes; other calls go on meanwhile. Errors are reported here; nothing throws
// out of the two passes.
class OutgoingCallPipeline : public OutgoingCallHandler {
public:
    OutgoingCallPipeline(IncomingCallHost& host, IncomingCallPipeline& incoming);
    OutgoingCallPipeline(const OutgoingCallPipeline&) = delete;
    OutgoingCallPipeline& operator=(const OutgoingCallPipeline&) = delete;

    // True once the pass has begun, also after a reported error, and while its lookup waits:
    // no step refuses a call. A new pass for a call drops the one that waits for it.
    bool OutgoingCall(std::shared_ptr<CCall> oCall) override;

    // Names the called party of a call and completes its row. Without oCall the call is read
    // from the row CallID. What the contact source knows is taken at once and CalledID comes
    // back as it left it; a directory's answer completes the row when it comes. Returns the
    // call as far as it got.
    std::shared_ptr<CCall> OutgoingCallHandling(QString& CalledID, qint32 CallID,
                                                std::shared_ptr<CCall> oCall = nullptr);

private:
    // The pass up to the lookup; the called number as the device's rules left it.
    QString beginPass(const std::shared_ptr<CCall>& oCall);
    // Looks the called number up for owner and completes the call's row (OutgoingCallHandling);
    // then gets the number as the lookup left it, now or when a directory answers.
    void lookUpCalled(const std::shared_ptr<CCall>& call, const QString& CalledID,
                      std::function<void(const QString& called)> then, const void* owner = nullptr);
    QString takeCalledLookup(CCall& call, const LookupResult& found);
    // The pass after the lookup: automation and the clients.
    void completePass(const CCall& call, const QString& called, const CallAtStart& atStart);
    void pushToClients(const CCall& call, const QString& called);
    void createOutlookContact(CCall& call, const QString& called, const QString& foundName);

    IncomingCallHost& m_host;
    WaitingLookups& m_lookups;
    // Context of the queued automation events: they go with the pipeline.
    QObject m_eventContext;
};

} // namespace kestrin
