#pragma once

#include "main/engine/OutgoingCallHandler.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kestrin {

class CCall;
class IncomingCallHost;
class IncomingCallPipeline;
class LookupHost;

// The road of every outgoing call once its numbers are known: the numbers cleaned and
// rewritten by the device's rules, the own number named, the stored row, the lookup of the
// called party, automation and the caller-ID server's clients. It shares the incoming
// pipeline's lookup. Errors are reported here; nothing throws out of the two passes.
class OutgoingCallPipeline : public OutgoingCallHandler {
public:
    OutgoingCallPipeline(IncomingCallHost& host, IncomingCallPipeline& incoming);
    OutgoingCallPipeline(const OutgoingCallPipeline&) = delete;
    OutgoingCallPipeline& operator=(const OutgoingCallPipeline&) = delete;

    // True once the pass is over, also after a reported error: no step refuses a call.
    bool OutgoingCall(std::shared_ptr<CCall> oCall) override;

    // Names the called party of a call and completes its row. Without oCall the call is read
    // from the row CallID. CalledID comes back as the contact source or reverse lookup left it.
    // Returns the call as far as it got.
    std::shared_ptr<CCall> OutgoingCallHandling(QString& CalledID, qint32 CallID,
                                                std::shared_ptr<CCall> oCall = nullptr);

private:
    void pushToClients(const CCall& call, const QString& called);
    void createOutlookContact(CCall& call, const QString& called, const QString& foundName);

    IncomingCallHost& m_host;
    LookupHost& m_lookupHost;
    // Context of the queued automation events: they go with the pipeline.
    QObject m_eventContext;
};

} // namespace kestrin
