#pragma once

#include "LinkWaits.h"
#include "MissedCallImport.h"
#include "ReceivedPictures.h"
#include "ServerCallColumn.h"
#include "ServerLink.h"

#include "common/LocVesk.h"
#include "sdk/PluginInterfaces.h"

#include <QPointer>

namespace kestrin::wire {
class WireMessage;
}

namespace kestrin::serverconnection {

// Takes the calls of a server installation's caller-ID server and reports them to the host
// through its connection event object. Connect and OutgoingCallDevices answer synchronously
// by waiting on the event loop; every report to the host runs host code that may call back
// into this object, so the link is looked up again after each. A call is known by the server's
// identity of it where the server sends one (its row keeps it), else by its id on the link. The
// server tells a new link of the calls still going on before its old calls: a call reported on
// a link before is not reported again, the others take their rows of the old calls; a call of
// an earlier link that the old calls carry and the server does not tell again has ended.
class Connection final : public sdk::IKestrinConnectionPlugin {
public:
    Connection();
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sdk::PluginResult<bool> Init(sdk::KestConnEventObject* EventObject) noexcept override;
    sdk::PluginResult<bool> IsConnected() noexcept override;
    sdk::PluginResult<bool> HasSettings() noexcept override;
    sdk::PluginResult<bool> CanReject() noexcept override;
    sdk::PluginResult<std::shared_ptr<sdk::OutgoingDeviceList>> OutgoingCallDevices() noexcept override;
    sdk::PluginResult<bool> Connect() noexcept override;
    sdk::PluginResult<bool> Disconnect() noexcept override;
    sdk::PluginResult<void> ShowSettings() noexcept override;
    sdk::PluginResult<void> ShowHelp() noexcept override;
    sdk::PluginResult<void> ShowAbout() noexcept override;
    sdk::PluginResult<bool> RejectCall(qint32 CallID) noexcept override;
    sdk::PluginResult<bool> DropCall(qint32 CallID) noexcept override;
    sdk::PluginResult<bool> StartCall(qint32 DeviceID, const QString& number) noexcept override;
    sdk::PluginResult<QString> CallerExtra() noexcept override;
    sdk::PluginResult<QVariant> vntUniversal(const QString& sKey, const QVariant& Params) noexcept override;

    // Frames and sends one message; false when the link is not up.
    bool SendData(const QString& command, const QStringList& Data);
    // Ends a link that the server refused.
    void CancelConnectionInit();

private:
    bool connectToServer();
    void openLink(const QString& server);
    void releaseLink();
    // A link that ends by itself: the reason goes to the host's log, and the host hears of
    // it when the link counted up.
    void linkLost(const QString& reason);

    void OnSocketConnected();
    void OnServerClosed();
    void OnSocketError(int number, const QString& description);
    void HandleMessage(const wire::WireMessage& message);
    void handleCall(const wire::WireMessage& message, bool incoming);
    // A call whose end was told, told again with its caller: its row takes the caller.
    void completeEndedCall(const wire::WireMessage& message, qint32 row);
    void handleCallState(const wire::WireMessage& message, bool answered);
    // The old calls of "accepted"; then the calls of an earlier link that the list carried and
    // the server did not tell of again have ended there.
    void handleAccepted(const wire::WireMessage& message);
    // The row this installation held of a told call before it last stopped (killed or quit during
    // the call): the row that holds the call's identity, else the nearest like it (same direction
    // and party, within HeldCallSeconds of the server's start) that holds none. Only a row that
    // has not ended and is of the same direction and party: what a server names changes no other.
    // 0 for none.
    qint32 rowHeldBeforeRestart(const MissedCallImport::LiveCall& told) const;
    // The host's row of the call it holds under callId; 0 when it holds none.
    qint32 hostRowOf(qint32 callId, bool incoming) const;
    // Where the host's rows keep which of the server's calls they are.
    ServerCallColumn identities() const;
    // Remembers a call told on this link before its "accepted".
    void toldBeforeAccepted(const MissedCallImport::LiveCall& call);
    // A refusal is shown once; a final one (password, version) is also Connect's answer.
    void handleRefusal(const QString& report, bool final);
    void handleOutgoingDevices(const wire::WireMessage& message);
    void sendListen();

    void hostLog(const QString& line);
    sdk::IKestrinHost* host() const;

    sdk::KestConnEventObject* m_events = nullptr;
    LocVesk m_loc;
    QPointer<ServerLink> m_link;
    LinkWaits m_waits;
    bool m_isConnected = false;
    bool m_canReject = false;
    QString m_callerExtra;
    ReceivedPictures m_pictures;
    std::shared_ptr<sdk::OutgoingDeviceList> m_devices;
    bool m_devicesReceived = false;
    // A refusal that trying again cannot mend, kept for Connect to answer with
    // ErrLinkRefused until Connect has answered it or the host disconnects.
    std::optional<QString> m_finalRefusal;

    // A call whose start was reported to the host, as the server told it.
    struct OpenCall {
        qint32 id = 0;
        MissedCallImport::LiveCall call;
        bool answered = false;
        // Told again on a new link once answered: the answer that follows is known.
        bool answerToldAgain = false;
        // Its end was told; it is kept to be known when the server tells it again.
        bool ended = false;
        // The link it was last told on.
        int link = 0;
        // This installation's time of its first report.
        QDateTime toldAt;
    };
    // The call a message under callId with identity is: by its identity, else by the id while
    // the call's identity is not known or the server named it anew. Null when none is held.
    OpenCall* openCall(qint32 callId, const QString& identity);
    // The identity of a call held without one (or named anew) comes with a later message: its
    // row keeps it.
    void learnIdentity(OpenCall& open, const QString& identity);
    // The most remembered: the oldest goes first.
    static constexpr int MaxOpenCalls = 256;
    QList<OpenCall> m_openCalls;
    // Counts the links opened; the calls told on this one before its "accepted".
    int m_linkNumber = 0;
    bool m_acceptedOnLink = false;
    QList<MissedCallImport::LiveCall> m_toldBeforeAccepted;
};

} // namespace kestrin::serverconnection
